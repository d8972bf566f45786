#!/usr/bin/env bash
# desktop-session.sh COMMAND...: runs COMMAND on a D-Bus session bus and an X display of its
# own, so the notification service and tray host that one test starts are seen by no other
# test running alongside.
set -euo pipefail
if [ -z "${RH_DESKTOP_SESSION:-}" ]; then
  export RH_DESKTOP_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
fifo_dir=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$fifo_dir"
  true
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r number <"$fifo_dir/display"
export DISPLAY=:$number
export QT_QPA_PLATFORM=xcb
"$@"
