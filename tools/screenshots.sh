#!/usr/bin/env bash
# tools/screenshots.sh [OUT_DIR]: the README's pictures. Builds what is needed in build/, starts
# a private set of stand-in services, makes a demo program folder for each program (as ./run.sh
# does) and drives both windows under Xvfb (build/tools/screenshots/rh_screenshots), writing
#   ripplecast-keywords.png  Ripplecast after a keyword extraction
#   ripplecast-sources.png   "取得元の設定" with the demo's sources, the Atom feed tested
#   ripplecast-history.png   the history window "履歴" after two more extractions
#   ripplecast-token.png     the token window on the PIN page
#   ripplecast-tweets.png    the tweet tab after a search for the first keyword, a tweet written
#   heatlist-collection.png  Heatlist after a collection run
# into OUT_DIR (default docs/). The same sources give the same pictures, but for the clock on
# the history axis and the stand-ins' port in the token window's address.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
source tools/setup.sh
rh_install_packages
if [ ! -f build/CMakeCache.txt ]; then rh_build build; fi
cmake --build build -j "$(rh_jobs)" --target rh_screenshots make-profile

work=$(mktemp -d)
svc=$work/services
cleanup() {
  python3 tests/services/control.py stop "$svc" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 tests/services/control.py start "$svc" >/dev/null
mkdir -p "$out"
for prog in ripplecast heatlist; do
  tools/demo-folder.sh "$prog" "$work/$prog" "$svc" >/dev/null
  # A HOME of its own: nothing of the user's (keyring, browser data) is used or changed.
  HOME=$work/home-$prog tools/test-session.sh build/tools/screenshots/rh_screenshots \
    "$prog" "$work/$prog" "$out"
done
