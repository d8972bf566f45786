#pragma once
// The pieces of the authorisation that need no network: the server's address as the user types
// it, PKCE (RFC 7636, S256), the authorisation address, the form bodies of the registration and
// the token exchange, and the Idempotency-Key of a post. Randomness and SHA-256 come from
// OpenSSL's libcrypto.
#include <optional>
#include <string>
#include <string_view>

namespace ripplecast::mastodon {

// The out-of-band redirect: the server shows the code on a page of its own.
inline constexpr const char* kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";
inline constexpr const char* kScopes = "read write";
// The page the server shows the code on, after the user allowed the program.
inline constexpr const char* kCodePagePath = "/oauth/authorize/native";

// "https://host[:port]" (host in lower case, no path) from what the user typed: a bare host gets
// "https://"; any other scheme, a user name, a path, a query or a host with characters a host
// name cannot hold is refused with the reason (UTF-8 Japanese) in `why`.
std::optional<std::string> server_base(std::string_view typed, std::string& why);
// The host (and port) of a base address: "mstdn.jp", "127.0.0.1:8443".
std::string server_host(std::string_view base);

struct Pkce {
  std::string verifier;   // 43 characters of the base64url alphabet (32 random bytes)
  std::string challenge;  // base64url of SHA-256 of the verifier, without padding
};
// Throws std::runtime_error when libcrypto cannot give random bytes.
Pkce make_pkce();
// base64url without padding (RFC 4648, section 5) of bytes, through OpenSSL's encoder.
std::string base64url(std::string_view bytes);
// The challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);
// A fresh key for one post: a random UUID (version 4).
std::string idempotency_key();

// GET /oauth/authorize of the server for the code shown on its own page.
std::string authorize_url(const std::string& base, const std::string& client_id,
                          const std::optional<Pkce>& pkce);
// POST /api/v1/apps.
std::string registration_form(const std::string& client_name, const std::string& website);
// POST /oauth/token with the code.
std::string token_form(const std::string& client_id, const std::string& client_secret,
                       const std::string& code, const std::optional<Pkce>& pkce);

// What an access token, a client id or secret, or a code may be: printable ASCII without
// blanks, at most 1024 characters (it goes into headers and config.ini).
bool plain_credential(std::string_view value);

}  // namespace ripplecast::mastodon
