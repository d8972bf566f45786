#!/usr/bin/env bash
# tools/make-package.sh: installs what is missing, builds both programs in build-package/ with
# Debian's build flags (hardening included), and makes the packages with CPack:
#   build-package/packages/ripplecast-heatlist_<version>_<arch>.deb   (apt install ./that.deb)
#   build-package/packages/ripplecast-heatlist-<version>-portable-<arch>.tar.gz
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
rh_install_packages
dir=build-package
# Every hardening feature Debian offers (PIE, immediate binding, ...).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# Only what goes into the packages: no tests, no benchmarks.
rh_build "$dir" -DRH_BENCH=OFF \
  "-DRH_MODULES=src/common;src/net;src/xml;src/ripplecast/keywords;src/ripplecast/twitter;src/heatlist/core;tools/make-profile;src/gui;src/ripplecast;src/heatlist"
rm -f "$dir"/packages/*.deb "$dir"/packages/*.tar.gz
(cd "$dir" && cpack)
ls -1 "$PWD/$dir"/packages/*.deb "$PWD/$dir"/packages/*.tar.gz
