#!/usr/bin/env python3
"""Local stand-in for every outside service the programs talk to.

Each service gets a port of its own on 127.0.0.1, so that a deployment file can name
one host per service ("127.0.0.1:PORT"). Route modules in routes/ declare their
services and handlers; this file only serves them, records every request and makes
the test certificates.

Route module contract (routes/<name>.py):
    SERVICES = {"ranking": "http", "twitter_api": "https", "badtls": "https-rogue"}
    def register(router):
        router.add("ranking", "GET", "/rss/burst_ranking-rss.xml", handler)
        router.add_prefix("generic", "GET", "/status/", handler)   # path starts with
    def handler(req) -> Response     # req: Request below

A handler may return a Response with `delay_ms` (wait before answering),
`drip` (seconds between body chunks), `drop_after` (close after so many body bytes), or
`stream` (a body of that many zero bytes, sent as it goes, never held in memory).

Latency: on every service, a path that starts with "/lag/<ms>" is served as the path after it,
answered <ms> later than it would be; a deploy.ini names a host as "127.0.0.1:PORT/lag/50" to
have every request to it take 50 ms more, as on the internet. The log records the path without
the prefix and the lag as "lag".

Every request is logged as a JSON line in requests.log, with "peer", the client's port, which
tells one connection from another; connections.log has a line for every connection's opening
and closing ({"service", "peer", "event": "open" | "close", "time"}).

Service schemes: "http"; "https" (certificate of the test CA for 127.0.0.1 and localhost);
"https-rogue" (an unknown CA); "https-wronghost" (test CA, but for another host name);
"https-expired" (test CA, expired in 2020). ports.json also names "refused" (nothing listens)
and "blackhole" (accepts connections and never answers).
"""
import base64
import gzip
import hashlib
import http.server
import importlib.util
import json
import os
import re
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import traceback
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
LAG = re.compile(r"^/lag/(\d+)(/.*)?$")
FIXTURES = os.path.join(HERE, "fixtures")


class Request:
    def __init__(self, service, method, path, query, headers, body, state):
        self.service = service
        self.method = method
        self.path = path            # without the query
        self.query = query          # raw query text
        self.headers = headers      # dict, lower-case names
        self.body = body            # bytes
        self.state = state          # dict shared by all requests of this server

    def params(self):
        """Query and (for form posts) body parameters, values decoded."""
        out = dict(urllib.parse.parse_qsl(self.query, keep_blank_values=True))
        if self.body and "form-urlencoded" in self.headers.get("content-type", ""):
            out.update(urllib.parse.parse_qsl(self.body.decode("latin-1"), keep_blank_values=True))
        return out

    def cookies(self):
        out = {}
        for part in self.headers.get("cookie", "").split(";"):
            if "=" in part:
                k, v = part.strip().split("=", 1)
                out[k] = v
        return out


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8",
                 headers=None, delay_ms=0, drip=None, chunk=1, drop_after=None, reason=None,
                 stream=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = list(headers or [])
        if content_type is not None:
            self.headers.insert(0, ("Content-Type", content_type))
        self.delay_ms = delay_ms
        self.drip = drip
        self.chunk = chunk
        self.drop_after = drop_after
        self.reason = reason
        self.stream = stream


def fixture(name, mode="rb"):
    with open(os.path.join(FIXTURES, name), mode) as f:
        return f.read()


class Router:
    def __init__(self):
        self.services = {}      # name -> scheme
        self.exact = {}         # (service, method, path) -> handler
        self.prefix = []        # (service, method, prefix, handler)

    def add(self, service, method, path, handler):
        self.exact[(service, method, path)] = handler

    def add_prefix(self, service, method, prefix, handler):
        self.prefix.append((service, method, prefix, handler))

    def find(self, service, method, path):
        h = self.exact.get((service, method, path))
        if h:
            return h
        best = None
        for s, m, p, h in self.prefix:
            if s == service and m == method and path.startswith(p):
                if best is None or len(p) > len(best[0]):
                    best = (p, h)
        return best[1] if best else None


