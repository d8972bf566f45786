#!/usr/bin/env bash
# tools/await-secrets.sh: waits (at most 10 s) until the keyring daemon just started owns the
# Secret Service's name on the session bus. A client asking earlier would have the bus start a
# second daemon, one without the unlocked login keyring.
for _ in $(seq 1 500); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true" && exit 0
  sleep 0.02
done
echo "await-secrets: no Secret Service on the session bus" >&2
exit 1
