"""A Mastodon server as its REST API documentation describes it, for Ripplecast's tweet tab: app
registration, the OAuth 2 authorisation (sign-in page, authorisation page, the code on a page of
its own for the out-of-band redirect, PKCE with S256), the token, verify_credentials, the
instance (v2 and v1), the OAuth server metadata, the status search, the tag timeline,
notifications, posting with Idempotency-Key, trending tags, and avatars.

Every request's bearer token is checked: a request that carries an Authorization header with a
token the server did not issue (or has revoked) gets 401, as do the methods that need a user
without one.

Accounts are made by signing in: any e-mail address and a non-empty password (the part before
"@" is the user name). The user name chooses how the server behaves for that account, so that
tests running side by side each get their own:
    redirect...     after signing in, the browser is sent to another host (localhost instead of
                    127.0.0.1) that shows a code of its own
    nocode...       the page after "承認" shows no code
    lost...         the first answer to each post (per Idempotency-Key) is cut off after the post
                    has been made; lostthrice... the first three
    ratelimited...  search, tag timeline and notifications answer 429 with X-RateLimit-Reset
    quiet...        no notifications

Search queries (GET /api/v2/search, q): "badhtml" broken markup and scripts, "huge" one status of
1 MB, "manymentions" one status with 10,000 mentions, "oddids" ids that are not numbers,
"missing" statuses that lack members or have members of other types, "slowavatar" an avatar that
arrives only after 10 minutes, "bigavatar" an avatar of 2 GiB, "cw" content warnings, "media"
media attachments, "notjson" a body that is not JSON, "loop" a server that ignores max_id;
anything else gives 60 statuses that contain the query. Tag timelines: "ripple" has 130
statuses, any other tag 3.

Test routes: GET /test/posts?user=U (the statuses U posted, in order), GET /test/revoke?user=U
(revokes U's tokens), GET /test/code?user=U (the last code issued to U).
"""
import base64
import hashlib
import html
import json
import secrets
import sys
import time
import urllib.parse

Response = sys.modules["__main__"].Response

# "mastodon_probe" is the same server on a port of its own, for a test that counts requests.
SERVICES = {"mastodon": "https", "mastodon_probe": "https"}

OOB = "urn:ietf:wg:oauth:2.0:oob"
SCOPES = {"read", "write", "follow", "push"}
COOKIE = "m_sess"
CODE_LIFETIME = 600
MAX_CHARACTERS = 500
# 2024-05-01T03:00:00Z, the newest generated status.
NEWEST = 1714532400
FIRST_ID = 112000000000000000


def _state(req):
    with req.state["lock"]:
        return req.state.setdefault("mastodon", {
            "apps": {}, "sessions": {}, "codes": {}, "tokens": {}, "accounts": {},
            "posts": {}, "keys": {}, "answers": {}, "last_code": {}, "serial": 0})


def _json(value, status=200, headers=None):
    body = value if isinstance(value, (str, bytes)) else json.dumps(value, ensure_ascii=False)
    return Response(status, body, "application/json; charset=utf-8", headers=headers)


def _error(status, message, description=None):
    body = {"error": message}
    if description:
        body["error_description"] = description
    return _json(body, status)


def _page(title, body, status=200, headers=None):
    text = ("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>%s</title>"
            "</head><body>%s</body></html>" % (html.escape(title), body))
    return Response(status, text, headers=headers)


def _redirect(location, headers=()):
    return Response(302, "", headers=[("Location", location), *headers])


def _host(req):
    return req.headers.get("host", "127.0.0.1")


def _base(req):
    return "https://" + _host(req)


