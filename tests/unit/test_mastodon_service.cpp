// The Mastodon client core against the stand-in server (tests/services/routes/mastodon.py), which
// checks every bearer token, the PKCE verifier and the Idempotency-Key itself. The test signs in
// and allows the program on the server's pages with a client of its own, as the user would in the
// browser window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/percent.h"
#include "net/http_client.h"
#include "ripplecast/mastodon/api.h"
#include "support/services.h"

namespace ripplecast::mastodon {
namespace {

using testsupport::Services;

// Tests run side by side on the stand-in: this process's requests are told by their agent.
std::string agent() {
  // The same text goes out as User-Agent through settings() and is compared in requests(), so both
  // must keep calling this function. The process id keeps parallel runs apart.
  return "Ripplecast test " + std::to_string(::getpid());
}

net::HttpSettings settings() {
  // A failing read gives up after five seconds instead of holding the test run. Redirects stay off
  // for the API clients; allow() switches them on for its browser.
  net::HttpSettings s;
  s.read_timeout_ms = 5000;
  s.user_agent = agent();
  s.accept = "application/json";
  s.follow_redirects = false;
  s.ca_file = Services::get().ca_file();
  return s;
}

std::string base() {
  return Services::get().base("mastodon");
}

// A user name of this process and call, so that tests side by side have accounts of their own.
std::string user(const std::string& kind) {
  static int serial = 0;
  return kind + std::to_string(::getpid()) + "x" + std::to_string(++serial);
}

// What the user does in the browser: signs in and allows the program; the code on the page.
std::string allow(const std::string& authorize, const std::string& name,
                  const std::string& decision = "approve") {
  // This client stands for the user's browser and is separate from the one under test, so it
  // follows redirects and asks for HTML.
  net::HttpSettings s = settings();
  s.follow_redirects = true;
  s.accept = "text/html";
  net::HttpClient browser(s);
  browser.get(authorize);
  const std::string path_query = authorize.substr(base().size());
  browser.set_content_type("application/x-www-form-urlencoded");
  // The sign-in comes before the approval because both posts share this client's session. The name
  // is put in unescaped, which works for the letters and digits that user() yields; path_query
  // needs encoding, since its own "&" and "=" would otherwise split the form.
  browser.post(base() + "/auth/sign_in", "user%5Bemail%5D=" + name +
                                             "%40example.com&user%5Bpassword%5D=pw&return_to=" +
                                             common::percent_encode(path_query));
  // The authorisation parameters, from just after the "?", are sent back as the form body with the
  // decision appended, so the approval covers the same client and PKCE challenge as the page that
  // was opened.
  const std::string page =
      browser.post(base() + "/oauth/authorize",
                   path_query.substr(path_query.find('?') + 1) + "&decision=" + decision);
  // The code is read from the page's HTML, between this exact attribute text and the next quote. A
  // page without it, as after a denial, gives an empty string.
  const std::string marker = "class=\"oauth-code\" readonly type=\"text\" value=\"";
  const size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = at + marker.size();
  return page.substr(start, page.find('"', start) - start);
}

// Members are initialised in the order they are declared, and api is built from client, so client
// has to stay above it.
struct Account {
  net::HttpClient client{settings()};
  MastodonApi api{client, base()};
  std::string name;
  std::string token;
};

// A signed-in account, through the whole documented flow with PKCE.
void authorise(Account& a, const std::string& name) {
  a.name = name;
  const ApplicationEntity app = register_app(a.api, "Ripplecast", "");
  const Pkce pkce = make_pkce();
  const std::string code = allow(authorize_url(base(), app.client_id, pkce), name);
  // ASSERT macros work only in functions that return void, which is why the account is filled in
  // through a reference. A failure here leaves this helper but not the calling test.
  ASSERT_FALSE(code.empty());
  a.token = exchange_code(a.api, app, code, pkce);
  // The token is set last, so that registration and code exchange go out without one.
  a.api.set_token(a.token);
}

// Gives the requests logged since the mark whose path begins with path_start and whose agent is
// this process's. The match is by prefix, so "/api/v1/accounts" also takes in longer paths below
// it. Take the mark just before the calls to be counted.
std::vector<nlohmann::json> requests(size_t mark, const std::string& path_start) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Services::get().requests_since(mark, "mastodon"))
    if (r.at("path").get<std::string>().rfind(path_start, 0) == 0 &&
        r["headers"].value("user-agent", "") == agent())
      out.push_back(r);
  return out;
}

