"""The Twitter web site as the browser window drives it: home page with sign-out markers,
the PIN authorisation page, the PIN page, and a few pages for browser tests.

Sessions: a cookie "tw_sess" names a session kept in server state together with the sign-out
form its home page shows ("direct", "menu", "both", or "none" for a page without the markers).
GET /test/signin?form=...[&sid=...] opens one in the browser that calls it (a chosen session id
lets a test find its own requests in the log, as other tests use the site at the same time);
GET /logout ends it.

Test-settable mode (server-wide, so it affects tests running side by side; prefer the
per-request overrides; GET /test/mode?pin=...&form=...):
    pin:  "lower" (default) PIN in <code>, "upper" PIN in <CODE>, "none" no PIN on the page
    form: sign-out form of the session that a successful authorisation opens (default "direct")
A single authorisation can override the PIN variant with "&pin=..." on /oauth/authorize.

Private copies on ports of their own, for tests of whole token flows (whose authorisation
address they cannot choose): "twitter_web_nopin" shows no PIN after authorising unless the
request asks for one, "twitter_web_stall" serves an authorisation page that never completes.
"""
import html
import secrets
import sys
import urllib.parse

Response = sys.modules["__main__"].Response

SERVICES = {"twitter_web": "https", "twitter_web_nopin": "https", "twitter_web_stall": "https"}

PIN = "1234567"
COOKIE = "tw_sess"
FORMS = ("direct", "menu", "both", "none")  # "none": signed in, but no sign-out markers
PINS = ("lower", "upper", "none")


def _state(req):
    s = req.state
    with s["lock"]:
        return s.setdefault("twitter_web", {"sessions": {}, "pin": "lower", "form": "direct"})


def _session(req):
    sid = req.cookies().get(COOKIE)
    return sid, _state(req)["sessions"].get(sid)


def _page(title, body, headers=None):
    text = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body>%s</body></html>" % (html.escape(title), body))
    return Response(200, text, headers=headers)


def _redirect(location, headers=()):
    return Response(302, "", headers=[("Location", location), *headers])


SIGNOUT_DIRECT = ('<form action="/logout" method="get" class="signout-form">'
                  '<a class="js-signout-button" href="/logout?via=direct">Log out</a></form>')
# The menu holds no sign-out link until the toggle is clicked.
SIGNOUT_MENU = ('<div class="dropdown" data-nav="logout">'
                '<a class="dropdown-toggle js-dropdown-toggle" href="#" id="toggle">Account</a>'
                '<ul class="dropdown-menu" id="menu"></ul></div>'
                '<script>document.getElementById("toggle").addEventListener("click", function (e) {'
                ' e.preventDefault(); var m = document.getElementById("menu");'
                ' if (m.children.length) return;'
                ' var a = document.createElement("a"); a.className = "js-signout-button";'
                ' a.href = "/logout?via=menu"; a.textContent = "Log out";'
                ' var li = document.createElement("li"); li.appendChild(a); m.appendChild(li);'
                '});</script>')


def home(req):
    _, sess = _session(req)
    if sess is None:
        return _page("Twitter", '<p id="state">signed-out</p><a href="/login">Sign in</a>')
    parts = ['<p id="state">signed-in</p>']
    # "both": the menu first, so that a click on the first sign-out link is the direct one only
    # when the page really shows it.
    if sess["form"] in ("menu", "both"):
        parts.append(SIGNOUT_MENU)
    if sess["form"] in ("direct", "both"):
        parts.append(SIGNOUT_DIRECT)
    if sess["form"] == "none":
        parts.append('<a class="signout" href="/logout?via=plain">Log out</a>')
    return _page("Twitter", "".join(parts))


def _open_session(req, form, sid=None):
    sid = sid or secrets.token_hex(8)
    st = _state(req)
    with req.state["lock"]:
        st["sessions"][sid] = {"form": form}
    return ("Set-Cookie", "%s=%s; Path=/; Secure; HttpOnly" % (COOKIE, sid))