def _form(req):
    """Form or JSON body parameters and the query, values decoded; lists for "name[]"."""
    out = {}
    pairs = urllib.parse.parse_qsl(req.query, keep_blank_values=True)
    ctype = req.headers.get("content-type", "")
    if req.body and "json" in ctype:
        try:
            data = json.loads(req.body.decode("utf-8"))
            if isinstance(data, dict):
                out.update(data)
        except ValueError:
            pass
    elif req.body:
        pairs += urllib.parse.parse_qsl(req.body.decode("utf-8", "replace"), keep_blank_values=True)
    for k, v in pairs:
        if k.endswith("[]"):
            out.setdefault(k, []).append(v)
        else:
            out[k] = v
    return out


# --- tokens ---------------------------------------------------------------------------------

def _bearer(req):
    """(present, user): whether an Authorization header came, and whose valid token it holds."""
    auth = req.headers.get("authorization")
    if auth is None:
        return False, None
    if not auth.startswith("Bearer "):
        return True, None
    st = _state(req)
    with req.state["lock"]:
        entry = st["tokens"].get(auth[7:])
    if not entry or entry.get("revoked"):
        return True, None
    return True, entry


INVALID_TOKEN = "The access token is invalid"


def _user_required(req):
    present, entry = _bearer(req)
    if entry is None:
        return None, _error(401, INVALID_TOKEN)
    return entry, None


def _token_checked(req):
    """For public methods: no token is fine, a token must be valid."""
    present, entry = _bearer(req)
    if present and entry is None:
        return None, _error(401, INVALID_TOKEN)
    return entry, None


def _rate_limited(entry):
    if entry and entry["user"].startswith("ratelimited"):
        reset = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(time.time() + 300))
        return _json({"error": "Too many requests"}, 429, headers=[
            ("X-RateLimit-Limit", "300"), ("X-RateLimit-Remaining", "0"),
            ("X-RateLimit-Reset", reset)])
    return None


# --- entities -------------------------------------------------------------------------------

def _iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(t))


# The generated statuses' authors; everyone else is named after their user name.
DISPLAY_NAMES = {"user0": "さくら", "user1": "たろう", "user2": "Hanako", "user3": "ゆうき",
                 "user4": "Ken", "user5": "みなみ", "user6": "まさと"}
AVATAR_TYPES = {"png": "image/png", "gif": "image/gif", "jpg": "image/jpeg"}


def _account(req, user, display=None):
    base = _base(req)
    ext = sorted(AVATAR_TYPES)[ord(user[-1]) % 3]
    if display is None:
        display = DISPLAY_NAMES.get(user, user.capitalize())
    return {"id": str(int(hashlib.sha256(user.encode()).hexdigest()[:8], 16)), "username": user, "acct": user,
            "display_name": display,
            "locked": False, "bot": False, "group": False, "discoverable": True,
            "created_at": "2023-01-01T00:00:00.000Z", "note": "",
            "url": "%s/@%s" % (base, user),
            "avatar": "%s/avatars/%s.%s" % (base, user, ext),
            "avatar_static": "%s/avatars/%s.%s" % (base, user, ext),
            "header": "%s/headers/missing.png" % base, "header_static": "%s/headers/missing.png" % base,
            "followers_count": 3, "following_count": 5, "statuses_count": 7,
            "last_status_at": "2024-05-01", "emojis": [], "fields": []}


def _status(req, sid, user, content, n=0, **extra):
    base = _base(req)
    s = {"id": str(sid), "created_at": _iso(NEWEST - 60 * n), "in_reply_to_id": None,
         "in_reply_to_account_id": None, "sensitive": False, "spoiler_text": "",
         "visibility": "public", "language": "ja",
         "uri": "%s/users/%s/statuses/%s" % (base, user, sid),
         "url": "%s/@%s/%s" % (base, user, sid), "replies_count": 0,
         "reblogs_count": (n * 7) % 13, "favourites_count": (n * 5) % 11, "quotes_count": 0,
         "content": content, "reblog": None, "application": None,
         "account": _account(req, user), "media_attachments": [], "mentions": [], "tags": [],
         "emojis": [], "card": None, "poll": None,
         "quote_approval": {"automatic": ["public"], "manual": [], "current_user": "automatic"}}
    s.update(extra)
    return s


