"""The Twitter REST API as Ripplecast calls it: search, mentions, update, friendships/create and
the two token steps. Every call's OAuth 1.0a signature is checked (oauth_check.py); a wrong one
gets 401. Profile pictures are served by the same service under /profile_images/.

Known credentials:
    consumer   TestConsumerKey00001 / TestConsumerSecret0000000000000000000001 (make_deploy.py)
    access     ACCESS_TOKEN / ACCESS_SECRET: user rc_tester, two mentions
               QUIET_TOKEN / QUIET_SECRET: a user without mentions
    request    REQUEST_TOKEN / REQUEST_SECRET, exchanged with PIN for ACCESS_TOKEN

Search fixtures by q: "hundred" 100 statuses ("hundred-lag<ms>": their pictures <ms> late), "many" 105, "broken" a body that is not JSON,
"noarray" {"statuses": {}}, "slowpictures" two statuses whose picture "slow.gif" answers only
after 20 s; result_type=popular the popular fixture; anything else the
default fixture (five statuses: escapes, links, a picture URL with a query, an undecodable
picture, a missing one).

Update: a status holding "slowpost" is answered only after SLOW_POST_MS.

Follow: a screen name starting with "unknown_" is a user that does not exist (404).
"""
import json
import os
import sys
import urllib.parse

import oauth_check

Response = sys.modules["__main__"].Response
FIXTURES = os.path.join(sys.modules["__main__"].FIXTURES, "twitter")

# "twitter_api_probe" is the same API on a port of its own, for tests that count requests.
SERVICES = {"twitter_api": "https", "twitter_api_probe": "https"}

CONSUMER_KEY = "TestConsumerKey00001"
CONSUMER_SECRET = "TestConsumerSecret0000000000000000000001"
ACCESS_TOKEN = "1000000001-TestAccessToken00000000000000001"
ACCESS_SECRET = "TestAccessSecret00000000000000000000000001"
QUIET_TOKEN = "1000000002-QuietAccessToken0000000000000001"
QUIET_SECRET = "QuietAccessSecret0000000000000000000000001"
REQUEST_TOKEN = "TestRequestToken00000000000000000001"
REQUEST_SECRET = "TestRequestSecret0000000000000000000001"
PIN = "1234567"
ACCESS_SECRETS = {ACCESS_TOKEN: ACCESS_SECRET, QUIET_TOKEN: QUIET_SECRET}

PICTURES = {"avatar.jpg": "image/jpeg", "avatar.png": "image/png", "avatar.gif": "image/gif",
            "broken.png": "image/png"}


def _json(body, status=200):
    return Response(status, body, "application/json; charset=utf-8")


def _refused(result):
    body = json.dumps({"errors": [{"code": 32, "message": "Could not authenticate you.",
                                   "reason": result.reason}]})
    return Response(401, body, "application/json; charset=utf-8", reason="Unauthorized")


def _pictures(req, folder, lag_ms=0):
    # Each answer's pictures sit in a folder named after its query, so a test counting picture
    # requests sees only those of its own search; lag_ms makes each answer that much later.
    lag = "/lag/%d" % lag_ms if lag_ms else ""
    return "https://%s%s/profile_images/%s" % (req.headers.get("host", ""), lag,
                                               urllib.parse.quote(folder, safe=""))


def _fixture(req, name, folder):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        text = f.read()
    return text.replace("{img}", _pictures(req, folder))