def logout(req):
    sid, sess = _session(req)
    st = _state(req)
    if sess is not None:
        with req.state["lock"]:
            st["sessions"].pop(sid, None)
    return _redirect("/", [("Set-Cookie", "%s=; Path=/; Max-Age=0; Secure; HttpOnly" % COOKIE)])


def test_signin(req):
    # "&sid=..." names the session, so that a test can tell its own requests by the cookie.
    p = req.params()
    form = p.get("form", "direct")
    sid = p.get("sid", "")
    if form not in FORMS:
        return Response(400, "form must be one of %s" % ", ".join(FORMS), "text/plain")
    if sid and not all(c.isalnum() or c in "-_" for c in sid):
        return Response(400, "sid must be letters, digits, - and _", "text/plain")
    return _redirect("/", [_open_session(req, form, sid or None)])


def test_mode(req):
    p = req.params()
    st = _state(req)
    with req.state["lock"]:
        if p.get("pin") in PINS:
            st["pin"] = p["pin"]
        if p.get("form") in FORMS:
            st["form"] = p["form"]
        return Response(200, "pin=%s form=%s" % (st["pin"], st["form"]), "text/plain")


def authorize_page(req):
    p = req.params()
    token = p.get("oauth_token", "")
    pin_mode = p.get("pin", "")
    if not token:
        return Response(403, "oauth_token missing", "text/plain")
    # Decoys: a text input named like the password, a password input of another name.
    body = ('<form id="oauth_form" action="/oauth/authorize" method="post">'
            '<input type="hidden" name="oauth_token" value="%s">'
            '<input type="hidden" name="pin" value="%s">'
            '<input type="text" name="session[username_or_email]" id="username_or_email">'
            '<input type="text" name="session[password]" id="decoy_text">'
            '<input type="password" name="session[password]" id="password">'
            '<input type="password" name="remember_password" id="decoy_password">'
            '<input type="submit" id="cancel" name="cancel" value="Cancel">'
            '<input type="submit" id="allow" value="Authorize app">'
            '</form>' % (html.escape(token, True), html.escape(pin_mode, True)))
    return _page("Authorize an application", body)


def authorize_submit(req):
    p = req.params()
    st = _state(req)
    user = p.get("session[username_or_email]", "")
    password = p.get("session[password]", "")
    if "cancel" in p:
        return _page("Cancelled", "<p>You have not authorized the application.</p>")
    if not user or not password:
        return _page("Authorize an application", '<p class="error">Sign in first.</p>')
    pin_mode = p.get("pin") or ("none" if req.service == "twitter_web_nopin" else st["pin"])
    headers = [_open_session(req, st["form"])]
    if pin_mode == "none":
        return _page("Redirecting", "<p>You are being redirected back.</p>", headers)
    code = "<CODE>%s</CODE>" % PIN if pin_mode == "upper" else "<code>%s</code>" % PIN
    body = ('<div id="oauth_pin"><p><span id="code-desc">Enter this PIN to complete the '
            'authorization process:</span><kbd aria-labelledby="code-desc">%s</kbd></p></div>'
            % code)
    return _page("PIN", body, headers)


def never(req):
    # Headers and the first bytes arrive; the rest never does.
    return Response(200, "<html><body><p>loading" + " " * 100000, drip=1.0, chunk=10)


def hang(req):
    # Not even the headers arrive.
    return Response(200, "late", "text/plain", delay_ms=600000)


def frames(req):
    # "?slow=MS": frame 2 arrives that much later.
    slow = int(req.params().get("slow", "0") or 0)
    body = ('<p id="top">frames</p>'
            '<iframe id="f1" src="/test/frame?n=1"></iframe>'
            '<iframe id="f2" src="/test/frame?n=2&amp;delay=%d"></iframe>' % slow +
            # After the load, frame 2 goes on to other documents.
            '<script>window.addEventListener("load", function () {'
            ' var n = 0; var t = setInterval(function () {'
            '  document.getElementById("f2").src = "/test/frame?n=" + (3 + n);'
            '  if (++n == 5) clearInterval(t); }, 100); });</script>')
    return _page("Frames", body)


