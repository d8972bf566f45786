"""Heatlist's outside services: the eight search-ranking feeds, the advertisement pictures and
the web search.

"ranking" serves the feeds under their real paths (fixtures/heatlist/). What each list gets:
  1 burst_ranking            大谷翔平, 台風, 紅白歌合戦
  2 rt_ranking               "年末ジャンボ <宝くじ> & 抽選" (CDATA), "  前後に空白  ",
                             紅白歌合戦 twice; a mixed title and an empty one are skipped
  3 total_ranking-general    天気予報, 株価, 新型スマホ, 東京～大阪
  4 total_ranking-people     RSS 1.0 layout (items under the root): nothing
  5 total_ranking_week-general   not well-formed: nothing
  6 total_ranking_week-people    404: nothing
  7 total_ranking_month-general  花火大会, 夏休み, お盆 (two channels)
  8 total_ranking_month-people   佐藤一郎, 田中次郎, 高橋三郎

Below a path prefix of the same host ("127.0.0.1:PORT/set2" in a deploy.ini):
  /set2    the second set: list 1 becomes 紅白歌合戦, 初雪, 大谷翔平 and list 7 花火大会, 運動会,
           お盆 (初雪 and 運動会 new); the other lists as above
  /faults  the lists as above with list 8 stalling longer than any read time-out
  /rotate/<tag>  the lists as above the first time a feed is asked for under that tag, the
           second set every time after, so that two runs of one window differ
  /flaky/<tag>   503 the first, third, fifth... time a feed is asked for under that tag, the
           lists as above the other times

"ad" serves /ad/<name> with the content type each case needs (see AD); "websearch" answers
/search with a small page naming the query it got.
"""
import html
import os
import sys
import urllib.parse

main = sys.modules["__main__"]
Response = main.Response

# "ranking_probe" serves the same feeds on a port of its own, for tests that count requests.
SERVICES = {"ranking": "http", "ranking_probe": "http", "ad": "http", "websearch": "http"}

HERE = os.path.join(main.FIXTURES, "heatlist")
XML = "text/xml; charset=utf-8"

FEEDS = {
    "/rss/burst_ranking-rss.xml": "burst_ranking.xml",
    "/rss/rt_ranking-rss.xml": "rt_ranking.xml",
    "/rss/total_ranking-general-rss.xml": "total_general.xml",
    "/rss/total_ranking-people-rss.xml": "total_people_rdf.xml",
    "/rss/total_ranking_week-general-rss.xml": "week_general_broken.xml",
    "/rss/total_ranking_week-people-rss.xml": 404,
    "/rss/total_ranking_month-general-rss.xml": "month_general.xml",
    "/rss/total_ranking_month-people-rss.xml": "month_people.xml",
}

SET2 = {
    "/rss/burst_ranking-rss.xml": "set2/burst_ranking.xml",
    "/rss/total_ranking_month-general-rss.xml": "set2/month_general.xml",
}
STALLING = {"/rss/total_ranking_month-people-rss.xml"}
# No answer at all for longer than the ranking client's read time-out (30 s).
STALL_MS = 40000

# name -> (content type, fixture file or literal body)
AD = {
    "demo.png": ("image/png", "demo.png"),
    "pic.jpg": ("image/jpeg", "pic.jpg"),
    "pic.gif": ("image/gif", "pic.gif"),
    "pic.bmp": ("image/bmp", "pic.bmp"),
    "upper.png": ("IMAGE/PNG", "demo.png"),
    "error.html": ("text/html; charset=utf-8", b"<html><body>error</body></html>"),
    "unknown": ("image/x-weird", b"weird picture"),
    "evil": ("image/../../x", "demo.png"),
    "evil.exe": ("image/png.exe", "demo.png"),
    "broken.png": ("image/png", "broken.png"),
}


def _read(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


def answer(what):
    if what == 404:
        return Response(404, "<html><body>not found</body></html>", "text/html")
    return Response(200, _read(what), XML)


def feed(req):
    return answer(FEEDS[req.path])


def deployment(prefix, table, stalling):
    def handler(req):
        path = req.path[len(prefix):]
        what = table.get(path, FEEDS.get(path))
        if what is None:
            return Response(404, "not found", "text/plain")
        resp = answer(what)
        if path in stalling:
            resp.delay_ms = STALL_MS
        return resp
    return handler


def rotating(req):
    tag, _, rest = req.path[len("/rotate/"):].partition("/")
    with req.state["lock"]:
        seen = req.state.setdefault("rotate_ranking", {})
        key = (req.service, tag, "/" + rest)
        again = key in seen
        seen[key] = True
    return deployment("/rotate/" + tag, SET2 if again else {}, set())(req)


def flaky(req):
    tag, _, rest = req.path[len("/flaky/"):].partition("/")
    with req.state["lock"]:
        seen = req.state.setdefault("flaky_ranking", {})
        key = (req.service, tag, "/" + rest)
        n = seen.get(key, 0)
        seen[key] = n + 1
    if n % 2 == 0:
        return Response(503, "<html><body>Service Unavailable</body></html>", "text/html")
    return deployment("/flaky/" + tag, {}, set())(req)


def ad(req):
    name = req.path[len("/ad/"):]
    if name not in AD:
        return Response(404, "not found", "text/plain")
    ctype, body = AD[name]
    return Response(200, _read(body) if isinstance(body, str) else body, ctype)


def search(req):
    p = dict(urllib.parse.parse_qsl(req.query, keep_blank_values=True)).get("p", "")
    page = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>検索</title></head>"
            "<body><h1>検索結果</h1><p id=\"query\">%s</p></body></html>" % html.escape(p))
    return Response(200, page)


def register(r):
    for svc in ("ranking", "ranking_probe"):
        for path in FEEDS:
            r.add(svc, "GET", path, feed)
        r.add_prefix(svc, "GET", "/set2/", deployment("/set2", SET2, set()))
        r.add_prefix(svc, "GET", "/faults/", deployment("/faults", {}, STALLING))
        r.add_prefix(svc, "GET", "/rotate/", rotating)
        r.add_prefix(svc, "GET", "/flaky/", flaky)
    r.add_prefix("ad", "GET", "/ad/", ad)
    r.add("websearch", "GET", "/search", search)
