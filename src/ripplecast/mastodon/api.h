#pragma once
// The Mastodon server as the tweet tab uses it, over one blocking net::HttpClient: the requests
// of the authorisation, the instance probe, the status search, the tag timeline and the mentions
// page by page, and the post. Every request carries the account's access token as a bearer
// token once there is one. Failures are MastodonError; error_message() says them to the user.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "ripplecast/mastodon/entities.h"
#include "ripplecast/mastodon/oauth.h"

namespace ripplecast::mastodon {

enum class Failure {
  Transport,     // no answer: refused, time-out, certificate, cut off (http_kind says which)
  Unauthorized,  // 401: the access token or the client was refused
  RateLimited,   // 429
  Status,        // another answer than 2xx
  NotMastodon,   // no instance document at /api/v2/instance or /api/v1/instance
  BadAnswer,     // 2xx, but not what the method answers
};

struct MastodonError : std::runtime_error {
  MastodonError(Failure failure, const std::string& detail)
      : std::runtime_error(detail), failure(failure) {}
  Failure failure;
  net::HttpFailure http_kind = net::HttpFailure::Other;
  long status = 0;
  std::optional<std::int64_t> reset_at;  // 429: X-RateLimit-Reset, seconds since 1970 (UTC)
};

// What the user is told (UTF-8): a short Japanese sentence, the detail after it. `what` is what
// could not be done ("検索できませんでした"); a refused token and a rate limit say what to do
// instead.
std::string error_message(const MastodonError& error, const std::string& what);

class MastodonApi {
 public:
  // base: "https://host[:port]" (server_base). The client is used by this object alone while a
  // call runs; its request header lines are set for every call. `headers` of a call are lines
  // the program makes (never outside text).
  MastodonApi(net::HttpClient& client, std::string base);
  const std::string& base() const { return base_; }
  void set_token(std::string access_token) { token_ = std::move(access_token); }
  bool has_token() const { return !token_.empty(); }

  std::string get(const std::string& path_and_query);
  std::string post_form(const std::string& path, const std::string& form,
                        const std::vector<std::string>& headers = {});

 private:
  std::string call(const std::string& path, const std::string* form,
                   const std::vector<std::string>& headers);
  net::HttpClient& client_;
  std::string base_;
  std::string token_;
};

// GET /api/v2/instance, else /api/v1/instance. NotMastodon when neither answers with an
// instance document; a transport failure as it is.
InstanceEntity probe_instance(MastodonApi& api);
// POST /api/v1/apps for the out-of-band redirect and the scopes "read write".
ApplicationEntity register_app(MastodonApi& api, const std::string& client_name,
                               const std::string& website);
// Whether the server's OAuth metadata offers PKCE with S256; false when it cannot be read.
bool offers_pkce(MastodonApi& api);
// POST /oauth/token: the access token for the code (with the verifier where PKCE was used).
std::string exchange_code(MastodonApi& api, const ApplicationEntity& app, const std::string& code,
                          const std::optional<Pkce>& pkce);
// GET /api/v1/accounts/verify_credentials with the token set.
AccountEntity verify_credentials(MastodonApi& api);

inline constexpr size_t kPageSize = 40;
inline constexpr size_t kMaxStatuses = 100;
// However a server pages, a search ends after this many requests.
inline constexpr size_t kMaxPages = 10;

struct Fetch {
  std::vector<StatusEntity> statuses;  // at most kMaxStatuses, each id once
  std::optional<MastodonError> error;  // what ended the pages early, if anything
  size_t pages = 0;                    // requests answered
};

// The tag of a query that starts with "#" (or the full-width "＃"), without it; nothing for
// another query or a "#" alone.
std::optional<std::string> tag_of(std::string_view query_utf8);
// A query starting with "#": GET /api/v1/timelines/tag/:tag; any other: GET /api/v2/search with
// type=statuses. Pages of 40 (max_id from the last one) until 100 statuses or the end. popular:
// the same statuses ordered by boosts + favourites, the server's order kept among equals.
Fetch fetch_search(MastodonApi& api, const std::string& query_utf8, bool popular);
// GET /api/v1/notifications with types[]=mention, paged the same way.
Fetch fetch_mentions(MastodonApi& api);

struct PostRequest {
  std::string text;             // UTF-8
  std::string quoted_id;        // not empty: posted as a quote of that status
  std::string idempotency_key;  // one per post, kept for its retries
};
struct PostResult {
  bool posted = false;
  std::string status_id;
  int attempts = 0;
  std::optional<MastodonError> error;  // of the last attempt, when not posted
};
inline constexpr int kPostAttempts = 3;
// POST /api/v1/statuses with the Idempotency-Key. A request that got no answer (or a gateway's
// 502, 503, 504) is sent again with the same key, up to kPostAttempts in all: the server keeps
// the key, so the post is made once however many of its answers were lost.
PostResult post_status(MastodonApi& api, const PostRequest& request);

}  // namespace ripplecast::mastodon
