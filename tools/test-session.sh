#!/usr/bin/env bash
# tools/test-session.sh COMMAND...: runs COMMAND with a private X display (Xvfb), a private
# D-Bus session and an unlocked GNOME Keyring, so window and secret-store tests run anywhere.
set -euo pipefail
if [ -z "${RH_IN_SESSION:-}" ]; then
  export RH_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${keyring_data:-}" ] && rm -rf "$keyring_data" 2>/dev/null
  true
}
trap cleanup EXIT
for n in $(seq 90 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -maxclients 2048 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if ! xdpyinfo >/dev/null 2>&1; then
  echo "test-session: Xvfb did not start on $display" >&2
  exit 1
fi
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
