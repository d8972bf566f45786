"""Keyword feeds that change from one extraction to the next, for the keyword history.

Under /turn/<tag>/ every feed host serves its known feed (the same paths and query as in
feeds.py), varied by how often that tag has asked for that feed before: the first answer is the
known feed itself, each later one leaves out every third item, from a place that moves with the
count, and repeats one item, so scores rise and fall from run to run. Counts are kept per tag
and feed, so each test sees only its own runs.
"""
import re
import sys

main = sys.modules["__main__"]
Response = main.Response
feeds = sys.modules["routes_feeds"]

SERVICES = {}
PREFIX = "/turn/"
ITEM = re.compile(rb"<item[\s>].*?</item>\s*", re.S)


def vary(body, n):
    items = list(ITEM.finditer(body))
    if n == 0 or not items:
        return body
    out = []
    pos = 0
    for i, m in enumerate(items):
        out.append(body[pos:m.start()])
        if (i + n) % 3 != 0:
            out.append(m.group(0))
        if i == n % len(items):
            out.append(m.group(0))
        pos = m.end()
    out.append(body[pos:])
    return b"".join(out)


def turn(service):
    def handler(req):
        tag, slash, rest = req.path[len(PREFIX):].partition("/")
        what = feeds.KNOWN.get((service, "/" + rest))
        if not tag or not slash or what is None:
            return Response(404, "not found", "text/plain")
        answer = feeds.known(service, what)(req)
        if answer.status != 200 or not isinstance(what, str) or not what.endswith(".xml"):
            return answer
        with req.state["lock"]:
            turns = req.state.setdefault("feed_turns", {})
            n = turns.get((tag, service, rest), 0)
            turns[(tag, service, rest)] = n + 1
        answer.body = vary(answer.body, n)
        return answer
    return handler


def register(r):
    for service in sorted({s for s, _ in feeds.KNOWN}):
        r.add_prefix(service, "GET", PREFIX, turn(service))
