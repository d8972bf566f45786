"""Small general-purpose routes: chosen status, delay, dropped connection, echo."""
import sys
Response = sys.modules["__main__"].Response

SERVICES = {"generic": "http", "generic_tls": "https", "badtls": "https-rogue",
            "wronghost_tls": "https-wronghost", "expired_tls": "https-expired"}


def status(req):
    code = int(req.path.rsplit("/", 1)[1] or 200)
    # These answers carry no body; one would be read as the start of the next response.
    body = "" if code in (204, 304) or code < 200 else "status %d" % code
    return Response(code, body, "text/plain")


def delay(req):
    ms = int(req.path.rsplit("/", 1)[1] or 0)
    return Response(200, "late", "text/plain", delay_ms=ms)


def drop(req):
    return Response(200, b"x" * 10000, "text/plain", drop_after=100)


def stream(req):
    """/stream/MB: a body of MB mebibytes, sent as it goes (2048 for 2 GiB)."""
    mb = int(req.path.rsplit("/", 1)[1] or 0)
    return Response(200, b"", "application/octet-stream", stream=mb << 20)


def echo(req):
    return Response(200, req.body or req.query, "text/plain")


def register(r):
    for svc in ("generic", "generic_tls", "badtls", "wronghost_tls", "expired_tls"):
        r.add_prefix(svc, "GET", "/status/", status)
        r.add_prefix(svc, "POST", "/status/", status)
        r.add_prefix(svc, "GET", "/delay/", delay)
        r.add_prefix(svc, "POST", "/delay/", delay)
        r.add(svc, "GET", "/drop", drop)
        r.add_prefix(svc, "GET", "/stream/", stream)
        r.add(svc, "GET", "/echo", echo)
        r.add(svc, "POST", "/echo", echo)
