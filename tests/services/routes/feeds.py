"""The twenty keyword feeds, the login warm-up page, and odd feed answers for the fetch tests.

The feed hosts serve the "known set" in fixtures/feeds/ under the exact paths and query the
program asks for; feed 07 answers 404 and feed 12 an HTML error page, as real services do now
and then. "login" is the https warm-up page: each answer sets one cookie with a value of its
own, so a test can tell which warm-up a later request's cookie came from. "login_probe" and
"login_tally" and "login_window" (the window test's) are the same page on ports of their own,
so that a test counting warm-ups does not see other tests' requests. "feedcases" serves the odd answers under /case/.

Two more deployments live under a path prefix on the same feed hosts (a deploy.ini names the
host as "127.0.0.1:PORT/set2", so the program asks for the same paths below it):
  /set2    the second set: the known set with the feeds of SET2 replaced, so that two
           extractions differ (a fall, a rise, a new keyword, the rest unchanged)
  /faults  the known set (07 answers 404, 12 is not XML) with feed 18 stalling longer than
           any read time-out
  /rotate/<tag>  the known set the first time a feed is asked for under that tag, the second
           set every time after, so that two extractions of one window differ
  /flaky/<tag>   503 the first, third, fifth... time a feed is asked for under that tag, the
           known set the other times, so that every other extraction of one window fetches
           nothing at all
"""
import os
import random
import sys
import urllib.parse

main = sys.modules["__main__"]
Response = main.Response

SERVICES = {
    "blogsearch": "http", "dirsearch": "http", "searchrank": "http", "goo": "http",
    "nilab": "http", "kizasi": "http", "feedcases": "http",
    "login": "https", "login_probe": "https", "login_tally": "https", "login_window": "https",
}

FEEDS = os.path.join(main.FIXTURES, "feeds")
XML = "text/xml; charset=utf-8"

# (service, path) -> fixture file, or a status for the feeds that fail.
KNOWN = {
    ("blogsearch", "/buzzwords/rss"): "01_blogsearch.xml",
    ("dirsearch", "/buzzwords/rss/"): "02_dirsearch.xml",
    ("searchrank", "/rss/word5-rss.xml"): "03_searchrank_word5.xml",
    ("goo", "/rss/keyword/main/keyword/index.rdf"): "04_goo_keyword.xml",
    ("goo", "/rss/keyword/keyrank_all1/index.rdf"): "05_goo_keyrank_all1.xml",
    ("goo", "/rss/keyword/keyrank_entame/index.rdf"): "06_goo_keyrank_entame.xml",
    ("goo", "/rss/keyword/keyweek_chumoku/index.rdf"): 404,
    ("goo", "/rss/keyword/keyweek_kenkoto/index.rdf"): "08_goo_keyweek_kenkoto.xml",
    ("goo", "/rss/keyword/main/clip/index.rdf"): "09_goo_main_clip.xml",
    ("goo", "/rss/keyword/main/deep/index.rdf"): "10_goo_main_deep.xml",
    ("goo", "/rss/keyword/keyrank_female/index.rdf"): "11_goo_keyrank_female.xml",
    ("goo", "/rss/keyword/keyrank_male/index.rdf"): "broken.html",
    ("goo", "/rss/keyword/keyrank_web1/index.rdf"): "13_goo_keyrank_web1.xml",
    ("nilab", "/buzztube/buzztube.xml"): "14_nilab_buzztube.xml",
    ("kizasi", "/kizapi.py"): "15_kizasi.xml",
    ("searchrank", "/rss/rt_ranking-rss.xml"): "16_searchrank_rt.xml",
    ("searchrank", "/rss/total_ranking-general-rss.xml"): "17_searchrank_general.xml",
    ("searchrank", "/rss/total_ranking-people-rss.xml"): "18_searchrank_people.xml",
    ("searchrank", "/rss/total_ranking_week-general-rss.xml"): "19_searchrank_week_general.xml",
    ("searchrank", "/rss/total_ranking_week-people-rss.xml"): "20_searchrank_week_people.xml",
}
KIZASI_QUERY = "span=24&type=rank"

SET2 = {
    ("searchrank", "/rss/total_ranking_week-general-rss.xml"): "set2/19_searchrank_week_general.xml",
    ("searchrank", "/rss/total_ranking_week-people-rss.xml"): "set2/20_searchrank_week_people.xml",
}
STALLING = {("searchrank", "/rss/total_ranking-people-rss.xml")}
# No answer at all for longer than the longest read time-out of the programs (15 s).
STALL_MS = 20000


def feed_file(name):
    with open(os.path.join(FEEDS, name), "rb") as f:
        return f.read()


def known(service, what):
    def handler(req):
        if service == "kizasi" and req.query != KIZASI_QUERY:
            return Response(400, "bad query", "text/plain")
        if req.query and service != "kizasi":
            return Response(404, "not found", "text/plain")
        if isinstance(what, int):
            return Response(what, "<html><body>Not Found</body></html>", "text/html")
        if what.endswith(".html"):
            return Response(200, feed_file(what), "text/html; charset=utf-8")
        # Servers rarely name the charset of a feed; the document declares it.
        return Response(200, feed_file(what), "application/rss+xml")
    return handler


