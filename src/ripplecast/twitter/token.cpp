/*
 * Takes an account from the program's consumer keys to an access token by way of signed form
 * POSTs, and can then make one follow with that token. request_token_exchange builds the first
 * POST, send_token_exchange sends it and read_token_response splits the answer. authorize_url and
 * pin_from_page cover the user's step on the web page. access_token_exchange then needs the
 * request token, its secret and the PIN, and its answer goes through the same send and read.
 */
#include "ripplecast/twitter/token.h"

#include <utility>
#include <vector>

#include "common/codepage.h"
#include "common/percent.h"

namespace ripplecast {

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Items are given in sorted order of their names.
TokenExchange make_exchange(const std::string& url, const Items& items, const std::string& key) {
  // text is what gets signed and body is what gets sent. The service computes the signature again
  // from the items it receives, so both must hold the same names and values.
  std::string text;
  std::string body;
  for (const auto& [name, value] : items) {
    if (!text.empty()) {
      text += '&';
      body += '&';
    }
    text += name + "=" + rfc3986_encode(value);
    body += name + "=" + common::percent_encode(value);
  }
  TokenExchange e;
  e.url = url;
  // Values are encoded a second time here, as OAuth 1.0 requires: a space is %20 in text and %2520
  // in the base string.
  e.base_string = "POST&" + rfc3986_encode(url) + "&" + rfc3986_encode(text);
  // The signature is added only after signing, since it cannot cover itself. Base64 can contain +,
  // / and =, which must be encoded inside a form.
  e.body =
      body + "&oauth_signature=" + common::percent_encode(base64(hmac_sha1(key, e.base_string)));
  return e;
}

}  // namespace

TokenExchange request_token_exchange(const TwitterHosts& hosts, const OAuthConsumer& consumer,
                                     const std::string& nonce, const std::string& timestamp) {
  // The & stays at the end of the key although there is no token secret yet.
  return make_exchange(hosts.api + "/oauth/request_token",
                       {{"oauth_consumer_key", consumer.key},
                        {"oauth_nonce", nonce},
                        {"oauth_signature_method", "HMAC-SHA1"},
                        {"oauth_timestamp", timestamp},
                        {"oauth_version", "1.0"}},
                       consumer.secret + "&");
}

TokenExchange access_token_exchange(const TwitterHosts& hosts, const OAuthConsumer& consumer,
                                    const std::string& request_token,
                                    const std::string& request_secret, const std::string& pin,
                                    const std::string& nonce, const std::string& timestamp) {
  // make_exchange does not sort, so a new item has to go in at its sorted place: oauth_timestamp,
  // oauth_token, oauth_verifier, oauth_version.
  return make_exchange(hosts.api + "/oauth/access_token",
                       {{"oauth_consumer_key", consumer.key},
                        {"oauth_nonce", nonce},
                        {"oauth_signature_method", "HMAC-SHA1"},
                        {"oauth_timestamp", timestamp},
                        {"oauth_token", request_token},
                        {"oauth_verifier", common::trim_blanks(pin)},
                        {"oauth_version", "1.0"}},
                       consumer.secret + "&" + request_secret);
}

std::string send_token_exchange(net::HttpClient& token_client, const TokenExchange& exchange) {
  token_client.set_content_type(kFormContentType);
  return token_client.post(exchange.url, exchange.body);
}

// A value made only of blanks counts as missing, but the stored strings keep their blanks.
bool TokenPair::complete() const {
  return !common::trim_blanks(token).empty() && !common::trim_blanks(secret).empty();
}

TokenPair read_token_response(const std::string& body) {
  // The added & gives the last item an end mark too, so oauth_token=A&oauth_token_secret=B yields
  // A and B.
  std::string text = body + "&";
  return {common::extract_after(text, "oauth_token=", "&", "", ""),
          common::extract_after(text, "oauth_token_secret=", "&", "", "")};
}

std::string authorize_url(const TwitterHosts& hosts, const std::string& request_token) {
  return hosts.web + "/oauth/authorize?oauth_token=" + common::percent_encode(request_token);
}

std::optional<std::string> pin_from_page(const std::string& source) {
  static const std::string kMarker = "\"code-desc\"><code>";
  std::string page = common::replace_all(source, "<CODE>", "<code>");
  page = common::replace_all(page, "</CODE>", "</code>");
  // Without the marker there is no PIN on this page; a marker followed by blanks alone gives the
  // same result below.
  if (page.find(kMarker) == std::string::npos) return std::nullopt;
  std::string pin = common::trim_blanks(common::extract_after(page, kMarker, "<", "", ""));
  if (pin.empty()) return std::nullopt;
  return pin;
}

std::string follow_url(const TwitterHosts& hosts, const common::Text& dist_account) {
  return hosts.api +
         "/1.1/friendships/create.json?screen_name=" + common::percent_encode(dist_account);
}

common::Text follow_message(const common::Text& dist_account) {
  return common::utf8_to_cp932("当ツール配布者の ") + dist_account +
         common::utf8_to_cp932(" をフォローします.");
}

bool follow_distributor(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                        const common::Text& dist_account, const common::Text& token,
                        const common::Text& token_secret) {
  try {
    api.recreate();
    // Taken after recreate, because the client in use before it has been replaced.
    net::HttpClient& client = api.current();
    client.set_content_type(kFormContentType);
    signer.HttpRequest(follow_url(hosts, dist_account), common::trim_blanks(token), kMethodPost,
                       client, common::trim_blanks(token_secret));
    return true;
  } catch (const std::exception&) {
    // The failed request's client is replaced before returning. This call is outside the try, so
    // an exception from it reaches the caller.
    api.recreate();
    return false;
  }
}

}  // namespace ripplecast
