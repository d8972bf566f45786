#!/usr/bin/env bash
# tools/test-session.sh COMMAND...: runs COMMAND with a private X display (Xvfb), a private
# D-Bus session and an unlocked GNOME Keyring, so window and secret-store tests run anywhere.
set -euo pipefail
if [ -z "${RH_IN_SESSION:-}" ]; then
  export RH_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
fifo_dir=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${keyring_data:-}" ] && rm -rf "$keyring_data" 2>/dev/null
  rm -rf "$fifo_dir"
  true
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number once it accepts clients: sessions
# started together never share one (a free number looked up here could be taken meanwhile, and
# the session whose Xvfb lost would run on the other's display and lose it when that ended).
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -maxclients 2048 \
  3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
number=
read -r number <"$fifo_dir/display" || true
if [ -z "$number" ]; then
  echo "test-session: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$number
# A throw-away keyring in a temporary folder: a login keyring is only created for a non-empty
# password, and the user's own keyrings are never touched.
keyring_data=$(mktemp -d)
export XDG_DATA_HOME=$keyring_data
# Its control socket goes to the runtime folder, else to XDG_CACHE_HOME, else into ~/.cache: kept
# in the throw-away folder too, so HOME is left as it was.
eval "$(printf 'rh-test-keyring' | XDG_CACHE_HOME=$keyring_data \
  gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL 2>/dev/null || true
"$(dirname "$0")/await-secrets.sh" || true
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
"$@"
