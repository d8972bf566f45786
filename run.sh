#!/usr/bin/env bash
# ./run.sh ripplecast|heatlist: installs what is missing, builds, and starts the program.
# Without a deploy.ini of your own (in run/<program>/) it starts the local stand-in services
# and a demo program folder, so every feature works without internet.
set -euo pipefail
cd "$(dirname "$0")"
prog=${1:-}
case "$prog" in ripplecast|heatlist) ;; *) echo "usage: ./run.sh ripplecast|heatlist" >&2; exit 2 ;; esac
source tools/setup.sh
rh_install_packages
# Only the program and what it loads, not the tests.
rh_configure build >/dev/null
cmake --build build -j "$(rh_jobs)" --target "run-$prog"
exec tools/run-demo.sh "$prog"
