#!/usr/bin/env python3
"""demo_mastodon.py CONFIG_INI PORTS_JSON: puts the stand-in Mastodon server's address into the
demo's config.ini (section MASTODON, key SERVER), so that choosing "Mastodon" in the account
settings offers it. A server the user typed that is not a local stand-in is left alone; every
other line of the file stays as it is (code page 932 bytes, CR LF)."""
import json
import os
import sys


def main(config, ports):
    host = json.load(open(ports))["services"]["mastodon"]["host"].encode("ascii")
    lines = open(config, "rb").read().split(b"\r\n") if os.path.exists(config) else []
    if lines and lines[-1] == b"":
        lines.pop()
    section = None
    at = None      # index of the SERVER line
    end = None     # index after the MASTODON section's last line
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith(b"[") and stripped.endswith(b"]"):
            section = stripped[1:-1].strip().upper()
            continue
        if section == b"MASTODON":
            end = i + 1
            key = line.split(b"=", 1)[0].strip().upper()
            if key == b"SERVER":
                at = i
    entry = b"SERVER=" + host
    if at is not None:
        current = lines[at].split(b"=", 1)[1].strip() if b"=" in lines[at] else b""
        if current and not current.startswith(b"127.0.0.1:"):
            return
        lines[at] = entry
    elif end is not None:
        lines.insert(end, entry)
    else:
        lines += [b"[MASTODON]", entry]
    tmp = config + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    os.replace(tmp, config)


if __name__ == "__main__":
    main(*sys.argv[1:3])