nlohmann::json posts_of(const std::string& name) {
  net::HttpClient c(settings());
  return nlohmann::json::parse(c.get(base() + "/test/posts?user=" + name));
}

TEST(MastodonService, AuthorisationWithPkceGivesAVerifiedAccount) {
  net::HttpClient client(settings());
  MastodonApi api(client, base());
  const InstanceEntity instance = probe_instance(api);
  EXPECT_EQ(instance.version, "4.5.0");
  EXPECT_EQ(instance.max_characters, 500);
  EXPECT_EQ(instance.characters_reserved_per_url, 23);
  EXPECT_EQ(instance.api_version, 7);
  EXPECT_TRUE(offers_pkce(api));

  // Marked after the probe, so the checks below see the sign-in and the credentials request but
  // not the probe's traffic.
  const size_t mark = Services::get().mark();
  Account a;
  const std::string name = user("alice");
  authorise(a, name);
  const AccountEntity me = verify_credentials(a.api);
  EXPECT_EQ(me.acct, name);
  const auto registration = requests(mark, "/api/v1/apps");
  ASSERT_EQ(registration.size(), 1u);
  // The whole body is compared, so the empty third argument of register_app must add no field. The
  // redirect is the out-of-band one, which makes the server show the code on a page where allow()
  // can read it.
  EXPECT_EQ(registration[0]["body"],
            "client_name=Ripplecast&redirect_uris=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"
            "&scopes=read+write");
  // Nothing before the token carries one; everything after it does.
  for (const auto& r : requests(mark, "/api/v1/accounts"))
    EXPECT_EQ(r["headers"]["authorization"], "Bearer " + a.token);
  for (const auto& r : requests(mark, "/oauth/token"))
    EXPECT_FALSE(r["headers"].contains("authorization"));
}

TEST(MastodonService, RefusedCodesAndClientsAreFailures) {
  Account a;
  // The steps of authorise() are written out here because the test needs the code before it has
  // been exchanged.
  const ApplicationEntity app = register_app(a.api, "Ripplecast", "");
  const Pkce pkce = make_pkce();
  const std::string name = user("bob");
  const std::string code = allow(authorize_url(base(), app.client_id, pkce), name);
  // The rows share one code, and each spoils a single part of the exchange. A fresh make_pkce()
  // gives a verifier that does not belong to the challenge sent with the authorisation.
  struct Case {
    const char* what;
    ApplicationEntity app;
    std::optional<Pkce> pkce;
    Failure failure;
    long status;
  } cases[] = {
      {"wrong verifier", app, make_pkce(), Failure::Status, 400},
      {"no verifier", app, std::nullopt, Failure::Status, 400},
      {"wrong secret", {app.client_id, "nope"}, pkce, Failure::Unauthorized, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      exchange_code(a.api, c.app, code, c.pkce);
      ADD_FAILURE() << "exchanged";
    } catch (const MastodonError& e) {
      EXPECT_EQ(e.failure, c.failure);
      EXPECT_EQ(e.status, c.status);
    }
  }
  // The code is still good, once.
  EXPECT_FALSE(exchange_code(a.api, app, code, pkce).empty());
  // A code is spent by its first successful exchange, so the identical call now has to throw.
  EXPECT_THROW(exchange_code(a.api, app, code, pkce), MastodonError);
  // A denied authorisation shows no code at all.
  EXPECT_EQ(allow(authorize_url(base(), app.client_id, pkce), user("carol"), "deny"), "");
}

