#pragma once
// The OAuth 1.0a PIN flow's service side: request token, access token, reading their answers,
// the PIN on the page, and the one-time follow of the distributor's account.
#include <optional>
#include <string>

#include "common/text.h"
#include "net/http_client.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/signer.h"

namespace ripplecast {

// A signed token POST: the endpoint, the form body (signature last) and the base string.
struct TokenExchange {
  std::string url;
  std::string body;
  std::string base_string;
};

// POST /oauth/request_token, signed with consumer_secret + "&". No callback parameter.
TokenExchange request_token_exchange(const TwitterHosts& hosts, const OAuthConsumer& consumer,
                                     const std::string& nonce, const std::string& timestamp);
// POST /oauth/access_token with the request token and the PIN (trimmed here), signed with
// consumer_secret + "&" + the request-token secret.
TokenExchange access_token_exchange(const TwitterHosts& hosts, const OAuthConsumer& consumer,
                                    const std::string& request_token,
                                    const std::string& request_secret, const std::string& pin,
                                    const std::string& nonce, const std::string& timestamp);
// Sends one with the token client (`IdHTTPAT`); the response body. HttpError unchanged.
std::string send_token_exchange(net::HttpClient& token_client, const TokenExchange& exchange);

struct TokenPair {
  std::string token;  // exactly as answered
  std::string secret;
  // Both are non-empty after trimming.
  bool complete() const;
};
// "oauth_token=" and "oauth_token_secret=" items of an "&"-separated answer.
TokenPair read_token_response(const std::string& body);

// The authorisation page for a request token.
std::string authorize_url(const TwitterHosts& hosts, const std::string& request_token);
// The PIN shown on the page after authorising (tags in either case), trimmed; nothing when the
// page does not show one.
std::optional<std::string> pin_from_page(const std::string& source);

// The follow address for the distributor's screen name.
std::string follow_url(const TwitterHosts& hosts, const common::Text& dist_account);
// "当ツール配布者の " + account + " をフォローします." (code page 932).
common::Text follow_message(const common::Text& dist_account);
// Re-creates the API client, sets the form content type and POSTs the follow; a failure
// re-creates the client again. Returns whether it went through (the flow does not report it).
bool follow_distributor(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                        const common::Text& dist_account, const common::Text& token,
                        const common::Text& token_secret);

}  // namespace ripplecast
