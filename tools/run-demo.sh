#!/usr/bin/env bash
# tools/run-demo.sh ripplecast|heatlist: starts the program from its program folder run/<program>/.
# Without a deploy.ini of the user's own there, the folder becomes a demo: the local stand-in
# services are started, and deploy.ini and a distribution profile are made for them. When the
# program ends, the stand-ins a demo started are stopped, unless the other program's demo still
# uses them. RH_RUN_DIR puts the program folders and the stand-ins elsewhere than run/ (a test's
# own folder).
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$1
top=$PWD
runs=${RH_RUN_DIR:-$top/run}
bin=$top/build/src/$prog/$prog
if [ ! -x "$bin" ]; then
  echo "$prog is not built ($bin missing)." >&2
  exit 1
fi
folder=$runs/$prog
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

svc=$runs/services
users=$svc/demo-users
# One demo at a time decides whether the stand-ins start or stop.
lock() { mkdir -p "$svc"; exec 9>"$svc/demo.lock"; flock 9; }
unlock() { flock -u 9; exec 9>&-; }

# Registers this demo as a user of the stand-ins, starting them if nobody runs them.
demo_enter() {
  mkdir -p "$users"
  if ! python3 tests/services/control.py running "$svc"; then
    python3 tests/services/control.py start "$svc" 9>&- >/dev/null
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

demo_home=""
finish() {
  if [ -n "$demo_home" ]; then rm -rf "$demo_home"; fi
  if [ $demo -eq 1 ]; then lock; demo_leave; unlock; fi
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

if [ $demo -eq 1 ]; then
  lock
  demo_enter
  unlock
  tools/demo-folder.sh "$prog" "$folder" "$svc" >/dev/null
  # deploy.ini names the stand-ins' CA ([tls] ca_file): the HTTP clients and the embedded
  # browser both trust it, so the demo's https pages load while real ones stay verified.
  echo "Demo program folder: $folder (stand-in services in $svc)" >&2
fi

status=0
if [ -z "${DISPLAY:-}" ]; then
  # A session of the demo's own, ended with it: an Xvfb, a private session bus with an unlocked
  # throw-away keyring (tools/test-session.sh), and a HOME of its own for what the desktop
  # libraries and the browser engine keep there (its certificate database ~/.pki), so nothing of
  # the user's HOME is used or changed and no process stays behind.
  echo "No display: running under Xvfb (use a screenshot tool on it to see the window)." >&2
  demo_home=$(mktemp -d "${TMPDIR:-/tmp}/rh-demo-home-XXXXXX")
  HOME=$demo_home tools/test-session.sh "$folder/$prog" || status=$?
else
  # The desktop's own session: its bus, its keyring, the user's HOME.
  "$folder/$prog" || status=$?
fi
exit $status