def _generated(req, count, folder, picture="avatar.gif", lag_ms=0):
    img = _pictures(req, folder, lag_ms) + "/" + picture
    statuses = [{"created_at": "Sat Apr 27 10:%02d:%02d +0000 2013" % (n // 60, n % 60),
                 "id": 1000 + n, "text": "tweet %d" % n,
                 "user": {"name": "User %d" % n, "screen_name": "user_%d" % n,
                          "profile_image_url": img}} for n in range(count)]
    return json.dumps({"statuses": statuses})


def _checked(req, secrets=ACCESS_SECRETS):
    return oauth_check.check(req, CONSUMER_KEY, CONSUMER_SECRET, secrets)


def search(req):
    ok = _checked(req)
    if not ok:
        return _refused(ok)
    q = ok.params.get("q", "")
    if q == "hundred":
        return _json(_generated(req, 100, q))
    if q.startswith("hundred-lag") and q[len("hundred-lag"):].isdigit():
        # The hundred, each picture answered so many ms late, as on the internet.
        return _json(_generated(req, 100, q, lag_ms=int(q[len("hundred-lag"):])))
    if q == "many":
        return _json(_generated(req, 105, q))
    if q == "slowpictures":
        return _json(_generated(req, 2, q, "slow.gif"))
    if q == "jpname":
        # A screen name outside ASCII, for the author's page.
        img = _pictures(req, q) + "/avatar.gif"
        return _json(json.dumps({"statuses": [
            {"created_at": "Sat Apr 27 10:00:00 +0000 2013", "id": 1, "text": "jp",
             "user": {"name": "\u540d\u524d", "screen_name": "\u65e5\u672c\u8a9e\u540d",
                      "profile_image_url": img}}]}))
    if q == "tenthousand":
        return _json(_generated(req, 10000, q))
    if q == "oddstatus":
        # 64-bit ids, null members, members of other types.
        return _json('{"statuses": ['
                     '{"id": 9223372036854775807, "id_str": "9223372036854775807",'
                     ' "created_at": null, "text": null, "user": null},'
                     '{"id": 18446744073709551615, "text": "big id",'
                     ' "user": {"name": null, "screen_name": null, "profile_image_url": null}},'
                     '{"id": 1e30, "text": 12345678901234567890,'
                     ' "user": {"name": ["x"], "screen_name": {"a": 1}}},'
                     'null, 7]}')
    if q == "broken":
        return _json('{"statuses": [ {"text": "cut off')
    if q == "noarray":
        return _json('{"statuses": {}}')
    if ok.params.get("result_type") == "popular":
        return _json(_fixture(req, "search_popular.json", q))
    return _json(_fixture(req, "search.json", q))


def mentions(req):
    ok = _checked(req)
    if not ok:
        return _refused(ok)
    if ok.params.get("oauth_token") == QUIET_TOKEN:
        return _json("[]")
    return _json(_fixture(req, "mentions.json", "mentions"))


def update(req):
    ok = _checked(req)
    if not ok:
        return _refused(ok)
    status = ok.params.get("status")
    if status is None or req.method != "POST":
        return _json('{"errors":[{"code":170,"message":"Missing required parameter: status."}]}',
                     400)
    if len(status) > 140:
        return _json('{"errors":[{"code":186,"message":"Status is over 140 characters."}]}', 403)
    answer = _json(json.dumps({"id": 5000, "text": status, "user": {"screen_name": "rc_tester"}}))
    if "slowpost" in status:
        # A post the server takes its time over, shorter than the tests' read time-out.
        answer.delay_ms = SLOW_POST_MS
    return answer


def follow(req):
    ok = _checked(req)
    if not ok:
        return _refused(ok)
    name = ok.params.get("screen_name", "")
    if not name:
        return _json('{"errors":[{"code":108,"message":"Cannot find specified user."}]}', 403)
    if name.startswith("unknown_"):
        return _json('{"errors":[{"code":34,"message":"Sorry, that page does not exist."}]}', 404)
    return _json(json.dumps({"screen_name": name, "following": True}))


def request_token(req):
    ok = _checked(req, {"": ""})
    if not ok:
        return _refused(ok)
    return Response(200, "oauth_token=%s&oauth_token_secret=%s&oauth_callback_confirmed=true"
                    % (REQUEST_TOKEN, REQUEST_SECRET), "text/html; charset=utf-8")


def access_token(req):
    ok = _checked(req, {REQUEST_TOKEN: REQUEST_SECRET})
    if not ok:
        return _refused(ok)
    if ok.params.get("oauth_verifier") != PIN:
        return Response(401, "Invalid oauth_verifier parameter", "text/plain",
                        reason="Unauthorized")
    return Response(200, "oauth_token=%s&oauth_token_secret=%s&user_id=1000000001"
                    "&screen_name=rc_tester" % (ACCESS_TOKEN, ACCESS_SECRET),
                    "text/html; charset=utf-8")


SLOW_PICTURE_MS = 20000
SLOW_POST_MS = 3000


def picture(req):
    name = req.path.rsplit("/", 1)[1]
    if name == "slow.gif":
        with open(os.path.join(FIXTURES, "avatar.gif"), "rb") as f:
            return Response(200, f.read(), "image/gif", delay_ms=SLOW_PICTURE_MS)
    if name not in PICTURES:
        return Response(404, "no such picture", "text/plain")
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return Response(200, f.read(), PICTURES[name])


def register(r):
    for svc in SERVICES:
        register_service(r, svc)


def register_service(r, svc):
    r.add(svc, "GET", "/1.1/search/tweets.json", search)
    r.add(svc, "GET", "/1.1/statuses/mentions_timeline.json", mentions)
    r.add(svc, "POST", "/1.1/statuses/update.json", update)
    r.add(svc, "POST", "/1.1/friendships/create.json", follow)
    r.add(svc, "POST", "/oauth/request_token", request_token)
    r.add(svc, "POST", "/oauth/access_token", access_token)
    r.add_prefix(svc, "GET", "/profile_images/", picture)
