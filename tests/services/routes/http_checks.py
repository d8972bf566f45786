"""Routes for checking the HTTP client itself: redirects, cookies, slow and large bodies,
header echo, binary bodies. Served on the generic services of basic.py."""
import json
import sys
import urllib.parse

Response = sys.modules["__main__"].Response

SERVICES = {}  # generic and generic_tls come from basic.py

_BIG = {}


def _last_number(req):
    return int(req.path.rstrip("/").rsplit("/", 1)[1] or 0)


def redirect_chain(req):
    """/redirect/N: N redirects (302, relative Location) before a 200."""
    n = _last_number(req)
    if n <= 0:
        return Response(200, "arrived", "text/plain", headers=[("X-Final", "yes")])
    return Response(302, "moved", "text/plain",
                    headers=[("Location", "/redirect/%d" % (n - 1)), ("X-Hop", str(n))])


def redirect_loop(req):
    return Response(302, "again", "text/plain", headers=[("Location", "/redirect-loop")])


def redirect_to(req):
    """/redirect-to?to=URL: one redirect to any address, other schemes included."""
    target = req.params().get("to", "/status/200")
    return Response(302, "moved", "text/plain", headers=[("Location", target)])


def cookie_set(req):
    """/cookie/set?name=N&value=V[&path=P]: sets one cookie."""
    p = req.params()
    cookie = "%s=%s" % (p.get("name", "c"), p.get("value", "1"))
    cookie += "; Path=%s" % p.get("path", "/")
    return Response(200, "set", "text/plain", headers=[("Set-Cookie", cookie)])


def cookie_set_redirect(req):
    """/cookie/set-redirect?name=N&value=V: sets a cookie on a redirect to the cookie echo."""
    p = req.params()
    cookie = "%s=%s; Path=/" % (p.get("name", "c"), p.get("value", "1"))
    return Response(302, "moved", "text/plain",
                    headers=[("Set-Cookie", cookie), ("Location", "/cookie/echo")])


def cookie_echo(req):
    """Any path under /cookie/ not named above: the Cookie header of the request."""
    return Response(200, req.headers.get("cookie", ""), "text/plain")


def drip(req):
    """/drip?n=BYTES&ms=GAP[&chunk=C]: the body C bytes (default 1) at a time with GAP ms
    between chunks."""
    p = req.params()
    n = int(p.get("n", "10"))
    gap = int(p.get("ms", "100"))
    chunk = max(1, int(p.get("chunk", "1")))
    return Response(200, b"d" * n, "text/plain", drip=gap / 1000.0, chunk=chunk)


def big(req):
    """/big/MB: a body of MB mebibytes."""
    mb = _last_number(req)
    if mb not in _BIG:
        _BIG[mb] = b"b" * (mb << 20)
    return Response(200, _BIG[mb], "application/octet-stream")


def sized(req):
    """/bytes/N: N bytes cycling through every byte value (NUL, CR and LF included)."""
    n = _last_number(req)
    return Response(200, bytes(i % 256 for i in range(n)), "image/png")


def headers(req):
    """Echo of the request as JSON: method, headers (lower-case names), body; the response
    carries two headers of its own."""
    body = json.dumps({"method": req.method, "headers": req.headers,
                       "body": req.body.decode("latin-1"), "query": req.query})
    return Response(200, body, "application/json",
                    headers=[("X-Echo", "one"), ("X-Echo-Two", "two words")])


def register(r):
    for svc in ("generic", "generic_tls"):
        r.add_prefix(svc, "GET", "/redirect/", redirect_chain)
        r.add(svc, "GET", "/redirect-loop", redirect_loop)
        r.add(svc, "GET", "/redirect-to", redirect_to)
        r.add(svc, "POST", "/redirect-to", redirect_to)
        r.add(svc, "GET", "/cookie/set", cookie_set)
        r.add(svc, "GET", "/cookie/set-redirect", cookie_set_redirect)
        r.add_prefix(svc, "GET", "/cookie/", cookie_echo)
        r.add(svc, "GET", "/drip", drip)
        r.add_prefix(svc, "GET", "/big/", big)
        r.add_prefix(svc, "GET", "/bytes/", sized)
        r.add(svc, "GET", "/headers", headers)
        r.add(svc, "POST", "/headers", headers)
