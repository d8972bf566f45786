"""The user's own keyword sources: an Atom 1.0 feed, an RSS 1.0 feed with a prefix (EUC-JP)
and an RSS 2.0 feed from fixtures/sources/, and odd answers for the bad-input tests.

"userfeeds" (http) and "userfeeds_tls" (https, test CA) serve the same routes:
  /atom.xml /rdf.xml /rss.xml      the feeds
  /case/atom-entities              Atom whose titles use entities the document declares (and an
                                   entity bomb); the entities are never expanded
  /case/atom-external?file=PATH    Atom naming a local file as an external entity
  /case/items?n=N                  RSS 2.0 with N items (1,000,000 fit under the size cap)
  /case/nodes?n=N                  RSS 2.0 whose channel holds N empty elements, then one item
  /case/big?mb=N                   N MiB that never end a document (past the size cap)
  /case/html                       an HTML page, as a server's front page
  /mastodon-case/<name>/api/v1/trends/tags   a Mastodon server's odd answers: notjson (HTML),
                                   object ({"error": ...}), scalars, empty, deep, many, noname
"login_sources", "login_sources_window" and "login_requests" are the warm-up page of feeds.py on
ports of their own, so that the tests of these sources (and the record of an extraction's
requests) see only their own warm-ups.
"""
import json
import os
import sys
import urllib.parse

main = sys.modules["__main__"]
Response = main.Response
feeds = sys.modules["routes_feeds"]

SERVICES = {"userfeeds": "http", "userfeeds_tls": "https", "login_sources": "https",
            "login_sources_window": "https", "login_requests": "https"}

FOLDER = os.path.join(main.FIXTURES, "sources")
XML = "application/xml"
_cache = {}


def fixture(name):
    with open(os.path.join(FOLDER, name), "rb") as f:
        return f.read()


def feed(name, content_type):
    return lambda req: Response(200, fixture(name), content_type)


def items(n):
    if n not in _cache:
        head = b'<?xml version="1.0"?><rss version="2.0"><channel><title>many</title>'
        _cache[n] = head + b"<item><title>k</title></item>" * n + b"</channel></rss>"
    return _cache[n]


def case(req):
    name = req.path[len("/case/"):]
    q = dict(urllib.parse.parse_qsl(req.query))
    if name == "atom-entities":
        body = ('<?xml version="1.0"?>\n<!DOCTYPE feed [\n<!ENTITY own "宣言された語">\n'
                '<!ENTITY a "aaaaaaaaaa">\n<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">\n'
                '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">\n'
                '<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">\n]>\n'
                '<feed xmlns="http://www.w3.org/2005/Atom"><title>&own;</title>'
                '<entry><title>&own;</title></entry>'
                '<entry><title type="html">&d;</title></entry>'
                '<entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">&d;</div>'
                '</title></entry>'
                '<entry><title>&#x5F8C;&#32154;</title></entry></feed>\n')
        return Response(200, body.encode("utf-8"), XML)
    if name == "atom-external":
        path = q.get("file", "/etc/hostname")
        body = ('<?xml version="1.0"?>\n<!DOCTYPE feed [<!ENTITY ext SYSTEM "file://%s">]>\n'
                '<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>&ext;</title></entry>'
                '<entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">&ext;</div>'
                '</title></entry><entry><title>後続</title></entry></feed>\n' % path)
        return Response(200, body.encode("utf-8"), XML)
    if name == "items":
        return Response(200, items(int(q.get("n", "10"))), XML)
    if name == "nodes":
        n = int(q.get("n", "10"))
        body = (b'<?xml version="1.0"?><rss version="2.0"><channel>' + b"<x/>" * n +
                b"<item><title>last</title></item></channel></rss>")
        return Response(200, body, XML)
    if name == "big":
        return Response(200, b"", XML, stream=int(q.get("mb", "64")) << 20)
    if name == "html":
        return Response(200, "<html><body><h1>Welcome</h1><br></body></html>", "text/html")
    return Response(404, "no such case", "text/plain")


def mastodon_case(req):
    name = req.path[len("/mastodon-case/"):].split("/", 1)[0]
    if not req.path.endswith("/api/v1/trends/tags"):
        return Response(404, "not found", "text/plain")
    j = "application/json; charset=utf-8"
    if name == "notjson":
        return Response(200, "<html><body>maintenance</body></html>", "text/html")
    if name == "object":
        return Response(200, json.dumps({"error": "This method requires an authenticated user"}), j)
    if name == "scalars":
        return Response(200, "[1, 2, 3]", j)
    if name == "empty":
        return Response(200, "[]", j)
    if name == "deep":
        return Response(200, '[{"name": "x", "a": ' + "[" * 100000 + "]" * 100000 + "}]", j)
    if name == "many":
        body = json.dumps([{"name": "t%d" % i} for i in range(100000)])
        return Response(200, body, j)
    if name == "noname":
        return Response(200, json.dumps([{"url": "https://x/tags/a"}, {"name": ""},
                                         {"name": 5}, {"name": " 残る "}]), j)
    return Response(404, "no such case", "text/plain")


def register(r):
    for svc in ("login_sources", "login_sources_window", "login_requests"):
        r.add(svc, "GET", "/config/login", feeds.login)
    for svc in ("userfeeds", "userfeeds_tls"):
        r.add(svc, "GET", "/atom.xml", feed("atom.xml", "application/atom+xml"))
        r.add(svc, "GET", "/rdf.xml", feed("rdf.xml", "application/rdf+xml"))
        r.add(svc, "GET", "/rss.xml", feed("rss.xml", "application/rss+xml"))
        r.add_prefix(svc, "GET", "/case/", case)
        r.add_prefix(svc, "GET", "/mastodon-case/", mastodon_case)