TEST(MastodonService, ServersThatAreNotMastodonOrNotReachedSaySo) {
  // The kind is compared for transport failures alone; in the first row, where a server does
  // answer, it is a filler.
  struct Case {
    const char* service;
    Failure failure;
    net::HttpFailure kind;
  } cases[] = {
      {"generic_tls", Failure::NotMastodon, net::HttpFailure::Other},
      {"badtls", Failure::Transport, net::HttpFailure::Certificate},
      {"expired_tls", Failure::Transport, net::HttpFailure::Certificate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    net::HttpClient client(settings());
    std::string url = Services::get().base(c.service);
    MastodonApi api(client, url);
    try {
      probe_instance(api);
      ADD_FAILURE() << "probed";
    } catch (const MastodonError& e) {
      EXPECT_EQ(e.failure, c.failure);
      if (c.failure == Failure::Transport) {
        EXPECT_EQ(e.http_kind, c.kind);
      }
    }
  }
  net::HttpClient client(settings());
  // Nothing accepts connections at this address, so the failure must be told apart from the
  // certificate failures above although both are Transport.
  MastodonApi refused(client, "https://" + Services::get().host("refused"));
  try {
    probe_instance(refused);
    ADD_FAILURE();
  } catch (const MastodonError& e) {
    EXPECT_EQ(e.failure, Failure::Transport);
    EXPECT_EQ(e.http_kind, net::HttpFailure::Refused);
  }
}

TEST(MastodonService, SearchesPageWithMaxIdUntilAHundredOrTheEnd) {
  Account a;
  authorise(a, user("searcher"));
  // Pages hold up to 40 statuses. 60 results take two requests (40 + 20), and the tag search stops
  // at 100 on its third (40 + 40 + 20). In "loop" the second page brings nothing new, so the count
  // stays 40 and paging ends. A page of 5 is short and needs no successor. Queries with "#" go to
  // the tag timeline, without the sign and percent-encoded.
  struct Case {
    const char* query;
    const char* path;
    size_t statuses;
    size_t pages;
  } cases[] = {
      {"台風", "/api/v2/search", 60, 2},
      {"#ripple", "/api/v1/timelines/tag/ripple", 100, 3},
      {"#台風", "/api/v1/timelines/tag/%E5%8F%B0%E9%A2%A8", 3, 1},
      {"loop", "/api/v2/search", 40, 2},  // a server that ignores max_id
      {"oddids", "/api/v2/search", 5, 1},
      {"missing", "/api/v2/search", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const size_t mark = Services::get().mark();
    const Fetch f = fetch_search(a.api, c.query, false);
    // fetch_search hands its failure back in the result instead of throwing, so it has to be
    // checked before the counts mean anything.
    EXPECT_FALSE(f.error) << (f.error ? f.error->what() : "");
    EXPECT_EQ(f.statuses.size(), c.statuses);
    EXPECT_EQ(f.pages, c.pages);
    const auto sent = requests(mark, c.path);
    ASSERT_EQ(sent.size(), c.pages);
    std::string previous_last;
    for (size_t n = 0; n < sent.size(); ++n) {
      const std::string query = sent[n]["query"];
      EXPECT_NE(query.find("limit=40"), std::string::npos) << query;
      EXPECT_EQ(sent[n]["headers"]["authorization"], "Bearer " + a.token);
      // The first request must not carry max_id and the later ones must.
      EXPECT_EQ(query.find("max_id=") != std::string::npos, n > 0) << query;
      if (std::string(c.path) == "/api/v2/search") {
        EXPECT_NE(query.find("type=statuses"), std::string::npos);
      }
    }
  }
  // The second page starts below the last status of the first.
  const size_t mark = Services::get().mark();
  const Fetch f = fetch_search(a.api, "#ripple", false);
  const auto sent = requests(mark, "/api/v1/timelines/tag/");
  ASSERT_GE(sent.size(), 2u);
  // With 40 statuses to a page, index 39 is the last of the first page.
  EXPECT_NE(sent[1]["query"].get<std::string>().find("max_id=" + f.statuses[39].id),
            std::string::npos);
}

TEST(MastodonService, PopularOrdersTheSameStatusesByBoostsAndFavourites) {
  Account a;
  authorise(a, user("popular"));
  const Fetch latest = fetch_search(a.api, "猫", false);
  const Fetch popular = fetch_search(a.api, "猫", true);
  // Equal sizes come first; the loop then compares neighbours, which is enough to show the whole
  // list falls or stays level. Ties may come in either order.
  ASSERT_EQ(latest.statuses.size(), popular.statuses.size());
  for (size_t i = 1; i < popular.statuses.size(); ++i) {
    const auto score = [](const StatusEntity& s) { return s.reblogs_count + s.favourites_count; };
    ASSERT_GE(score(popular.statuses[i - 1]), score(popular.statuses[i]));
  }
}

TEST(MastodonService, FailuresEndThePagesWithWhatWasRead) {
  Account a;
  authorise(a, user("failing"));
  Fetch f = fetch_search(a.api, "notjson", false);
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->failure, Failure::BadAnswer);

  Account limited;
  authorise(limited, user("ratelimited"));
  // The clock is read before the request and the reset is expected about 300 seconds later. The 60
  // seconds of tolerance cover a slow run and rounding: from 1000, values from 1240 to 1360 pass.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  f = fetch_search(limited.api, "台風", false);
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->failure, Failure::RateLimited);
  ASSERT_TRUE(f.error->reset_at);
  EXPECT_NEAR(static_cast<double>(*f.error->reset_at), static_cast<double>(now + 300), 60);

  // Without a token the search is refused, and so is a revoked one.
  net::HttpClient client(settings());
  MastodonApi anonymous(client, base());
  f = fetch_search(anonymous, "台風", false);
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->failure, Failure::Unauthorized);
  net::HttpClient c(settings());
  // The token is withdrawn on the server while a.api still holds it, so the refusal has to come
  // from the server's answer.
  c.get(base() + "/test/revoke?user=" + a.name);
  f = fetch_mentions(a.api);
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->failure, Failure::Unauthorized);
  // A token that no header can carry fails the same way, without a request.
  a.api.set_token("bad\r\nX-Injected: 1");
  EXPECT_EQ(fetch_search(a.api, "x", false).error->failure, Failure::Unauthorized);
}

