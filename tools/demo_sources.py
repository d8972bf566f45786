#!/usr/bin/env python3
"""demo_sources.py FOLDER SERVICES_DIR: the demo's sources.ini, with one source of the user of
each kind beside the twenty built-in ones: an Atom feed, an RSS 1.0 feed and a Mastodon server's
trends, all of them stand-ins. The stand-ins get new ports at every start, so the addresses of a
sources.ini written before (by this script or by the program) are moved to the new ports, and
whatever the user changed in the demo stays."""
import json
import os
import re
import sys

FILE = "sources.ini"
PORTS = "demo-ports.json"


def write(path, text):
    with open(path + ".tmp", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def first(services):
    users = [("話題のことば (Atom)", services["userfeeds"]["base"] + "/atom.xml", "feed"),
             ("きょうの注目語 (RSS 1.0)", services["userfeeds"]["base"] + "/rdf.xml", "feed"),
             ("Mastodon のトレンド", services["mastodon"]["base"], "mastodon")]
    lines = ["; Ripplecast の取得元 (UTF-8). 「取得元の設定」で変更できます.", "[sources]",
             "version=1", "user_sources=%d" % len(users), "", "[builtin]"]
    lines += ["Get%02d=1" % n for n in range(1, 21)]
    for i, (name, address, kind) in enumerate(users, 1):
        lines += ["", "[user.%d]" % i, "name=" + name, "address=" + address, "kind=" + kind,
                  "enabled=1"]
    return "\r\n".join(lines) + "\r\n"


def moved(text, old, new):
    """Every stand-in address of the old ports on the same service's new port."""
    by_port = {str(v["port"]): name for name, v in old.items()}

    def repl(m):
        name = by_port.get(m.group(2))
        return m.group(1) + str(new[name]["port"]) if name in new else m.group(0)
    return re.sub(r"(https?://127\.0\.0\.1:)(\d+)", repl, text)


def main(folder, svc_dir):
    services = json.load(open(os.path.join(svc_dir, "ports.json")))["services"]
    path = os.path.join(folder, FILE)
    ports = os.path.join(folder, PORTS)
    if not os.path.exists(path):
        write(path, first(services))
    elif os.path.isfile(path) and os.path.isfile(ports):
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        write(path, moved(text, json.load(open(ports)), services))
    write(ports, json.dumps(services))


if __name__ == "__main__":
    main(*sys.argv[1:3])
