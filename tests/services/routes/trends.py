"""The hot-trends page: its script builds the news-headline anchors a little after the load,
and only for the region the fragment "#pn=p4" chooses (the fragment never reaches the server).
"""
import json
import sys

Response = sys.modules["__main__"].Response

SERVICES = {"trends": "https"}

# (keyword, rest of the headline, news URL) of the anchors the script builds.
TRENDS = [
    ("\u5929\u6c17", " \u306e\u30cb\u30e5\u30fc\u30b9", "https://news.example.jp/a1"),
    ("Trend B", " headline &amp; more", "https://news.example.jp/b2?x=1&y=2"),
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


def register(r):
    r.add("trends", "GET", "/trends/hottrends", hottrends)
