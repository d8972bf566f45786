#!/usr/bin/env bash
# tools/make-package.sh [BUILD_DIR [CMAKE_OPTION...]]: installs what is missing, builds both
# programs in BUILD_DIR (default build-package/) with Debian's build flags (hardening included),
# and makes the packages with CPack:
#   BUILD_DIR/packages/ripplecast-heatlist_<version>_<arch>.deb   (apt install ./that.deb)
#   BUILD_DIR/packages/ripplecast-heatlist-<version>-portable-<arch>.tar.gz
# The package tests (CTest label "package") run this script as it is, so what they check is what
# it makes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
rh_install_packages
dir=${1:-build-package}
shift || true
# Every hardening feature Debian offers (PIE, immediate binding, ...).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# Only what goes into the packages: every module, no tests, no benchmarks.
rh_build "$dir" -DRH_TESTS=OFF -DRH_BENCH=OFF -DRH_FUZZ=OFF -DRH_SANITIZE=OFF -DRH_MODULES=all "$@"
rm -f "$dir"/packages/*.deb "$dir"/packages/*.tar.gz
(cd "$dir" && cpack)
ls -1 "$(realpath "$dir")"/packages/*.deb "$(realpath "$dir")"/packages/*.tar.gz
