#!/usr/bin/env bash
# tools/screenshots.sh [OUT_DIR]: the README's pictures. Builds what is needed in build/, starts
# a private set of stand-in services, makes a demo program folder for each program (as ./run.sh
# does) and drives both windows under Xvfb (build/tools/screenshots/rh_screenshots), writing
#   ripplecast-report.png    "取得状況" after a keyword extraction
#   ripplecast-keywords.png  Ripplecast after a second extraction ("前回比": ↑/↓ and NEW)
#   ripplecast-sources.png   "取得元の設定" with the demo's sources, the Atom feed tested
#   ripplecast-history.png   the history window "履歴" after a third extraction
#   ripplecast-watch.png     the watch list "ウォッチリスト"
#   ripplecast-tray.png      the tray icon's menu (a stand-in system tray on the display)
#   ripplecast-token.png     the token window on the PIN page
#   ripplecast-tweets.png    the tweet tab after a search for the first keyword, a tweet written
#   ripplecast-mastodon.png  the tweet tab on the demo's Mastodon server after a search
#   heatlist-collection.png  Heatlist after a collection run
# into OUT_DIR (default docs/). The same sources give the same pictures, but for the clock on
# the history axis and the stand-ins' port in the token window's address.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
source tools/setup.sh
rh_install_packages
if [ ! -f build/CMakeCache.txt ]; then rh_build build; fi
cmake --build build -j "$(rh_jobs)" --target rh_screenshots make-profile desktop_stand_in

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
  # Words for the watch list's picture (code page 932, CR LF, as the program writes them).
  python3 -c 'import sys; open(sys.argv[1], "wb").write("台風\r\n大谷翔平\r\niPhone\r\n".encode("cp932"))' \
    "$work/$prog/watch.lst"
  # A HOME of its own: nothing of the user's (keyring, browser data) is used or changed.
  HOME=$work/home-$prog RH_DESKTOP_STAND_IN=$PWD/build/tests/gui/desktop_stand_in \
    tools/test-session.sh build/tools/screenshots/rh_screenshots "$prog" "$work/$prog" "$out"
done
