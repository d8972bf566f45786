#!/usr/bin/env python3
"""make_deploy.py RUN_DIR OUT_INI PROGRAM [FEED_PREFIX]: a deploy.ini whose hosts are the running
stand-ins.

PROGRAM is ripplecast or heatlist (it picks the maker host and the item identifiers).
FEED_PREFIX (e.g. "/turn/demo") is put after the keyword feed hosts, so the program asks for its
feeds below that path (routes/feeds.py, routes/feeds_turns.py).
The cipher key and vector are the test values; tools/make-profile uses the same file.
"""
import json
import os
import sys

TEST_KEY = "TestKey12345"
TEST_IV = "0102030405060708"


FEED_HOSTS = {"blogsearch", "dirsearch", "searchrank", "goo", "nilab", "kizasi"}


def main(run_dir, out, program, feed_prefix=""):
    info = json.load(open(os.path.join(run_dir, "ports.json")))
    svc = info["services"]
    lines = ["; written by tests/services/make_deploy.py for the local stand-in services",
             "[oauth]", "consumer_key=TestConsumerKey00001", "consumer_secret=TestConsumerSecret0000000000000000000001",
             "[cipher]", "secret_text_key=" + TEST_KEY, "secret_text_iv=" + TEST_IV,
             "[maker]"]
    maker = "maker_" + program
    if maker in svc:
        lines.append("maker_base_url=" + svc[maker]["base"])
    lines += ["infotop_item_id=%s" % ("RC407" if program == "ripplecast" else "HL100"),
              "infocart_item_id=%s" % ("7001" if program == "ripplecast" else "7002"),
              "[tls]", "ca_file=" + info["ca_file"], "[hosts]"]
    for name in sorted(svc):
        prefix = feed_prefix if name in FEED_HOSTS else ""
        lines.append("%s=%s%s" % (name, svc[name]["host"], prefix))
    tmp = out + ".tmp"
    with open(tmp, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main(*sys.argv[1:5])
