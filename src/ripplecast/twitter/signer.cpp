#include "ripplecast/twitter/signer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "common/ascii.h"
#include "common/clock.h"
#include "common/percent.h"
#include "common/text.h"

namespace ripplecast {

namespace {

// OpenSSL's reason for the last failure of this thread.
std::string openssl_error() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

}  // namespace

OAuthConsumer consumer_from(const common::DeploySettings& deploy) {
  return {deploy.consumer_key, deploy.consumer_secret};
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  const auto* k = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  const auto* m =
      message.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(message.data());
  // Without a signature the request would go out unsigned.
  if (!HMAC(EVP_sha1(), k, static_cast<int>(key.size()), m, message.size(), out, &len))
    throw std::runtime_error("HMAC-SHA1 failed: " + openssl_error());
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string rfc3986_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // Unsigned, so that the shift of a byte above 0x7F gives a digit from 0 to 15 and not a
    // negative number.
    const auto c = static_cast<unsigned char>(ch);
    if (common::is_ascii_alnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += common::hex_digit(c >> 4);
      out += common::hex_digit(c & 15);
    }
  }
  return out;
}

namespace {

using common::ascii_lower;

bool less_ignoring_case(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
  });
}

}  // namespace

std::string sort_param(const std::string& params) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    size_t amp = params.find('&', start);
    // With no further "&" the length is npos, which takes the rest. Empty input gives one empty
    // item and so an empty result.
    items.push_back(params.substr(start, amp == std::string::npos ? amp : amp - start));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  // Stable, so items that differ only in letter case keep the order they came in.
  std::stable_sort(items.begin(), items.end(), less_ignoring_case);
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += '&';
    out += items[i];
  }
  return out;
}

std::string normalize_query(const std::string& query) {
  static const char* const kSteps[][2] = {{"(", "%28"}, {")", "%29"}, {"*", "%2A"},
                                          {"!", "%21"}, {"$", "%24"}, {"@", "%40"},
                                          {"'", "%27"}, {",", "%2C"}, {"+", "%20"}};
  std::string q = query;
  // No replacement text contains a character that a later step looks for, so nothing is escaped
  // twice. A "+" is read as an encoded space; a literal plus has to arrive as "%2B".
  for (const auto& step : kSteps) q = common::replace_all(q, step[0], step[1]);
  // The form encoder writes "~" as "%7E"; RFC 3986 keeps it as it is, so the signature base
  // string and the request carry the tilde itself.
  return common::replace_all(q, "%7E", "~");
}

int local_seconds() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_sec can be 60 in a leap second, which would break the 0-59 range.
  return std::clamp(local.tm_sec, 0, 59);
}

NonceGenerator::NonceGenerator(uint32_t seed, SecondsFn seconds)
    : engine_(seed), seconds_(std::move(seconds)) {}

void NonceGenerator::seed(uint32_t seed) {
  engine_.seed(seed);
}

void NonceGenerator::discard(int n) {
  for (int i = 0; i < n; ++i) (void)engine_();
}

std::string NonceGenerator::make_nonce() {
  std::string nonce;
  nonce.reserve(30);
  std::uniform_int_distribution<int> pick(0, 35);
  for (int i = 0; i < 30; ++i) {
    // The clock is read again for each character, so the number of extra draws can change within
    // one nonce; at second 0 there are none.
    int s = seconds_ ? std::clamp(seconds_(), 0, 59) : 0;
    // The remainder is thrown away; only the advance of the engine counts.
    for (int bound = 1; bound <= s; ++bound) (void)(engine_() % static_cast<unsigned>(bound));
    int r = pick(engine_);
    // 87 + 10 is 97, the letter "a", and 87 + 35 is 122, the letter "z".
    nonce += static_cast<char>(r < 10 ? '0' + r : 87 + r);
  }
  return nonce;
}

NonceGenerator& nonce_generator() {
  static NonceGenerator generator;
  return generator;
}

void seed_nonce_generator() {
  auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  std::random_device device;
  // Both halves of the tick count are folded into 32 bits, so the slowly changing upper half
  // counts as well, and the random device is mixed in.
  nonce_generator().seed(static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^
                         device());
  nonce_generator().discard(local_seconds());
}

std::string make_nonce() {
  return nonce_generator().make_nonce();
}

std::string oauth_timestamp() {
  return std::to_string(common::unix_time_now());
}

std::string SignedRequest::address() const {
  return post ? base_url : base_url + "?" + parameters;
}

SignedRequest sign_request(const std::string& url, const std::string& token, int method,
                           const std::string& token_secret, const OAuthConsumer& consumer,
                           const std::string& nonce, const std::string& timestamp) {
  using common::percent_encode;
  SignedRequest r;
  r.post = method == kMethodPost;
  size_t question = url.find('?');
  // Without a "?" the position is npos and substr keeps the whole address.
  r.base_url = url.substr(0, question);
  std::string query =
      question == std::string::npos ? std::string() : normalize_query(url.substr(question + 1));

  std::string params = "oauth_consumer_key=" + percent_encode(consumer.key) +
                       "&oauth_nonce=" + percent_encode(nonce) +
                       "&oauth_signature_method=HMAC-SHA1" +
                       "&oauth_timestamp=" + percent_encode(timestamp) +
                       "&oauth_token=" + percent_encode(token) + "&oauth_version=1.0";
  if (!query.empty()) params += "&" + query;
  params = sort_param(params);

  // The parameters are already percent-encoded and are encoded once more here, as OAuth requires:
  // a space is "%20" in the parameters and "%2520" in the base string.
  r.base_string = std::string(r.post ? "POST&" : "GET&") + rfc3986_encode(r.base_url) + "&" +
                  rfc3986_encode(params);
  // The "&" between the two secrets stays even when the token secret is empty.
  r.signature = base64(hmac_sha1(consumer.secret + "&" + token_secret, r.base_string));
  // The signature joins only after signing, since it cannot cover itself. Base64 may hold "+", "/"
  // and "=", hence the encoding. The second sort puts it before oauth_signature_method, because
  // "=" sorts below "_".
  r.parameters = sort_param(params + "&oauth_signature=" + percent_encode(r.signature));
  return r;
}

Signer::Signer(OAuthConsumer consumer, NonceFn nonce, TimestampFn timestamp)
    : consumer_(std::move(consumer)), nonce_(std::move(nonce)), timestamp_(std::move(timestamp)) {}

SignedRequest Signer::sign(const std::string& url, const std::string& token, int method,
                           const std::string& token_secret) {
  // Drawn anew for each call, so signing the same address twice gives different requests.
  std::string nonce = nonce_();
  std::string timestamp = timestamp_();
  return sign_request(url, token, method, token_secret, consumer_, nonce, timestamp);
}

std::string Signer::HttpRequest(const std::string& url, const std::string& token, int method,
                                net::HttpClient& client, const std::string& token_secret) {
  SignedRequest r = sign(url, token, method, token_secret);
  if (r.post) {
    client.set_content_type(kFormContentType);
    return client.post(r.base_url, r.parameters);
  }
  // For a GET the signed parameters, signature included, go in the address.
  return client.get(r.address());
}

}  // namespace ripplecast
