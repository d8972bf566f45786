"""OAuth 1.0a HMAC-SHA1 signature check as RFC 5849 section 3.4 describes it, written from the
RFC for the stand-in services (it shares nothing with the program's signer).

Parameters come from the query and, for form posts, from the body (section 3.4.1.3.1); the
Authorization header is not used by the program and is not read here.
"""
import base64
import hashlib
import hmac
import urllib.parse


def _decode(text):
    # application/x-www-form-urlencoded: "+" is a space, then percent-decoding, as bytes.
    return urllib.parse.unquote_to_bytes(text.replace("+", " "))


def _encode(data):
    # Section 3.6: unreserved characters stay, every other byte is %XX with upper-case hex.
    if isinstance(data, str):
        data = data.encode("utf-8")
    return "".join(chr(b) if (chr(b).isascii() and (chr(b).isalnum() or chr(b) in "-._~"))
                   else "%%%02X" % b for b in data)


def _pairs(text):
    out = []
    if not text:
        return out
    for item in text.split("&"):
        if not item:
            continue
        name, _, value = item.partition("=")
        out.append((_decode(name), _decode(value)))
    return out


def request_parameters(req):
    """Every (name, value) pair as bytes: query first, then a form body."""
    pairs = _pairs(req.query)
    if req.body and "application/x-www-form-urlencoded" in req.headers.get("content-type", ""):
        pairs += _pairs(req.body.decode("latin-1"))
    return pairs


def base_string_uri(req, scheme="https"):
    # Section 3.4.1.2: scheme and host in lower case, the port only when it is not the default.
    host = req.headers.get("host", "").lower()
    if scheme == "https" and host.endswith(":443"):
        host = host[:-4]
    if scheme == "http" and host.endswith(":80"):
        host = host[:-3]
    return "%s://%s%s" % (scheme, host, req.path)


def base_string(req, pairs, scheme="https"):
    # Section 3.4.1.3.2: encode names and values, sort by name then value, join.
    encoded = sorted((_encode(n), _encode(v)) for n, v in pairs if n != b"oauth_signature")
    normalized = "&".join("%s=%s" % nv for nv in encoded)
    return "&".join([req.method.upper(), _encode(base_string_uri(req, scheme)),
                     _encode(normalized)])


def signature(base, consumer_secret, token_secret):
    # Section 3.4.2: key = encoded consumer secret "&" encoded token secret.
    key = (_encode(consumer_secret) + "&" + _encode(token_secret)).encode("ascii")
    digest = hmac.new(key, base.encode("ascii"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


class Result:
    def __init__(self, ok, reason, params):
        self.ok = ok
        self.reason = reason
        self.params = params  # name -> value (str, UTF-8 decoded) of the request

    def __bool__(self):
        return self.ok


def check(req, consumer_key, consumer_secret, token_secrets, scheme="https"):
    """Checks the request's signature. token_secrets maps token -> secret; the token "" stands
    for a request without oauth_token (the request-token step)."""
    pairs = request_parameters(req)
    params = {}
    for n, v in pairs:
        params[n.decode("utf-8", "replace")] = v.decode("utf-8", "replace")
    names = [n for n, _ in pairs]
    for required in (b"oauth_consumer_key", b"oauth_nonce", b"oauth_signature",
                     b"oauth_signature_method", b"oauth_timestamp"):
        if names.count(required) != 1:
            return Result(False, "%s missing or repeated" % required.decode(), params)
    if params["oauth_consumer_key"] != consumer_key:
        return Result(False, "unknown consumer key", params)
    if params["oauth_signature_method"] != "HMAC-SHA1":
        return Result(False, "signature method", params)
    if "oauth_version" in params and params["oauth_version"] != "1.0":
        return Result(False, "version", params)
    token = params.get("oauth_token", "")
    if token not in token_secrets:
        return Result(False, "unknown token", params)
    expected = signature(base_string(req, pairs, scheme), consumer_secret, token_secrets[token])
    if not hmac.compare_digest(expected, params["oauth_signature"]):
        return Result(False, "signature mismatch", params)
    return Result(True, "", params)