def _generated(req, count, words):
    out = []
    for n in range(count):
        user = "user%d" % (n % 7)
        content = "<p>%s %d 番目の投稿です</p>" % (html.escape(words), n + 1)
        out.append(_status(req, FIRST_ID + count - n, user, content, n))
    return out


def _paged(items, params, key=lambda s: s["id"]):
    """The items older than max_id (ids compared as numbers where they are), at most limit."""
    try:
        limit = max(1, min(40, int(params.get("limit", 20))))
    except ValueError:
        limit = 20
    max_id = params.get("max_id")
    if max_id:
        def older(item):
            a, b = key(item), max_id
            if a.isdigit() and b.isdigit():
                return int(a) < int(b)
            return a < b
        items = [i for i in items if older(i)]
    return items[:limit]


# --- registration and authorisation ---------------------------------------------------------

def apps(req):
    p = _form(req)
    name = p.get("client_name", "")
    uris = p.get("redirect_uris", p.get("redirect_uris[]", ""))
    if isinstance(uris, str):
        uris = [u for u in uris.split() if u]
    scopes = (p.get("scopes") or "read").split()
    if not name:
        return _error(422, "Validation failed: Application name can't be blank")
    if not uris:
        return _error(422, "Validation failed: Redirect URI can't be blank")
    if any(s not in SCOPES and ":" not in s for s in scopes):
        return _error(422, "Validation failed: Scopes are invalid")
    client_id = secrets.token_urlsafe(32)
    client_secret = secrets.token_urlsafe(32)
    st = _state(req)
    with req.state["lock"]:
        st["apps"][client_id] = {"secret": client_secret, "uris": uris, "scopes": scopes,
                                 "name": name}
    return _json({"id": str(len(st["apps"])), "name": name, "website": p.get("website") or None,
                  "scopes": scopes, "redirect_uri": "\n".join(uris), "redirect_uris": uris,
                  "client_id": client_id, "client_secret": client_secret,
                  "client_secret_expires_at": 0})


def metadata(req):
    base = _base(req)
    return _json({"issuer": base + "/", "service_documentation": "https://docs.joinmastodon.org/",
                  "authorization_endpoint": base + "/oauth/authorize",
                  "token_endpoint": base + "/oauth/token",
                  "app_registration_endpoint": base + "/api/v1/apps",
                  "revocation_endpoint": base + "/oauth/revoke",
                  "scopes_supported": sorted(SCOPES),
                  "response_types_supported": ["code"],
                  "response_modes_supported": ["query", "fragment", "form_post"],
                  "code_challenge_methods_supported": ["S256"],
                  "grant_types_supported": ["authorization_code", "client_credentials"],
                  "token_endpoint_auth_methods_supported": ["client_secret_basic",
                                                            "client_secret_post"]})


def _signed_in(req):
    sid = req.cookies().get(COOKIE)
    st = _state(req)
    with req.state["lock"]:
        return st["sessions"].get(sid)


def _authorization_problem(p, st):
    if p.get("response_type") != "code":
        return "unsupported_response_type"
    app = st["apps"].get(p.get("client_id", ""))
    if app is None:
        return "invalid_client"
    if p.get("redirect_uri") not in app["uris"]:
        return "invalid_redirect_uri"
    scope = (p.get("scope") or "read").split()
    if any(s not in app["scopes"] for s in scope):
        return "invalid_scope"
    method = p.get("code_challenge_method")
    challenge = p.get("code_challenge")
    if (method or challenge) and (method != "S256" or not challenge or len(challenge) != 43):
        return "invalid_code_challenge_method"
    return None


