/*
 * Prepares the strings of an OAuth sign-in and sends nothing itself. The typed address becomes a
 * base, and authorize_url appends its path and query to that base. One Pkce value has to serve a
 * whole sign-in: its challenge goes into the authorisation address and its verifier into the token
 * form, where the server can match the two. The redirect and the scopes come from the same
 * constants in all three requests, so they agree. No state is kept between calls.
 */
#include "ripplecast/mastodon/oauth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/percent.h"

namespace ripplecast::mastodon {

namespace {

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes reports success by 1 alone. Throwing on anything else keeps the zero-filled string
  // from being used as a secret.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("OpenSSL: no random bytes");
  return out;
}

// Takes one blank off one end per turn until none is left, so ASCII blanks and ideographic spaces
// may be mixed in any order.
std::string_view trim(std::string_view s) {
  // Blanks and the ideographic space (U+3000) a Japanese input method may leave.
  for (;;) {
    if (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) {
      s.remove_prefix(1);
    } else if (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) {
      s.remove_suffix(1);
    } else if (s.substr(0, 3) == "\xE3\x80\x80") {
      s.remove_prefix(3);
    } else if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE3\x80\x80") {
      s.remove_suffix(3);
    } else {
      return s;
    }
  }
}

bool host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  // Runs one step past the end, so that the last label is checked as if a dot followed it. In
  // "mstdn.jp" the dot is at i = 5 with label = 5, and the first and last characters of the label
  // are host[0] and host[4].
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      // Tested before the next line, whose i - 1 would wrap for a leading dot. Two dots in a row
      // and a dot at the end are refused here too.
      if (label == 0 || label > 63) return false;
      if (host[i - 1] == '-' || host[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const char c = host[i];
    if (!common::is_ascii_alnum(c) && c != '-') return false;
    ++label;
  }
  return true;
}

}  // namespace

std::optional<std::string> server_base(std::string_view typed, std::string& why) {
  std::string_view s = trim(typed);
  if (s.empty()) {
    why = "サーバーのアドレスを入力してください.";
    return std::nullopt;
  }
  const size_t scheme_end = s.find("://");
  if (scheme_end != std::string_view::npos) {
    if (!common::ascii_iequal(s.substr(0, scheme_end), "https")) {
      why = "サーバーのアドレスは https のものだけを使えます.";
      return std::nullopt;
    }
    s.remove_prefix(scheme_end + 3);
  }
  const size_t authority_end = s.find_first_of("/?#");
  std::string_view authority = s.substr(0, authority_end);
  const std::string_view rest =
      authority_end == std::string_view::npos ? std::string_view() : s.substr(authority_end);
  if (!rest.empty() && rest != "/") {
    why = "サーバーのアドレスにはパスや「?」以降を付けないでください.";
    return std::nullopt;
  }
  // Comes before the host check, which would refuse these names as well but with a less helpful
  // reason.
  for (unsigned char c : authority) {
    if (c >= 0x80) {
      why = "日本語などを含むドメイン名は「xn--」で始まる形で入力してください.";
      return std::nullopt;
    }
  }
  std::string_view host = authority;
  std::string_view port;
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  bool port_ok = port.size() <= 5;
  unsigned long number = 0;
  for (char c : port) {
    port_ok = port_ok && c >= '0' && c <= '9';
    // Also runs for characters that are not digits and for overlong ports. The unsigned arithmetic
    // may wrap there, but port_ok is already false and nothing sets it back to true.
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!port.empty() && (number == 0 || number > 65535)) port_ok = false;
  // The last condition refuses a colon with no port after it ("host:"), which the port checks
  // above accept because an empty port is fine without a colon.
  if (authority.find('@') != std::string_view::npos || !host_name(host) || !port_ok ||
      (authority.find(':') != std::string_view::npos && port.empty())) {
    why = "サーバーのアドレスを読み取れません.";
    return std::nullopt;
  }
  std::string base = "https://" + common::ascii_lower(host);
  // The port stays as typed, so "host:443" and "host" give different bases.
  if (!port.empty()) base += ":" + std::string(port);
  return base;
}

std::string server_host(std::string_view base) {
  const size_t at = base.find("://");
  return std::string(at == std::string_view::npos ? base : base.substr(at + 3));
}

std::string base64url(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, and a terminating zero.
  // For 32 bytes that is 44 + 1; without the one '=' of padding, 43 characters remain.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  std::string text(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// Hashes the characters of the verifier, not the random bytes behind it, and encodes the raw
// digest rather than its hexadecimal form.
std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("OpenSSL: SHA-256 failed");
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Pkce make_pkce() {
  Pkce p;
  p.verifier = base64url(random_bytes(32));
  p.challenge = pkce_challenge(p.verifier);
  return p;
}

std::string idempotency_key() {
  std::string b = random_bytes(16);
  // Sets the version and variant bits of the UUID: a byte 6 of 0xFF becomes 0x4F, and a byte 8 of
  // 0xFF becomes 0xBF. The other 122 bits stay random.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string out;
  char hex[3];
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Without the cast a negative char would be widened to eight digits, and the buffer would keep
    // only the leading "ff".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(b[i]));
    out += hex;
  }
  return out;
}

std::string authorize_url(const std::string& base, const std::string& client_id,
                          const std::optional<Pkce>& pkce) {
  std::string url =
      base + "/oauth/authorize?response_type=code&client_id=" + common::percent_encode(client_id) +
      "&redirect_uri=" + common::percent_encode(kOutOfBand) +
      "&scope=" + common::percent_encode(kScopes);
  // Needs no percent encoding, since the base64url alphabet has no character that is special in a
  // query.
  if (pkce) url += "&code_challenge=" + pkce->challenge + "&code_challenge_method=S256";
  return url;
}

std::string registration_form(const std::string& client_name, const std::string& website) {
  std::string form = "client_name=" + common::percent_encode(client_name) +
                     "&redirect_uris=" + common::percent_encode(kOutOfBand) +
                     "&scopes=" + common::percent_encode(kScopes);
  if (!website.empty()) form += "&website=" + common::percent_encode(website);
  return form;
}

std::string token_form(const std::string& client_id, const std::string& client_secret,
                       const std::string& code, const std::optional<Pkce>& pkce) {
  std::string form = "grant_type=authorization_code&code=" + common::percent_encode(code) +
                     "&client_id=" + common::percent_encode(client_id) +
                     "&client_secret=" + common::percent_encode(client_secret) +
                     "&redirect_uri=" + common::percent_encode(kOutOfBand) +
                     "&scope=" + common::percent_encode(kScopes);
  if (pkce) form += "&code_verifier=" + common::percent_encode(pkce->verifier);
  return form;
}

// Refusing control characters also keeps line breaks out of the headers the value is put into.
bool plain_credential(std::string_view value) {
  if (value.empty() || value.size() > 1024) return false;
  for (unsigned char c : value)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace ripplecast::mastodon