def load_routes(router):
    folder = os.path.join(HERE, "routes")
    for fn in sorted(os.listdir(folder)):
        if not fn.endswith(".py") or fn.startswith("_"):
            continue
        mspec = importlib.util.spec_from_file_location("routes_" + fn[:-3], os.path.join(folder, fn))
        mod = importlib.util.module_from_spec(mspec)
        sys.modules[mspec.name] = mod
        mspec.loader.exec_module(mod)
        router.services.update(getattr(mod, "SERVICES", {}))
        mod.register(router)


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, entry):
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def validated(req, resp):
    """What a feed server adds: an ETag on every whole 200 answer to a GET (the digest of its
    body), a 304 without a body when the request's If-None-Match (or, for an answer with a
    Last-Modified, its If-Modified-Since) says the client has it, and gzip for XML answers to a
    client that accepts it."""
    if req.method != "GET" or resp.status != 200 or resp.stream is not None or resp.drip \
            or resp.drop_after is not None:
        return resp
    names = {k.lower(): v for k, v in resp.headers}
    etag = names.get("etag")
    if etag is None:
        etag = '"%s"' % hashlib.sha1(resp.body).hexdigest()[:20]
        resp.headers.append(("ETag", etag))
    match = req.headers.get("if-none-match")
    since = req.headers.get("if-modified-since")
    if (match is not None and etag in [t.strip() for t in match.split(",")]) or \
            (match is None and since is not None and since == names.get("last-modified")):
        kept = [(k, v) for k, v in resp.headers if k.lower() in ("etag", "last-modified")]
        return Response(304, b"", None, headers=kept, delay_ms=resp.delay_ms)
    ctype = names.get("content-type", "")
    if "xml" in ctype and "gzip" in req.headers.get("accept-encoding", "") and resp.body:
        resp.body = gzip.compress(resp.body, mtime=0)
        resp.headers.append(("Content-Encoding", "gzip"))
    return resp


