#!/usr/bin/env bash
# keyring-session.sh COMMAND...: runs COMMAND in a D-Bus session of its own with a new, unlocked
# GNOME Keyring kept in a temporary folder, so secret-store tests never touch the user's keyring
# and do not depend on one being set up.
set -euo pipefail
if [ -z "${RH_KEYRING_SESSION:-}" ]; then
  export RH_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data
# A login keyring is only created for a non-empty password; it is a throw-away one.
eval "$(printf 'rh-test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$(dirname "$0")/../../tools/await-secrets.sh"
"$@"