def authorize_page(req):
    p = _form(req)
    st = _state(req)
    problem = _authorization_problem(p, st)
    if problem:
        return _page("エラー", '<p id="error">%s</p>' % html.escape(problem), 400)
    user = _signed_in(req)
    here = req.path + "?" + req.query
    if user is None:
        return _page("ログイン", (
            '<h1>ログイン</h1><form id="sign_in_form" method="post" action="/auth/sign_in">'
            '<input type="hidden" name="return_to" value="%s">'
            '<label>メールアドレス <input type="email" name="user[email]" id="user_email"></label>'
            '<label>パスワード <input type="password" name="user[password]" id="user_password">'
            '</label><button type="submit" id="sign_in">ログイン</button></form>'
            % html.escape(here, True)))
    app = st["apps"][p["client_id"]]
    hidden = "".join('<input type="hidden" name="%s" value="%s">'
                     % (html.escape(k, True), html.escape(p[k], True))
                     for k in ("client_id", "redirect_uri", "response_type", "scope",
                               "code_challenge", "code_challenge_method") if p.get(k))
    return _page("承認が必要です", (
        '<h1>承認が必要です</h1><p><strong>%s</strong> が @%s のアカウントへのアクセスを求めています.'
        '</p><p>%s</p>'
        '<form method="post" action="/oauth/authorize">%s'
        '<button type="submit" name="decision" value="approve" id="approve">承認</button></form>'
        '<form method="post" action="/oauth/authorize">%s'
        '<button type="submit" name="decision" value="deny" id="deny">拒否</button></form>'
        % (html.escape(app["name"]), html.escape(user), html.escape(p.get("scope") or "read"),
           hidden, hidden)))


def sign_in(req):
    p = _form(req)
    email = p.get("user[email]", "").strip()
    password = p.get("user[password]", "")
    back = p.get("return_to", "")
    if not back.startswith("/oauth/authorize"):
        back = "/"
    user = email.split("@", 1)[0]
    if not user or not password or not all(c.isalnum() or c == "_" for c in user):
        return _page("ログイン", '<p id="error">メールアドレスかパスワードが違います</p>', 401)
    sid = secrets.token_hex(16)
    st = _state(req)
    with req.state["lock"]:
        st["sessions"][sid] = user
    cookie = ("Set-Cookie", "%s=%s; Path=/; Secure; HttpOnly" % (COOKIE, sid))
    if user.startswith("redirect"):
        port = _host(req).rsplit(":", 1)[-1]
        return _redirect("https://localhost:%s/oauth/authorize/native?code=FROM-ELSEWHERE" % port,
                         [cookie])
    return _redirect(back, [cookie])


def authorize_decision(req):
    p = _form(req)
    st = _state(req)
    problem = _authorization_problem(p, st)
    if problem:
        return _page("エラー", '<p id="error">%s</p>' % html.escape(problem), 400)
    user = _signed_in(req)
    if user is None:
        return _redirect("/oauth/authorize?" + urllib.parse.urlencode(
            {k: p[k] for k in p if isinstance(p[k], str)}))
    if p.get("decision") != "approve":
        return _redirect("/oauth/authorize/native?" + urllib.parse.urlencode({
            "error": "access_denied",
            "error_description": "The resource owner or authorization server denied the request."
        }))
    code = secrets.token_urlsafe(32)
    with req.state["lock"]:
        st["codes"][code] = {"client_id": p["client_id"], "user": user, "used": False,
                             "redirect_uri": p["redirect_uri"], "scope": p.get("scope") or "read",
                             "challenge": p.get("code_challenge"), "issued": time.time()}
        st["last_code"][user] = code
    if user.startswith("nocode"):
        return _redirect("/oauth/authorize/native")
    return _redirect("/oauth/authorize/native?code=" + urllib.parse.quote(code))


def native_page(req):
    p = _form(req)
    if p.get("error"):
        return _page("エラー", '<p id="error">%s</p><p>%s</p>' % (
            html.escape(p["error"]), html.escape(p.get("error_description", ""))))
    code = p.get("code", "")
    if not code:
        return _page("承認しました", "<p>アプリを承認しました.</p>")
    return _page("認証コード", (
        '<p class="hint">このコードをコピーし, アプリケーションに貼り付けて下さい.</p>'
        '<input class="oauth-code" readonly type="text" value="%s">' % html.escape(code, True)))