def make_handler(service, router, log, connections, state):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "StandIn/1.0"
        # Small answers go out at once instead of waiting for the client's delayed ACK.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            pass

        def setup(self):
            super().setup()
            connections.write({"service": service, "peer": self.client_address[1],
                               "event": "open", "time": time.time()})

        def finish(self):
            try:
                super().finish()
            finally:
                connections.write({"service": service, "peer": self.client_address[1],
                                   "event": "close", "time": time.time()})

        def handle_any(self):
            parsed = urllib.parse.urlsplit(self.path)
            lag = 0
            lagged = LAG.match(parsed.path)
            if lagged:
                lag = int(lagged.group(1))
                parsed = parsed._replace(path=lagged.group(2) or "/")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            headers = {k.lower(): v for k, v in self.headers.items()}
            req = Request(service, self.command, parsed.path, parsed.query, headers, body, state)
            # "peer": the client's port, which tells one connection from another.
            log.write({"time": time.time(), "service": service, "method": self.command,
                       "path": parsed.path, "query": parsed.query, "headers": headers,
                       "body": body.decode("latin-1"), "peer": self.client_address[1],
                       "lag": lag})
            handler = router.find(service, self.command, parsed.path)
            try:
                resp = handler(req) if handler else Response(404, "not found", "text/plain")
            except Exception:
                traceback.print_exc()
                resp = Response(500, "stand-in error", "text/plain")
            resp.delay_ms += lag
            self.send(validated(req, resp))

        def send(self, resp):
            if resp.delay_ms:
                time.sleep(resp.delay_ms / 1000.0)
            try:
                self.send_response(resp.status, resp.reason)
                for k, v in resp.headers:
                    self.send_header(k, v)
                length = resp.stream if resp.stream is not None else len(resp.body)
                self.send_header("Content-Length", str(length))
                self.end_headers()
                if resp.stream is not None:
                    block = bytes(1 << 16)
                    left = resp.stream
                    while left > 0:
                        n = min(left, len(block))
                        self.wfile.write(block[:n])
                        left -= n
                    return
                body = resp.body
                if resp.drop_after is not None:
                    self.wfile.write(body[:resp.drop_after])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                if resp.drip:
                    for i in range(0, len(body), resp.chunk):
                        self.wfile.write(body[i:i + resp.chunk])
                        self.wfile.flush()
                        time.sleep(resp.drip)
                else:
                    self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

        do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = handle_any

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_certs(folder):
    """Test CA plus a server certificate for 127.0.0.1 and localhost; a second,
    unknown CA signs the certificate of the 'rogue' services."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ext = os.path.join(folder, "san.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    for prefix in ("", "rogue-"):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-keyout", prefix + "ca.key", "-out", prefix + "ca.pem",
            "-subj", "/CN=Stand-in " + (prefix or "test-") + "CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", prefix + "server.key",
            "-out", prefix + "server.csr", "-subj", "/CN=127.0.0.1")
        run("x509", "-req", "-in", prefix + "server.csr", "-CA", prefix + "ca.pem",
            "-CAkey", prefix + "ca.key", "-CAcreateserial", "-days", "30",
            "-extfile", ext, "-out", prefix + "server.pem")
    # Signed by the test CA, but for a host nobody connects to.
    wrong = os.path.join(folder, "wronghost.ext")
    with open(wrong, "w") as f:
        f.write("subjectAltName=DNS:wrong-host.example\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "wronghost-server.key",
        "-out", "wronghost-server.csr", "-subj", "/CN=wrong-host.example")
    run("x509", "-req", "-in", "wronghost-server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "30", "-extfile", wrong, "-out", "wronghost-server.pem")
    # Signed by the test CA for the right host, valid only in January 2020 (dates set with
    # "openssl ca", which takes them explicitly).
    with open(os.path.join(folder, "expired-ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca = test\n[test]\ndatabase = expired-index.txt\n"
                "new_certs_dir = .\nserial = expired-serial\ndefault_md = sha256\n"
                "policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n")
    open(os.path.join(folder, "expired-index.txt"), "w").close()
    with open(os.path.join(folder, "expired-serial"), "w") as f:
        f.write("1000\n")
    run("ca", "-batch", "-config", "expired-ca.cnf", "-startdate", "20200101000000Z",
        "-enddate", "20200201000000Z", "-in", "server.csr", "-cert", "ca.pem",
        "-keyfile", "ca.key", "-extfile", ext, "-notext", "-out", "expired-server.pem")


def main():
    run_dir = os.path.abspath(sys.argv[1])
    os.makedirs(run_dir, exist_ok=True)
    make_certs(run_dir)
    router = Router()
    load_routes(router)
    log = Log(os.path.join(run_dir, "requests.log"))
    open(log.path, "w").close()
    connections = Log(os.path.join(run_dir, "connections.log"))
    open(connections.path, "w").close()
    state = {"run_dir": run_dir, "lock": threading.Lock()}
    contexts = {}
    for kind, cert, key in (("https", "server.pem", "server.key"),
                            ("https-rogue", "rogue-server.pem", "rogue-server.key"),
                            ("https-wronghost", "wronghost-server.pem", "wronghost-server.key"),
                            ("https-expired", "expired-server.pem", "server.key")):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(run_dir, cert), os.path.join(run_dir, key))
        contexts[kind] = ctx
    ports = {}
    for name, scheme in sorted(router.services.items()):
        srv = Server(("127.0.0.1", 0), make_handler(name, router, log, connections, state))
        if scheme in contexts:
            srv.socket = contexts[scheme].wrap_socket(srv.socket, server_side=True)
        port = srv.server_address[1]
        real = "https" if scheme.startswith("https") else "http"
        ports[name] = {"scheme": real, "port": port, "host": "127.0.0.1:%d" % port,
                       "base": "%s://127.0.0.1:%d" % (real, port)}
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    # A port nobody listens on, for "connection refused". The socket stays bound (without
    # listening) for the server's life, so no other process on the machine is given the port.
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    ports["refused"] = {"scheme": "http", "port": s.getsockname()[1],
                        "host": "127.0.0.1:%d" % s.getsockname()[1],
                        "base": "http://127.0.0.1:%d" % s.getsockname()[1]}
    # A port that takes connections (the kernel completes them) and never answers.
    blackhole = socket.socket()
    blackhole.bind(("127.0.0.1", 0))
    blackhole.listen(128)
    port = blackhole.getsockname()[1]
    ports["blackhole"] = {"scheme": "http", "port": port, "host": "127.0.0.1:%d" % port,
                          "base": "http://127.0.0.1:%d" % port}
    tmp = os.path.join(run_dir, "ports.json.tmp")
    with open(tmp, "w") as f:
        json.dump({"services": ports, "ca_file": os.path.join(run_dir, "ca.pem"),
                   "log": log.path, "connections": connections.path, "fixtures": FIXTURES},
                  f, indent=1)
    os.replace(tmp, os.path.join(run_dir, "ports.json"))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
