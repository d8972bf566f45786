"""A Mastodon server: its public trending tags.

GET /api/v1/trends/tags answers an array of Tag entities (name, url, history with day, uses and
accounts as strings), the most used first, as a server does: `limit` defaults to 10 and is at
most 20. No sign-in is needed.
"""
import json
import sys
import urllib.parse

main = sys.modules["__main__"]
Response = main.Response

SERVICES = {"mastodon": "https"}

# Shared with the feeds where a server's users talk about the same things.
TRENDING_TAGS = ["台風", "紅白歌合戦", "大谷翔平", "初詣", "Mastodon", "今日の一枚", "年末ジャンボ",
                 "ねこ", "FediTips", "藤井聡太", "雪", "おはよう", "kitchen", "音楽", "写真",
                 "nowplaying", "読書", "映画", "ゲーム", "ランニング", "二十一番目", "二十二番目"]
DEFAULT_LIMIT = 10
MAX_LIMIT = 20
DAY = 86400
TODAY = 1704412800  # midnight UTC of the day the history ends


def tag(base, name, rank):
    history = [{"day": str(TODAY - d * DAY), "uses": str(max(1, 200 - rank * 7 - d * 3)),
                "accounts": str(max(1, 40 - rank - d))} for d in range(7)]
    return {"name": name, "url": base + "/tags/" + urllib.parse.quote(name), "history": history}


def trends_tags(req):
    try:
        limit = int(req.params().get("limit", DEFAULT_LIMIT))
    except ValueError:
        limit = DEFAULT_LIMIT
    limit = max(1, min(limit, MAX_LIMIT))
    base = "https://" + req.headers.get("host", "mastodon.example")
    body = [tag(base, name, i) for i, name in enumerate(TRENDING_TAGS[:limit])]
    return Response(200, json.dumps(body, ensure_ascii=False), "application/json; charset=utf-8")


def register(r):
    r.add("mastodon", "GET", "/api/v1/trends/tags", trends_tags)