def token(req):
    p = _form(req)
    st = _state(req)
    if p.get("grant_type") != "authorization_code":
        return _error(400, "unsupported_grant_type")
    with req.state["lock"]:
        app = st["apps"].get(p.get("client_id", ""))
        if app is None or app["secret"] != p.get("client_secret"):
            return _error(401, "invalid_client", "Client authentication failed due to unknown "
                          "client, no client authentication included, or unsupported "
                          "authentication method.")
        grant = st["codes"].get(p.get("code", ""))
        invalid = _error(400, "invalid_grant", "The provided authorization grant is invalid, "
                         "expired, revoked, does not match the redirection URI used in the "
                         "authorization request, or was issued to another client.")
        if (grant is None or grant["used"] or grant["client_id"] != p["client_id"] or
                time.time() - grant["issued"] > CODE_LIFETIME or
                grant["redirect_uri"] != p.get("redirect_uri")):
            return invalid
        if grant["challenge"]:
            verifier = p.get("code_verifier", "")
            digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest())
            if digest.rstrip(b"=").decode() != grant["challenge"]:
                return invalid
        if (p.get("scope") or "read") != grant["scope"]:
            return _error(400, "invalid_scope")
        grant["used"] = True
        access = secrets.token_urlsafe(32)
        st["tokens"][access] = {"user": grant["user"], "scope": grant["scope"].split(),
                                "revoked": False}
        st["accounts"].setdefault(grant["user"], {})
    return _json({"access_token": access, "token_type": "Bearer", "scope": grant["scope"],
                  "created_at": int(time.time())})


def verify_credentials(req):
    entry, refused = _user_required(req)
    if refused:
        return refused
    account = _account(req, entry["user"])
    account["source"] = {"privacy": "public", "sensitive": False, "language": "ja", "note": "",
                         "fields": [], "quote_policy": "public"}
    return _json(account)


# --- instance --------------------------------------------------------------------------------

def _configuration():
    return {"statuses": {"max_characters": MAX_CHARACTERS, "max_media_attachments": 4,
                         "characters_reserved_per_url": 23}}


def instance_v2(req):
    _, refused = _token_checked(req)
    if refused:
        return refused
    return _json({"domain": _host(req), "title": "スタンドイン", "version": "4.5.0",
                  "api_versions": {"mastodon": 7}, "source_url": "https://example.invalid/",
                  "description": "Ripplecast のテスト用サーバー", "languages": ["ja"],
                  "usage": {"users": {"active_month": 7}}, "configuration": _configuration(),
                  "registrations": {"enabled": False, "approval_required": False,
                                    "message": None}, "rules": []})


def instance_v1(req):
    _, refused = _token_checked(req)
    if refused:
        return refused
    return _json({"uri": _host(req), "title": "スタンドイン", "version": "4.5.0",
                  "short_description": "", "description": "", "languages": ["ja"],
                  "configuration": _configuration()})


# --- statuses --------------------------------------------------------------------------------

