"""The maker servers (usage log, update list) and the two affiliate networks.

The update list's first line comes from the address, so that tests running side by side never
share it: a maker_base_url of "http://HOST/uplist/408" makes GET /uplist/408/up/uplist.html
answer "408" (the part is percent-decoded; "-" gives an empty list, "404" under /status/ a
404). Without the prefix, /up/uplist.html answers the per-service value that
POST /control/uplist sets (default: the program's own version, so nothing is offered).
"""
import sys
import urllib.parse
Response = sys.modules["__main__"].Response

# The "_probe" copies answer the same on ports of their own, for tests that count requests
# while window tests run alongside.
SERVICES = {"maker_ripplecast": "http", "maker_heatlist": "http",
            "maker_ripplecast_probe": "http", "maker_heatlist_probe": "http",
            "infotop": "http", "infocart": "http"}
DEFAULT_LIST = {"maker_ripplecast": "407", "maker_heatlist": "100",
                "maker_ripplecast_probe": "407", "maker_heatlist_probe": "100"}


def _list_body(first_line):
    return first_line + "\r\n<!-- further lines are not read -->\r\n"


def uplist(req):
    with req.state["lock"]:
        first = req.state.get("uplist:" + req.service, DEFAULT_LIST[req.service])
    return Response(200, _list_body(first), "text/html; charset=shift_jis")


def set_uplist(req):
    with req.state["lock"]:
        req.state["uplist:" + req.service] = req.body.decode("latin-1")
    return Response(200, "ok", "text/plain")


def uselog(req):
    return Response(200, "ok", "text/html")


def prefixed(req):
    # /uplist/<first line>/up/uplist.html or /uplist/<first line>/hozon/uselog.php
    parts = req.path.split("/", 3)
    if len(parts) < 4:
        return Response(404, "not found", "text/plain")
    first, rest = urllib.parse.unquote(parts[2]), "/" + parts[3]
    if rest == "/hozon/uselog.php":
        return uselog(req)
    if rest == "/up/uplist.html":
        if first == "-":
            return Response(200, b"", "text/html")
        if first == "404":
            return Response(404, "not found", "text/html")
        return Response(200, _list_body(first), "text/html; charset=shift_jis")
    return Response(404, "not found", "text/plain")


def anything(req):
    return Response(200, "<html><body>affiliate</body></html>", "text/html")


def register(r):
    for svc in DEFAULT_LIST:
        r.add(svc, "GET", "/hozon/uselog.php", uselog)
        r.add(svc, "GET", "/up/uplist.html", uplist)
        r.add(svc, "POST", "/control/uplist", set_uplist)
        r.add_prefix(svc, "GET", "/uplist/", prefixed)
    for svc in ("infotop", "infocart"):
        for method in ("GET", "POST", "HEAD"):
            r.add_prefix(svc, method, "/", anything)
