#pragma once
// OAuth 1.0a HMAC-SHA1 signing of Twitter calls. The OAuth parameters travel in the query of a
// GET or in the form body of a POST, never in an Authorization header.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "common/deploy.h"
#include "net/http_client.h"

namespace ripplecast {

// `HttpRequest` method values: 2 is POST, every other value GET.
inline constexpr int kMethodGet = 1;
inline constexpr int kMethodPost = 2;
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// Application credentials issued by Twitter; never shown or logged.
struct OAuthConsumer {
  std::string key;
  std::string secret;
};
// [oauth] consumer_key and consumer_secret of deploy.ini.
OAuthConsumer consumer_from(const common::DeploySettings& deploy);

// RFC 2104 HMAC over SHA-1: 20 raw bytes. Throws std::runtime_error when libcrypto cannot
// compute it (no provider of SHA-1), rather than sign with nothing.
std::string hmac_sha1(std::string_view key, std::string_view message);
// RFC 4648 Base64, standard alphabet with "=" padding, no line breaks (OpenSSL's).
std::string base64(std::string_view bytes);
// RFC 3986 percent-encoding: A-Z a-z 0-9 - . _ ~ kept, every other byte "%XX".
std::string rfc3986_encode(std::string_view bytes);
// Splits at "&", sorts the whole items ASCII case-insensitively, joins with "&".
std::string sort_param(const std::string& params);
// The request's own query in the form the signature needs: the characters the form encoder
// keeps are escaped, "+" becomes "%20" and "%7E" goes back to "~".
std::string normalize_query(const std::string& query);

// Seconds field (0-59) of the current local time.
int local_seconds();

// The process-wide generator the nonces come from. Seams for tests: the seed and the clock's
// seconds field.
class NonceGenerator {
 public:
  using SecondsFn = std::function<int()>;
  explicit NonceGenerator(uint32_t seed = 5489u, SecondsFn seconds = local_seconds);
  void seed(uint32_t seed);
  // Draws and discards n numbers (start-up stirring).
  void discard(int n);
  // 30 characters from 0-9 a-z; before each character the generator is advanced by s draws,
  // s being the seconds field of the local time.
  std::string make_nonce();

 private:
  std::mt19937 engine_;
  SecondsFn seconds_;
};

NonceGenerator& nonce_generator();
// Start-up: seed the process-wide generator from the clock, then discard as many draws as the
// seconds field of the local time.
void seed_nonce_generator();
// A fresh nonce from the process-wide generator.
std::string make_nonce();
// Decimal seconds since 1970 UTC.
std::string oauth_timestamp();

// One signed exchange, before it is sent.
struct SignedRequest {
  bool post = false;
  std::string base_url;     // the URL without its query
  std::string parameters;   // sorted, signature included: the query of a GET or the POST body
  std::string base_string;  // signature base string
  std::string signature;    // Base64
  // Where it goes: base URL + "?" + parameters for a GET, the base URL for a POST.
  std::string address() const;
};

// Signs `url` (base URL, optionally "?" and the request's parameters, values already
// form-encoded) for the given token.
SignedRequest sign_request(const std::string& url, const std::string& token, int method,
                           const std::string& token_secret, const OAuthConsumer& consumer,
                           const std::string& nonce, const std::string& timestamp);

class Signer {
 public:
  using NonceFn = std::function<std::string()>;
  using TimestampFn = std::function<std::string()>;
  explicit Signer(OAuthConsumer consumer, NonceFn nonce = make_nonce,
                  TimestampFn timestamp = oauth_timestamp);

  // Signs and sends one exchange through `client`; gives the response body. A failure of the
  // exchange (net::HttpError) reaches the caller unchanged. POST leaves the client's request
  // content type set to the form type.
  std::string HttpRequest(const std::string& url, const std::string& token, int method,
                          net::HttpClient& client, const std::string& token_secret);

  SignedRequest sign(const std::string& url, const std::string& token, int method,
                     const std::string& token_secret);
  const OAuthConsumer& consumer() const { return consumer_; }
  std::string nonce() { return nonce_(); }
  std::string timestamp() { return timestamp_(); }

 private:
  OAuthConsumer consumer_;
  NonceFn nonce_;
  TimestampFn timestamp_;
};

}  // namespace ripplecast