def deployment(prefix, table, stalling):
    """The known set below a path prefix, with the feeds of `table` replaced and those of
    `stalling` answering only after STALL_MS."""
    def handler(req):
        path = req.path[len(prefix):]
        key = (req.service, path)
        what = table.get(key, KNOWN.get(key))
        if what is None:
            return Response(404, "not found", "text/plain")
        resp = known(req.service, what)(req)
        if key in stalling:
            resp.delay_ms = STALL_MS
        return resp
    return handler


def visits(req, key):
    """How often this key was asked for before (the stand-in's own count, per tag)."""
    with req.state["lock"]:
        seen = req.state.setdefault("rotate_feeds", {})
        n = seen.get(key, 0)
        seen[key] = n + 1
    return n


def rotating(req):
    tag, _, rest = req.path[len("/rotate/"):].partition("/")
    prefix = "/rotate/" + tag
    table = SET2 if visits(req, (req.service, tag, "/" + rest)) else {}
    return deployment(prefix, table, set())(req)


def flaky(req):
    tag, _, rest = req.path[len("/flaky/"):].partition("/")
    if visits(req, ("flaky", req.service, tag, "/" + rest)) % 2 == 0:
        return Response(503, "<html><body>Service Unavailable</body></html>", "text/html")
    return deployment("/flaky/" + tag, {}, set())(req)


def login(req):
    with req.state["lock"]:
        n = req.state.get("login_cookie", 0) + 1
        req.state["login_cookie"] = n
    # The value names the page that set it, so later requests show which warm-up they follow.
    return Response(200, "<html><body>login config</body></html>", "text/html; charset=utf-8",
                    headers=[("Set-Cookie", "B=%s.%06d; Path=/" % (req.service, n))])


def small():
    return feed_file("small.xml")


def case(req):
    name = req.path[len("/case/"):]
    q = dict(urllib.parse.parse_qsl(req.query))
    if name == "small":
        return Response(200, small(), XML)
    if name == "404":
        return Response(404, "<html><body>Not Found</body></html>", "text/html")
    if name == "html":
        return Response(200, feed_file("broken.html"), "text/html")
    if name == "empty":
        return Response(200, b"", XML)
    if name == "slow":
        # Nothing at all until after the client's read time-out.
        return Response(200, small(), XML, delay_ms=int(q.get("ms", "3000")))
    if name == "drip":
        # The whole feed, a few bytes at a time with a pause between them.
        return Response(200, small(), XML, drip=float(q.get("s", "0.05")),
                        chunk=int(q.get("chunk", "40")))
    if name == "stall":
        # Half of the feed, then silence longer than the read time-out, then the rest.
        body = small()
        return Response(200, body, XML, drip=float(q.get("s", "3")), chunk=len(body) // 2 + 1)
    if name == "drop":
        return Response(200, small(), XML, drop_after=100)
    if name == "garbage":
        rnd = random.Random(int(q.get("seed", "7")))
        return Response(200, bytes(rnd.getrandbits(8) for _ in range(20000)), XML)
    if name == "nul":
        # A NUL cuts the document short; what is before it is not well-formed alone.
        body = small()
        return Response(200, body[:200] + b"\0" + body[200:], XML)
    if name == "huge":
        mb = int(q.get("mb", "40"))
        head = b'<?xml version="1.0"?><rss><channel><item><title>'
        return Response(200, head + b"x" * (mb << 20), XML)
    if name == "busy":
        # Too many requests: come back in an hour (or ?after=N seconds).
        return Response(429, "busy", "text/plain",
                        headers=[("Retry-After", q.get("after", "3600"))])
    if name == "unavailable":
        return Response(503, "down", "text/plain",
                        headers=[("Retry-After", "Fri, 31 Dec 2100 23:59:59 GMT")])
    if name == "redirect-loop":
        return Response(302, "", "text/plain", headers=[("Location", "/case/redirect-loop")])
    if name == "redirect-file":
        return Response(302, "", "text/plain", headers=[("Location", "file:///etc/passwd")])
    if name == "redirect-small":
        return Response(301, "", "text/plain", headers=[("Location", "/case/small")])
    if name == "entity-bomb":
        return Response(200, feed_file("entity_bomb.xml"), XML)
    if name == "xxe":
        # An external entity naming a local file; the parser must not read it.
        path = q.get("file", "/etc/hostname")
        body = ('<?xml version="1.0"?>\n<!DOCTYPE rss [<!ENTITY ext SYSTEM "file://%s">]>\n'
                '<rss><channel><item><title>&ext;</title></item>'
                '<item><title>後続</title></item></channel></rss>\n' % path)
        return Response(200, body.encode("utf-8"), XML)
    return Response(404, "no such case", "text/plain")


def register(r):
    for (service, path), what in KNOWN.items():
        r.add(service, "GET", path, known(service, what))
    for service in ("login", "login_probe", "login_tally", "login_window"):
        r.add(service, "GET", "/config/login", login)
    r.add_prefix("feedcases", "GET", "/case/", case)
    for service in {service for service, _ in KNOWN}:
        r.add_prefix(service, "GET", "/set2/", deployment("/set2", SET2, set()))
        r.add_prefix(service, "GET", "/faults/", deployment("/faults", {}, STALLING))
        r.add_prefix(service, "GET", "/rotate/", rotating)
        r.add_prefix(service, "GET", "/flaky/", flaky)
