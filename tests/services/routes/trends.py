"""The hot-trends page: its script builds the news-headline anchors a little after the load,
and only for the region the fragment "#pn=p4" chooses (the fragment never reaches the server).

"/set2/trends/hottrends" on "trends" is the page of a second run: 天気 stays, Trend B is gone and
初雪 is new. "/rotate/<tag>/trends/hottrends" is the first page the first time it is asked for
under that tag, the second run's page every time after.

"trends_cases" serves the same path with one anchor for every case the scraper must tell apart
(see CASES), plus the news pages those anchors link to. A page that never completes is
twitter_web's /test/never; "/trends/stalled" is the page whose picture and script never arrive.
"""
import json
import sys

Response = sys.modules["__main__"].Response

SERVICES = {"trends": "https", "trends_cases": "https"}

# (keyword, rest of the headline, news URL) of the anchors the script builds.
TRENDS = [
    ("\u5929\u6c17", " \u306e\u30cb\u30e5\u30fc\u30b9", "https://news.example.jp/a1"),
    ("Trend B", " headline &amp; more", "https://news.example.jp/b2?x=1&y=2"),
]

TRENDS_SET2 = [
    ("\u521d\u96ea", " \u306e\u4fbf\u308a", "https://news.example.jp/c3"),
    ("\u5929\u6c17", " \u306e\u30cb\u30e5\u30fc\u30b9", "https://news.example.jp/a1"),
]

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Hot Trends</title></head>
<body><div id="trends"></div>
<a href="/about" onclick="_gaq.push(['_trackEvent', 'nav'])">About</a>
<script>
var TRENDS = %s;
setTimeout(function () {
  if (location.hash != "#pn=p4") return;
  var box = document.getElementById("trends");
  TRENDS.forEach(function (t) {
    var a = document.createElement("a");
    a.href = t[2];
    a.setAttribute("onclick", "_gaq.push(['_trackEvent', 'news-headline', 'click']);");
    a.innerHTML = '<span class="hottrends-single-trend-news-title"><b>' + t[0] + '</b>' +
        t[1] + '</span>';
    box.appendChild(a);
  });
}, 500);
</script></body></html>
"""


def hottrends(req):
    return Response(200, PAGE % json.dumps(TRENDS))


# The same page with a picture and a script that never arrive: its document loads, the page's
# own loading never ends.
STALLED_EXTRAS = ('<img src="/stall/picture.png" width="10" height="10">'
                  '<script async src="/stall/script.js"></script>')


def hottrends_stalled(req):
    return Response(200, (PAGE % json.dumps(TRENDS)).replace("</body>", STALLED_EXTRAS + "</body>"))


def stall(req):
    return Response(200, "", "image/png", delay_ms=600000)


def hottrends_set2(req):
    return Response(200, PAGE % json.dumps(TRENDS_SET2))


def hottrends_rotating(req):
    tag, _, rest = req.path[len("/rotate/"):].partition("/")
    if rest != "trends/hottrends":
        return Response(404, "not found", "text/plain")
    with req.state["lock"]:
        seen = req.state.setdefault("rotate_trends", set())
        again = tag in seen
        seen.add(tag)
    return hottrends_set2(req) if again else hottrends(req)


# The case page's anchors: (onclick or None, news path or None, inner HTML). Its script builds
# them only for "#pn=p4", ~300 ms after the load; hrefs are <origin>/news/<n>. The rows a scraper
# takes, in order:
#   "天気"       "天気 週末は晴れ"          /news/1
#   " 台風"      " 台風接近"                /news/5   (the leading space stays)
#   "株価"       "株価 円高 &amp; 株安"     /news/6   (the reference stays)
#   "大谷翔平"   "大谷翔平 本塁打"          /news/8a
#   "大谷翔平"   "大谷翔平 MVP"             /news/8b  (same keyword twice: two rows)
# Passed over: tracking without "news-headline" (/news/0), no bold part (/news/3), a blank
# keyword (/news/4), a title span never closed (/news/7: in a comment, which the page keeps as
# written), an anchor without href, and the page's own link without onclick.
NEWS_ONCLICK = "_gaq.push(['_trackEvent','news-headline','click']);"
TITLE = '<span class="hottrends-single-trend-news-title">%s</span>'
CASES = [
    ("_gaq.push(['_trackEvent','nav','click']);", "/news/0", TITLE % "<b>天気</b> 案内"),
    (NEWS_ONCLICK, "/news/1", TITLE % "<b>天気</b> 週末は晴れ"),
    (NEWS_ONCLICK, "/news/3", TITLE % "太字のない見出し"),
    (NEWS_ONCLICK, "/news/4", TITLE % "<b>  </b>空白だけ"),
    (NEWS_ONCLICK, "/news/5", TITLE % "<b> 台風</b>接近"),
    (NEWS_ONCLICK, "/news/6", TITLE % "<b>株価</b> 円高 &amp; 株安"),
    (NEWS_ONCLICK, "/news/7",
     '<!--<span class="hottrends-single-trend-news-title"><b>未完</b>閉じない見出し-->'),
    (NEWS_ONCLICK, None, TITLE % "<b>リンクなし</b>"),
    (NEWS_ONCLICK, "/news/8a", TITLE % "<b>大谷翔平</b> 本塁打"),
    (NEWS_ONCLICK, "/news/8b", TITLE % "<b>大谷翔平</b> MVP"),
]

CASE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Hot Trends</title></head>
<body><a href="/about">About</a><div id="trends"></div>
<script>
var CASES = %s;
setTimeout(function () {
  if (location.hash != "#pn=p4") return;
  var box = document.getElementById("trends");
  CASES.forEach(function (c) {
    var a = document.createElement("a");
    if (c[0] !== null) a.setAttribute("onclick", c[0]);
    if (c[1] !== null) a.setAttribute("href", location.origin + c[1]);
    a.innerHTML = c[2];
    box.appendChild(a);
  });
}, 300);
</script></body></html>
"""


def case_page(req):
    # "<" escaped, so that nothing in the data can end or re-enter the script element.
    data = json.dumps(CASES, ensure_ascii=False).replace("<", "\\u003c")
    return Response(200, CASE_PAGE % data)


def news(req):
    return Response(200, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                         "<body><h1>ニュース %s</h1></body></html>" % req.path[len("/news/"):])


def register(r):
    r.add("trends", "GET", "/trends/hottrends", hottrends)
    r.add("trends", "GET", "/trends/stalled", hottrends_stalled)
    r.add_prefix("trends", "GET", "/stall/", stall)
    r.add("trends", "GET", "/set2/trends/hottrends", hottrends_set2)
    r.add_prefix("trends", "GET", "/rotate/", hottrends_rotating)
    r.add("trends_cases", "GET", "/trends/hottrends", case_page)
    r.add_prefix("trends_cases", "GET", "/news/", news)
