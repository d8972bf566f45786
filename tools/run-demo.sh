#!/usr/bin/env bash
# tools/run-demo.sh ripplecast|heatlist: starts the program from its program folder run/<program>/.
# Without a deploy.ini of the user's own there, the folder becomes a demo: the local stand-in
# services are started, and deploy.ini and a distribution profile are made for them. When the
# program ends, the stand-ins a demo started are stopped, unless the other program's demo still
# uses them.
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
# The embedded browser's engine and the history window's module live beside the executable in a
# program folder.
cp -f "$top/build/src/gui/browser/librh_browser_engine.so" "$folder/" 2>/dev/null || true
cp -f "$top/build/src/ripplecast/history/libripplecast_history.so" "$folder/" 2>/dev/null || true

demo=0
if [ ! -f "$folder/deploy.ini" ] || head -n 1 "$folder/deploy.ini" | grep -q 'make_deploy.py'; then
  demo=1
fi

svc=$top/run/services
users=$svc/demo-users
# One demo at a time decides whether the stand-ins start or stop.
lock() { mkdir -p "$svc"; exec 9>"$svc/demo.lock"; flock 9; }
unlock() { flock -u 9; exec 9>&-; }

# Registers this demo as a user of the stand-ins, starting them if nobody runs them.
demo_enter() {
  mkdir -p "$users"
  if ! python3 tests/services/control.py running "$svc"; then
    python3 tests/services/control.py start "$svc" 9>&-
    touch "$svc/started-by-demo"
  fi
  touch "$users/$prog.$$"
}

# Leaves; the last demo out stops the stand-ins if a demo started them.
demo_leave() {
  rm -f "$users/$prog.$$"
  local f pid
  for f in "$users"/*; do
    [ -e "$f" ] || continue
    pid=${f##*.}
    kill -0 "$pid" 2>/dev/null || rm -f "$f"  # a demo that died without leaving
  done
  if [ -z "$(ls -A "$users" 2>/dev/null)" ] && [ -f "$svc/started-by-demo" ]; then
    python3 tests/services/control.py stop "$svc"
    rm -f "$svc/started-by-demo"
    echo "Stand-in services stopped." >&2
  fi
}

if [ $demo -eq 1 ]; then
  lock
  demo_enter
  unlock
  trap 'lock; demo_leave; unlock' EXIT
  trap 'exit 130' INT TERM HUP
  tools/demo-folder.sh "$prog" "$folder" "$svc"
  # deploy.ini names the stand-ins' CA ([tls] ca_file): the HTTP clients and the embedded
  # browser both trust it, so the demo's https pages load while real ones stay verified.
  echo "Demo program folder: $folder (stand-in services in $svc)" >&2
fi

status=0
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (use a screenshot tool on it to see the window)." >&2
  tools/test-session.sh "$folder/$prog" || status=$?
else
  "$folder/$prog" || status=$?
fi
exit $status
