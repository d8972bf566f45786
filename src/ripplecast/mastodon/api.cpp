/*
 * Runs the program's Mastodon requests: each free function builds a path or form, sends it through
 * MastodonApi and hands the answer's body to a reader from entities. Both kinds of request meet in
 * MastodonApi::call, which adds the token and turns net::HttpError into MastodonError. The paged
 * fetches and the post keep such an error in their result, while the other requests let it
 * through, apart from the instance probe and the PKCE question, which handle some or all of them.
 * A token has to be set before any request that acts for an account.
 */
#include "ripplecast/mastodon/api.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/percent.h"
#include "net/failure_text.h"
#include "ripplecast/mastodon/time_text.h"

namespace ripplecast::mastodon {

namespace {

constexpr char kFormType[] = "application/x-www-form-urlencoded";

// X-RateLimit-Reset of the last answer: an ISO 8601 time (as Mastodon sends it) or seconds
// since 1970.
std::optional<std::int64_t> rate_limit_reset(const std::vector<std::string>& headers) {
  // The first line with this name decides: a value that is neither form of time gives no reset
  // time, and later lines are not looked at.
  static constexpr std::string_view kName = "x-ratelimit-reset:";
  for (const std::string& line : headers) {
    if (!common::ascii_istarts_with(line, kName)) continue;
    std::string_view value = std::string_view(line).substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (auto t = parse_iso8601(value)) return t;
    // Twelve digits at most keep std::stoll within range, so it cannot throw here; "1700000000"
    // passes with its ten.
    if (!value.empty() && value.size() <= 12 &&
        value.find_first_not_of("0123456789") == std::string_view::npos)
      return std::stoll(std::string(value));
    return std::nullopt;
  }
  return std::nullopt;
}

// Any kind but Status means there is no status code to judge, so it stays Transport. With Status,
// 401 and 429 get failures of their own and the rest, such as 404 or 500, share Failure::Status.
// Kind and status are copied because worth_another_attempt() and error_message() need them later.
MastodonError translate(const net::HttpError& e, const std::vector<std::string>& headers) {
  Failure failure = Failure::Transport;
  if (e.kind == net::HttpFailure::Status)
    failure = e.status == 401   ? Failure::Unauthorized
              : e.status == 429 ? Failure::RateLimited
                                : Failure::Status;
  MastodonError out(failure, e.what());
  out.http_kind = e.kind;
  out.status = e.status;
  if (failure == Failure::RateLimited) out.reset_at = rate_limit_reset(headers);
  return out;
}

std::string with_detail(const std::string& sentence, const MastodonError& e) {
  return sentence + ". (" + e.what() + ")";
}

// Decides for post_status() alone. A 503 is tried again; a 500, a 401, a 429 or a transport
// failure of another kind ends the post at once.
bool worth_another_attempt(const MastodonError& e) {
  if (e.failure == Failure::Transport)
    return e.http_kind == net::HttpFailure::TimedOut || e.http_kind == net::HttpFailure::Protocol ||
           e.http_kind == net::HttpFailure::Refused;
  return e.failure == Failure::Status && (e.status == 502 || e.status == 503 || e.status == 504);
}

using PageReader = StatusPage (*)(std::string_view);

// path must end in "?" or "&", as the parameters are appended directly. With full pages of new
// statuses it takes three requests: 40, 40, then 20 of the third page. Duplicates and
// notifications that are no mentions add nothing to the total, so more requests may follow, up to
// kMaxPages. An error ends the loop but keeps the statuses gathered so far.
Fetch fetch_pages(MastodonApi& api, const std::string& path, PageReader read) {
  Fetch f;
  std::set<std::string> seen;
  std::string max_id;
  while (f.statuses.size() < kMaxStatuses && f.pages < kMaxPages) {
    std::string url = path + "limit=" + std::to_string(kPageSize);
    if (!max_id.empty()) url += "&max_id=" + common::percent_encode(max_id);
    std::string body;
    try {
      body = api.get(url);
    } catch (const MastodonError& e) {
      f.error = e;
      break;
    }
    ++f.pages;
    StatusPage page = read(body);
    if (!page.readable) {
      f.error = MastodonError(Failure::BadAnswer, "not a list of statuses");
      break;
    }
    // Besides a faulty server, boosts cause duplicates: read_status_object() gives a boost the id
    // of the status it boosts, so two boosts of one status are kept once. A status without an id
    // cannot be compared and is kept.
    for (StatusEntity& s : page.statuses) {
      if (f.statuses.size() >= kMaxStatuses) break;
      // A server that pages wrongly may send a status again.
      if (!s.id.empty() && !seen.insert(s.id).second) continue;
      f.statuses.push_back(std::move(s));
    }
    // The end: a short page, or nothing to page on from.
    if (page.items < kPageSize || page.last_id.empty() || page.last_id == max_id) break;
    // This is the id of the list item, which for a boost or a notification differs from the id of
    // the status taken from it. A server that ignores max_id sends the same last_id again, and the
    // check above stops after the second request.
    max_id = page.last_id;
  }
  return f;
}

}  // namespace

std::string error_message(const MastodonError& e, const std::string& what) {
  switch (e.failure) {
    case Failure::Unauthorized:
      return with_detail(
          "認証が無効になっています. アカウント設定の「ブラウザで認証」でもう一度認証してください",
          e);
    case Failure::RateLimited:
      if (e.reset_at)
        return with_detail("しばらくしてからもう一度お試しください（" +
                               local_time_text(*e.reset_at) + " に制限が解除されます）",
                           e);
      return with_detail("しばらくしてからもう一度お試しください（サーバーの利用制限に達しました）",
                         e);
    case Failure::NotMastodon:
      return with_detail("マストドンのサーバーではないようです", e);
    case Failure::BadAnswer:
      return with_detail(what + ". サーバーの応答を読み取れませんでした", e);
    case Failure::Transport:
    case Failure::Status:
      break;
  }
  // failure_text() takes an HttpError, so one is rebuilt from the text, status and kind that
  // translate() copied.
  net::HttpError http(e.what(), e.status, e.http_kind);
  return what + ". " + net::failure_text(http);
}

MastodonApi::MastodonApi(net::HttpClient& client, std::string base)
    : client_(client), base_(std::move(base)) {}

std::string MastodonApi::get(const std::string& path_and_query) {
  return call(path_and_query, nullptr, {});
}

std::string MastodonApi::post_form(const std::string& path, const std::string& form,
                                   const std::vector<std::string>& headers) {
  return call(path, &form, headers);
}

// A null form means GET, otherwise POST. Header lines and content type are set anew each time, the
// type to empty for a GET, so that nothing of an earlier call is relied on.
std::string MastodonApi::call(const std::string& path, const std::string* form,
                              const std::vector<std::string>& headers) {
  // A stored token that no header can carry (a line break in it would add a header of its own)
  // is as good as a refused one.
  if (!token_.empty() && !plain_credential(token_))
    throw MastodonError(Failure::Unauthorized, "access token unusable");
  std::vector<std::string> lines;
  if (!token_.empty()) lines.push_back("Authorization: Bearer " + token_);
  lines.insert(lines.end(), headers.begin(), headers.end());
  client_.set_request_headers(std::move(lines));
  client_.set_content_type(form ? kFormType : "");
  try {
    return form ? client_.post(base_ + path, *form) : client_.get(base_ + path);
  } catch (const net::HttpError& e) {
    // The headers are read right here, before another request can replace those of the failed
    // answer; translate() looks in them for the reset time.
    throw translate(e, client_.response_headers());
  }
}

// An error status or a foreign document at the first path only leads on to the second, since a
// server may know just the older one. The detail thrown at the end is that of the last path tried.
InstanceEntity probe_instance(MastodonApi& api) {
  std::string detail;
  for (const char* path : {"/api/v2/instance", "/api/v1/instance"}) {
    try {
      if (std::optional<InstanceEntity> found = read_instance(api.get(path))) return *found;
      detail = std::string(path) + ": not an instance document";
    } catch (const MastodonError& e) {
      // Without a connection the second path would tell nothing new, and NotMastodon would be the
      // wrong message for a network failure.
      if (e.failure == Failure::Transport) throw;
      detail = std::string(path) + ": " + e.what();
    }
  }
  throw MastodonError(Failure::NotMastodon, detail);
}

ApplicationEntity register_app(MastodonApi& api, const std::string& client_name,
                               const std::string& website) {
  const std::string body = api.post_form("/api/v1/apps", registration_form(client_name, website));
  std::optional<ApplicationEntity> app = read_application(body);
  if (!app) throw MastodonError(Failure::BadAnswer, "/api/v1/apps: no client id and secret");
  return *app;
}

// Any failure counts as "no", a transport failure included, so this question alone never ends the
// authorisation.
bool offers_pkce(MastodonApi& api) {
  try {
    return metadata_offers_s256(api.get("/.well-known/oauth-authorization-server"));
  } catch (const MastodonError&) {
    return false;
  }
}

std::string exchange_code(MastodonApi& api, const ApplicationEntity& app, const std::string& code,
                          const std::optional<Pkce>& pkce) {
  const std::string body =
      api.post_form("/oauth/token", token_form(app.client_id, app.client_secret, code, pkce));
  std::optional<std::string> token = read_token(body);
  if (!token) throw MastodonError(Failure::BadAnswer, "/oauth/token: no access token");
  return *token;
}

AccountEntity verify_credentials(MastodonApi& api) {
  std::optional<AccountEntity> account =
      read_account(api.get("/api/v1/accounts/verify_credentials"));
  if (!account) throw MastodonError(Failure::BadAnswer, "verify_credentials: no account");
  return *account;
}

// "#cat " gives "cat", and "# " gives nothing. Only the end is trimmed. The cast to unsigned char
// matters: where char is signed, the bytes of UTF-8 text above 0x7F would be negative and be cut
// off as blanks.
std::optional<std::string> tag_of(std::string_view q) {
  if (q.substr(0, 1) == "#")
    q.remove_prefix(1);
  else if (q.substr(0, 3) == "\xEF\xBC\x83")
    q.remove_prefix(3);
  else
    return std::nullopt;
  while (!q.empty() && static_cast<unsigned char>(q.back()) <= 0x20) q.remove_suffix(1);
  if (q.empty()) return std::nullopt;
  return std::string(q);
}

Fetch fetch_search(MastodonApi& api, const std::string& query, bool popular) {
  const std::optional<std::string> tag = tag_of(query);
  Fetch f = tag ? fetch_pages(api, "/api/v1/timelines/tag/" + common::percent_encode(*tag) + "?",
                              read_timeline_page)
                : fetch_pages(
                      api, "/api/v2/search?q=" + common::percent_encode(query) + "&type=statuses&",
                      read_search_page);
  // The order is applied after fetching, so it ranks the statuses fetched, not all that the server
  // has. Boosts 3 and favourites 4 (7) come before 5 and 1 (6).
  if (popular)
    std::stable_sort(
        f.statuses.begin(), f.statuses.end(), [](const StatusEntity& a, const StatusEntity& b) {
          return a.reblogs_count + a.favourites_count > b.reblogs_count + b.favourites_count;
        });
  return f;
}

Fetch fetch_mentions(MastodonApi& api) {
  return fetch_pages(api, "/api/v1/notifications?types%5B%5D=mention&", read_notifications_page);
}

PostResult post_status(MastodonApi& api, const PostRequest& request) {
  PostResult r;
  std::string form = "status=" + common::percent_encode(request.text);
  if (!request.quoted_id.empty())
    form += "&quoted_status_id=" + common::percent_encode(request.quoted_id);
  // Built once, outside the loop: a key made per attempt would let the server take a repeat for a
  // new post.
  const std::vector<std::string> headers = {"Idempotency-Key: " + request.idempotency_key};
  for (int attempt = 1; attempt <= kPostAttempts; ++attempt) {
    r.attempts = attempt;
    try {
      const std::string body = api.post_form("/api/v1/statuses", form, headers);
      // An answer without an error means the post exists, so this is set before the body is read.
      // A body that cannot be parsed leaves status_id empty but must not cause another attempt.
      // After 503, 503 and a success, attempts is 3 and the earlier error is cleared.
      r.posted = true;
      r.error.reset();
      const nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
      // The contains() check has to come first, because operator[] on a const json object requires
      // the key to exist.
      if (root.is_object() && root.contains("id") && root["id"].is_string())
        r.status_id = root["id"].get<std::string>();
      return r;
    } catch (const MastodonError& e) {
      r.error = e;
      if (!worth_another_attempt(e)) break;
    }
  }
  return r;
}

}  // namespace ripplecast::mastodon
