#!/usr/bin/env bash
# tools/run-demo.sh ripplecast|heatlist: starts the program from its program folder run/<program>/.
# Without a deploy.ini of the user's own there, the folder becomes a demo: the local stand-in
# services are started, and deploy.ini and a distribution profile are made for them.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$1
top=$PWD
bin=$top/build/src/$prog/$prog
if [ ! -x "$bin" ]; then
  echo "$prog is not built ($bin missing)." >&2
  exit 1
fi
folder=$top/run/$prog
mkdir -p "$folder"
cp -f "$bin" "$folder/$prog"
# The embedded browser's engine module lives beside the executable in a program folder.
cp -f "$top/build/src/gui/browser/librh_browser_engine.so" "$folder/" 2>/dev/null || true

demo=0
if [ ! -f "$folder/deploy.ini" ] || head -n 1 "$folder/deploy.ini" | grep -q 'make_deploy.py'; then
  demo=1
fi

if [ $demo -eq 1 ]; then
  svc=$top/run/services
  python3 tests/services/control.py start "$svc"
  # Ripplecast's demo feeds change from one extraction to the next, so the keyword history has
  # something to show.
  feeds=""
  [ "$prog" = ripplecast ] && feeds=/turn/demo
  python3 tests/services/make_deploy.py "$svc" "$folder/deploy.ini" "$prog" $feeds
  if [ ! -f "$folder/init.tbx" ]; then
    if [ "$prog" = ripplecast ]; then
      "$top/build/tools/make-profile/make-profile" --deploy "$folder/deploy.ini" --program ripplecast \
        --out "$folder/init.tbx" --aff-type 1 --aff-id demo01 --account demo_distributor \
        --title "ミルテオ　リプルキャスト（デモ）"
    else
      ad=$(python3 -c "import json;print(json.load(open('$svc/ports.json'))['services'].get('ad',{}).get('base',''))")
      "$top/build/tools/make-profile/make-profile" --deploy "$folder/deploy.ini" --program heatlist \
        --out "$folder/init.tbx" --aff-type 2 --aff-id demo01 --title "ヒートリスト「フレアボード」（デモ）" \
        --ad-img "$ad/ad/demo.png" --ad-link "$ad/"
    fi
  fi
  if [ "$prog" = heatlist ] && [ ! -f "$folder/gt.dat" ]; then
    python3 tools/demo_lists.py "$folder"
  fi
  # Qt WebEngine checks certificates through NSS: a private HOME whose NSS database trusts the
  # stand-ins' test CA, so the demo's https pages load while real ones stay verified.
  export HOME=$top/run/home
  mkdir -p "$HOME"
  tools/make-nssdb.sh "$svc/ca.pem" >/dev/null 2>&1 || true
  echo "Demo program folder: $folder (stand-in services in $svc)" >&2
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (use a screenshot tool on it to see the window)." >&2
  exec tools/test-session.sh "$folder/$prog"
fi
exec "$folder/$prog"