def frame(req):
    p = req.params()
    n = p.get("n", "0")
    resp = _page("Frame " + n, '<p class="frame">frame %s</p><a id="next" href="/test/frame?n=%d">'
                 'next</a>' % (html.escape(n), (int(n) if n.isdigit() else 0) + 1))
    resp.delay_ms = int(p.get("delay", "0") or 0)
    return resp


def classes(req):
    # "?t=..." is passed on to the links, so that a test can tell its own clicks.
    t = urllib.parse.quote(req.params().get("t", ""))
    links = [("btn js-signout-button", "partial-before"), ("js-signout-button ", "trailing-space"),
             ("JS-SIGNOUT-BUTTON", "upper"), ("js-signout-button", "exact"),
             ("js-signout-button", "exact-second")]
    body = "".join('<a class="%s" href="/test/clicked?which=%s&amp;t=%s">%s</a>' % (c, w, t, w)
                   for c, w in links)
    body = ('<div class="js-signout-button"><a href="/test/clicked?which=div&amp;t=%s">d</a></div>'
            % t + body +
            '<a id="dup" href="/test/clicked?which=id-first&amp;t=%s">g</a>'
            '<a id="dup" href="/test/clicked?which=id-second&amp;t=%s">h</a>' % (t, t))
    return _page("Classes", body)


def clicked(req):
    which = req.params().get("which", "")
    return _page("Clicked", '<p id="which">%s</p>' % html.escape(which))


def dialogs(req):
    # Every kind of dialog a page can raise, then a marker; the marker only appears when
    # none of them blocks.
    body = ('<p id="result">pending</p><script>'
            'alert("a"); var c = confirm("c"); var p = prompt("p", "d");'
            'window.open("/test/frame?n=popup");'
            'document.getElementById("result").textContent = "done:" + c + ":" + p;'
            '</script>')
    return _page("Dialogs", body)


def source(req):
    # Text outside ASCII and Shift-JIS, for the source read.
    return _page("Source", '<p id="t">\u30c8\u30ec\u30f3\u30c9 \u2603 &amp; &lt;b&gt;</p>')


def echo_form(req):
    # Shows what a form posted, for checks of filled-in values.
    items = urllib.parse.parse_qsl(req.body.decode("utf-8", "replace"), keep_blank_values=True)
    rows = "".join('<li data-name="%s">%s</li>' % (html.escape(k, True), html.escape(v))
                   for k, v in items)
    return _page("Posted", "<ul id=\"posted\">%s</ul>" % rows)


def register(r):
    for svc in ("twitter_web_nopin", "twitter_web_stall"):
        r.add(svc, "GET", "/", home)
        r.add(svc, "GET", "/logout", logout)
        r.add(svc, "POST", "/logout", logout)
        r.add(svc, "POST", "/oauth/authorize", authorize_submit)
    r.add("twitter_web_nopin", "GET", "/oauth/authorize", authorize_page)
    r.add("twitter_web_stall", "GET", "/oauth/authorize", never)
    svc = "twitter_web"
    r.add(svc, "GET", "/", home)
    r.add(svc, "GET", "/logout", logout)
    r.add(svc, "POST", "/logout", logout)
    r.add(svc, "GET", "/oauth/authorize", authorize_page)
    r.add(svc, "POST", "/oauth/authorize", authorize_submit)
    r.add(svc, "GET", "/test/signin", test_signin)
    r.add(svc, "GET", "/test/mode", test_mode)
    r.add(svc, "GET", "/test/never", never)
    r.add(svc, "GET", "/test/hang", hang)
    r.add(svc, "GET", "/test/frames", frames)
    r.add(svc, "GET", "/test/frame", frame)
    r.add(svc, "GET", "/test/classes", classes)
    r.add(svc, "GET", "/test/clicked", clicked)
    r.add(svc, "GET", "/test/dialogs", dialogs)
    r.add(svc, "GET", "/test/source", source)
    r.add(svc, "POST", "/test/echo", echo_form)