def _special(req, q):
    if q == "badhtml":
        return [_status(req, FIRST_ID + 3, "user1",
                        "<p>閉じていない<b>太字<i>斜体</p><script>alert('x')</script>"
                        "<style>p{}</style>&amp; &lt;タグ&gt; &unknown; &#x1F600;<br><br><br><br>"
                        "<a href=\"javascript:alert(1)\">危ないリンク</a> "
                        "<a href=\"https://example.com/a?b=1&amp;c=2\">example.com/a</a>"),
                _status(req, FIRST_ID + 2, "user2", "<<<>>><p", 1),
                _status(req, FIRST_ID + 1, "user3", "</p></p></div>" * 3 + "<div>" * 5000 + "深い",
                        2)]
    if q == "huge":
        return [_status(req, FIRST_ID + 1, "user1", "<p>" + "長" * (1 << 20) + "</p>")]
    if q == "manymentions":
        mentions = [{"id": str(i), "username": "m%d" % i, "acct": "m%d@example.com" % i,
                     "url": "https://example.com/@m%d" % i} for i in range(10000)]
        content = "<p>" + " ".join(
            '<span class="h-card"><a href="https://example.com/@m%d" class="u-url mention">'
            '@<span>m%d</span></a></span>' % (i, i) for i in range(10000)) + "</p>"
        return [_status(req, FIRST_ID + 1, "user1", content, mentions=mentions)]
    if q == "oddids":
        return [_status(req, i, "user%d" % n, "<p>id %s</p>" % html.escape(i), n)
                for n, i in enumerate(["abc", "../../etc", "&max_id=1", "日本語", "1e5"])]
    if q == "missing":
        return [{}, {"id": "1"}, {"id": 2, "content": 5, "account": "nobody"},
                {"id": "3", "content": "<p>名前なし</p>", "account": {"id": "9"}},
                {"id": "4", "content": None, "created_at": "yesterday",
                 "account": {"id": "8", "username": "noavatar", "acct": "noavatar"}},
                "text", 7, None]
    if q in ("slowavatar", "bigavatar"):
        s = _status(req, FIRST_ID + 1, "user1", "<p>アバター</p>")
        s["account"]["avatar_static"] = "%s/avatars/%s.png" % (_base(req), q)
        return [s]
    if q == "cw":
        return [_status(req, FIRST_ID + 2, "user1", "<p>本文はここです</p>",
                        spoiler_text="ネタバレ注意", sensitive=True),
                _status(req, FIRST_ID + 1, "user2", "<p>警告なし</p>", 1)]
    if q == "media":
        base = _base(req)
        return [_status(req, FIRST_ID + 1, "user1", "<p>写真です</p>", media_attachments=[
            {"id": "1", "type": "image", "url": base + "/media/photo1.jpg",
             "preview_url": base + "/media/small1.jpg", "remote_url": None,
             "description": "海の写真", "blurhash": None},
            {"id": "2", "type": "video", "url": None, "remote_url": base + "/media/clip.mp4",
             "preview_url": None, "description": None, "blurhash": None}])]
    return None


def search(req):
    entry, refused = _user_required(req)
    if refused:
        return refused
    limited = _rate_limited(entry)
    if limited:
        return limited
    p = _form(req)
    if p.get("type") not in (None, "statuses"):
        return _json({"accounts": [], "statuses": [], "hashtags": []})
    q = p.get("q", "")
    if q == "notjson":
        return _json('{"statuses": [ {"id": "1", "content": "cut off')
    if q == "loop":
        return _json({"accounts": [], "statuses": _generated(req, 40, q), "hashtags": []})
    special = _special(req, q)
    items = special if special is not None else _generated(req, 60, q)
    if special is not None and not all(isinstance(s, dict) and "id" in s for s in items):
        page = items
    else:
        page = _paged(items, p, key=lambda s: str(s["id"]))
    return _json({"accounts": [], "statuses": page, "hashtags": []})


def tag_timeline(req):
    entry, refused = _token_checked(req)
    if refused:
        return refused
    limited = _rate_limited(entry)
    if limited:
        return limited
    tag = urllib.parse.unquote(req.path.rsplit("/", 1)[1])
    count = 130 if tag.lower() == "ripple" else 3
    items = []
    for n in range(count):
        content = ('<p>タグ付きの投稿 %d <a href="%s/tags/%s" class="mention hashtag" rel="tag">'
                   '#<span>%s</span></a></p>' % (n + 1, _base(req), urllib.parse.quote(tag),
                                                 html.escape(tag)))
        items.append(_status(req, FIRST_ID + count - n, "tagger%d" % (n % 3), content, n,
                             tags=[{"name": tag.lower(),
                                    "url": "%s/tags/%s" % (_base(req), tag.lower())}]))
    return _json(_paged(items, _form(req)))