TEST(MastodonService, MentionsAreTheMentionNotifications) {
  Account a;
  authorise(a, user("mentioned"));
  const size_t mark = Services::get().mark();
  const Fetch f = fetch_mentions(a.api);
  EXPECT_FALSE(f.error);
  EXPECT_EQ(f.statuses.size(), 45u);
  const auto sent = requests(mark, "/api/v1/notifications");
  // 45 mentions over two requests show that notifications are paged too. The query checked next is
  // "types[]=mention" in percent-encoded form.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0]["query"].get<std::string>().find("types%5B%5D=mention"), std::string::npos);
  Account quiet;
  authorise(quiet, user("quiet"));
  EXPECT_TRUE(fetch_mentions(quiet.api).statuses.empty());
}

TEST(MastodonService, APostIsMadeOnceHoweverManyAnswersAreLost) {
  for (const char* kind : {"poster", "lostposter"}) {
    SCOPED_TRACE(kind);
    Account a;
    authorise(a, user(kind));
    const size_t mark = Services::get().mark();
    // The key is made once, with the request and not with the attempt, so a repeated send carries
    // the same key and the server can recognise it.
    const PostRequest request{"こんにちは https://example.com/", "", idempotency_key()};
    const PostResult r = post_status(a.api, request);
    EXPECT_TRUE(r.posted) << (r.error ? r.error->what() : "");
    // For "lostposter" the first answer is lost after the post was made, so a second attempt is
    // needed; the single entry in posts_of() shows that it did not post twice.
    EXPECT_EQ(r.attempts, std::string(kind) == "poster" ? 1 : 2);
    EXPECT_FALSE(r.status_id.empty());
    const nlohmann::json posts = posts_of(a.name);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["status"], "こんにちは https://example.com/");
    EXPECT_EQ(posts[0]["key"], request.idempotency_key);
    for (const auto& sent : requests(mark, "/api/v1/statuses"))
      EXPECT_EQ(sent["headers"]["idempotency-key"], request.idempotency_key);
    // The same key once more: still one post.
    EXPECT_TRUE(post_status(a.api, request).posted);
    EXPECT_EQ(posts_of(a.name).size(), 1u);
  }
}

TEST(MastodonService, QuotesAndRefusedPosts) {
  Account a;
  authorise(a, user("quoter"));
  PostResult r = post_status(a.api, {"引用します", "112000000000000005", idempotency_key()});
  EXPECT_TRUE(r.posted);
  EXPECT_EQ(posts_of(a.name)[0]["quoted_status_id"], "112000000000000005");
  // Refused posts are not sent again.
  for (const PostRequest& refused :
       {PostRequest{"   ", "", idempotency_key()}, PostRequest{"x", "denied1", idempotency_key()},
        PostRequest{std::string(501, 'a'), "", idempotency_key()}}) {
    r = post_status(a.api, refused);
    EXPECT_FALSE(r.posted);
    // A 422 is a definite answer, unlike a lost one, so one attempt is all that is made.
    EXPECT_EQ(r.attempts, 1);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->status, 422);
  }
  // The one post left is the quote made at the start.
  EXPECT_EQ(posts_of(a.name).size(), 1u);
}

}  // namespace
}  // namespace ripplecast::mastodon