def notifications(req):
    entry, refused = _user_required(req)
    if refused:
        return refused
    limited = _rate_limited(entry)
    if limited:
        return limited
    p = _form(req)
    user = entry["user"]
    if user.startswith("quiet"):
        return _json([])
    types = p.get("types[]")
    items = []
    base_id = 90000
    for n in range(45):
        content = ('<p><span class="h-card"><a href="%s/@%s" class="u-url mention">@<span>%s'
                   '</span></a></span> メンション %d です</p>' % (_base(req), user, user, n + 1))
        status = _status(req, FIRST_ID + 45 - n, "friend%d" % (n % 4), content, n)
        items.append({"id": str(base_id - 2 * n), "type": "mention",
                      "created_at": status["created_at"], "account": status["account"],
                      "status": status})
        items.append({"id": str(base_id - 2 * n - 1), "type": "favourite",
                      "created_at": status["created_at"], "account": _account(req, "fan"),
                      "status": _status(req, FIRST_ID + 500 + n, user, "<p>自分の投稿</p>", n)})
    if types:
        items = [i for i in items if i["type"] in types]
    return _json(_paged(items, p))


def _length(text):
    import re
    text = re.sub(r"https?://\S+", "x" * 23, text)
    text = re.sub(r"@(\w+)@[\w.-]+\w", r"@\1", text)
    return len(text)


def post_status(req):
    entry, refused = _user_required(req)
    if refused:
        return refused
    if "write" not in entry["scope"] and "write:statuses" not in entry["scope"]:
        return _error(403, "This action is outside the authorized scopes")
    p = _form(req)
    text = p.get("status", "")
    quoted = p.get("quoted_status_id", "")
    if not text.strip():
        return _error(422, "Validation failed: Text can't be blank")
    if _length(text) > MAX_CHARACTERS:
        return _error(422, "Validation failed: Text character limit of %d exceeded"
                      % MAX_CHARACTERS)
    if quoted.startswith("denied"):
        return _error(422, "Validation failed: Quoted post is not allowed")
    user = entry["user"]
    key = req.headers.get("idempotency-key")
    st = _state(req)
    with req.state["lock"]:
        stored = st["keys"].get((user, key)) if key else None
        if stored is None:
            st["serial"] += 1
            sid = str(FIRST_ID * 2 + st["serial"])
            status = _status(req, sid, user, "<p>%s</p>" % html.escape(text).replace("\n", "<br>"))
            status["created_at"] = _iso(time.time())
            if quoted:
                status["quote"] = {"state": "accepted", "quoted_status": {"id": quoted}}
            st["posts"].setdefault(user, []).append(
                {"id": sid, "status": text, "quoted_status_id": quoted or None, "key": key})
            if key:
                st["keys"][(user, key)] = status
            stored = status
        answered = st["answers"].get((user, key), 0)
        st["answers"][(user, key)] = answered + 1
    body = json.dumps(stored, ensure_ascii=False)
    lost = 3 if user.startswith("lostthrice") else 1 if user.startswith("lost") else 0
    if key and answered < lost:
        # The post is made; its answer never arrives whole.
        return Response(200, body, "application/json; charset=utf-8", drop_after=0)
    return _json(body)


# --- trends and pictures --------------------------------------------------------------------

# Shared with the feeds where a server's users talk about the same things; the keyword
# extraction reads them as a source of the user's.
TRENDING_TAGS = ["台風", "紅白歌合戦", "大谷翔平", "初詣", "Mastodon", "今日の一枚", "年末ジャンボ",
                 "ねこ", "FediTips", "藤井聡太", "雪", "おはよう", "kitchen", "音楽", "写真",
                 "nowplaying", "読書", "映画", "ゲーム", "ランニング", "二十一番目", "二十二番目"]
TRENDS_DEFAULT_LIMIT = 10
TRENDS_MAX_LIMIT = 20
DAY = 86400
TRENDS_TODAY = 1704412800  # midnight UTC of the day the history ends


def _trend_tag(base, name, rank):
    history = [{"day": str(TRENDS_TODAY - d * DAY), "uses": str(max(1, 200 - rank * 7 - d * 3)),
                "accounts": str(max(1, 40 - rank - d))} for d in range(7)]
    return {"name": name, "url": base + "/tags/" + urllib.parse.quote(name), "history": history}


def trends_tags(req):
    """Public: no sign-in is needed, but a token that is sent must be one the server issued.
    `limit` defaults to 10 and is at most 20; the most used first."""
    _, refused = _token_checked(req)
    if refused:
        return refused
    try:
        limit = int(req.params().get("limit", TRENDS_DEFAULT_LIMIT))
    except ValueError:
        limit = TRENDS_DEFAULT_LIMIT
    limit = max(1, min(limit, TRENDS_MAX_LIMIT))
    base = "https://" + req.headers.get("host", "mastodon.example")
    body = [_trend_tag(base, name, i) for i, name in enumerate(TRENDING_TAGS[:limit])]
    return _json(body)


def _picture_bytes(ext="png"):
    folder = sys.modules["__main__"].FIXTURES
    with open(folder + "/twitter/avatar." + ext, "rb") as f:
        return f.read()


def avatar(req):
    name = req.path.rsplit("/", 1)[1]
    if name == "slowavatar.png":
        return Response(200, _picture_bytes(), "image/png", delay_ms=600000)
    if name == "bigavatar.png":
        return Response(200, b"", "image/png", stream=2048 << 20)
    ext = name.rsplit(".", 1)[-1]
    if ext not in AVATAR_TYPES:
        return Response(404, "no such picture", "text/plain")
    return Response(200, _picture_bytes(ext), AVATAR_TYPES[ext])


# --- test routes ----------------------------------------------------------------------------

def test_posts(req):
    user = _form(req).get("user", "")
    st = _state(req)
    with req.state["lock"]:
        return _json(list(st["posts"].get(user, [])))


def test_revoke(req):
    user = _form(req).get("user", "")
    st = _state(req)
    with req.state["lock"]:
        n = 0
        for entry in st["tokens"].values():
            if entry["user"] == user:
                entry["revoked"] = True
                n += 1
    return _json({"revoked": n})


def test_code(req):
    user = _form(req).get("user", "")
    st = _state(req)
    with req.state["lock"]:
        return _json({"code": st["last_code"].get(user)})


def register(r):
    for svc in SERVICES:
        register_service(r, svc)


def register_service(r, svc):
    r.add(svc, "POST", "/api/v1/apps", apps)
    r.add(svc, "GET", "/.well-known/oauth-authorization-server", metadata)
    r.add(svc, "GET", "/oauth/authorize", authorize_page)
    r.add(svc, "POST", "/oauth/authorize", authorize_decision)
    r.add(svc, "POST", "/auth/sign_in", sign_in)
    r.add(svc, "GET", "/oauth/authorize/native", native_page)
    r.add(svc, "POST", "/oauth/token", token)
    r.add(svc, "GET", "/api/v1/accounts/verify_credentials", verify_credentials)
    r.add(svc, "GET", "/api/v2/instance", instance_v2)
    r.add(svc, "GET", "/api/v1/instance", instance_v1)
    r.add(svc, "GET", "/api/v2/search", search)
    r.add_prefix(svc, "GET", "/api/v1/timelines/tag/", tag_timeline)
    r.add(svc, "GET", "/api/v1/notifications", notifications)
    r.add(svc, "POST", "/api/v1/statuses", post_status)
    r.add(svc, "GET", "/api/v1/trends/tags", trends_tags)
    r.add_prefix(svc, "GET", "/avatars/", avatar)
    r.add(svc, "GET", "/test/posts", test_posts)
    r.add(svc, "GET", "/test/revoke", test_revoke)
    r.add(svc, "GET", "/test/code", test_code)
