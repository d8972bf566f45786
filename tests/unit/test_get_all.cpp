// The feed sources and GetAll against the stand-in feed hosts and login page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/deploy.h"
#include "net/kept_answers.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"
#include "ripplecast/keywords/tally.h"
#include "support/plain_wait.h"
#include "support/services.h"
#include "xml/xml_document.h"

namespace {

namespace fs = std::filesystem;
using common::Text;
using ripplecast::ApiClient;
using ripplecast::FeedEntry;
using ripplecast::FeedReader;
using ripplecast::FeedShape;
using testsupport::Services;

Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

constexpr long kShortTimeoutMs = 800;

// A program folder with a deploy.ini for the stand-ins; the warm-up goes to a login page of
// the test's own, so counting its requests sees no other test.
common::DeploySettings deploy_for(const std::string& login_service) {
  const fs::path folder = fs::temp_directory_path() / ("rc_feeds_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  Services::get().write_deploy(folder, "ripplecast");
  common::DeploySettings deploy = common::load_deploy(folder / "deploy.ini");
  fs::remove_all(folder);
  deploy.hosts["login"] = Services::get().host(login_service);
  return deploy;
}

std::vector<nlohmann::json> requests(std::size_t mark, const std::string& service) {
  return Services::get().requests_since(mark, service);
}

std::string header(const nlohmann::json& request, const std::string& name) {
  const auto& h = request.at("headers");
  return h.contains(name) ? h.at(name).get<std::string>() : std::string();
}

// The cookie a client holds, as "name=value", from libcurl's cookie lines.
std::string held_cookie(net::HttpClient& http) {
  const auto lines = http.cookies();
  if (lines.size() != 1) return "cookies: " + std::to_string(lines.size());
  const std::string& l = lines[0];
  const auto value_tab = l.rfind('\t');
  const auto name_tab = l.rfind('\t', value_tab - 1);
  return l.substr(name_tab + 1, value_tab - name_tab - 1) + "=" + l.substr(value_tab + 1);
}

class FeedFetch : public ::testing::Test {
 protected:
  FeedFetch() : deploy_(deploy_for("login_probe")) {}

  // A source of the given path on the odd-answers host.
  Text fetch(const std::string& path, long timeout_ms = kShortTimeoutMs,
             FeedShape shape = FeedShape::Rss) {
    ApiClient api(deploy_, timeout_ms);
    const FeedEntry entry{"case", "feedcases", path.c_str(), shape};
    FeedReader reader(api, doc_, deploy_, [] {}, {});
    const Text result = reader.fetch(entry);
    EXPECT_FALSE(doc_.active()) << "the document is dropped after every fetch";
    return result;
  }

  common::DeploySettings deploy_;
  xml::XmlDocument doc_;
};

// Every kind of failure gives no keywords and costs two warm-ups: before the download and
// after the failure. Time-outs end near the read time-out.
TEST_F(FeedFetch, FailuresYieldNothingAfterTwoWarmUps) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"404", "/case/404"},
      {"HTML error page", "/case/html"},
      {"empty body", "/case/empty"},
      {"random bytes", "/case/garbage"},
      {"a NUL cuts the document", "/case/nul"},
      {"connection dropped mid-body", "/case/drop"},
      {"no data for longer than the read time-out", "/case/slow?ms=3000"},
      {"stalls mid-body for longer than the read time-out", "/case/stall?s=3"},
      {"drips under the read time-out for longer than it", "/case/drip?s=0.3&chunk=10"},
      {"body over the size cap", "/case/huge?mb=40"},
      {"redirect loop", "/case/redirect-loop"},
      {"redirect to a local file", "/case/redirect-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = Services::get().mark();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(c.path), "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(kShortTimeoutMs + 3000));
    EXPECT_EQ(requests(mark, "login_probe").size(), 2u);
  }
}

TEST_F(FeedFetch, RefusedConnectionAndMissingHost) {
  // A deployment whose feed host nobody listens on, and one without the feed host at all.
  auto refused = deploy_;
  refused.hosts["nilab"] = Services::get().host("refused");
  auto missing = deploy_;
  missing.hosts.erase("nilab");
  const FeedEntry& nilab = ripplecast::feed_table()[13];
  ASSERT_STREQ(nilab.service, "nilab");
  for (const auto* deploy : {&refused, &missing}) {
    const std::size_t mark = Services::get().mark();
    ApiClient api(*deploy, kShortTimeoutMs);
    FeedReader reader(api, doc_, *deploy, [] {}, {});
    EXPECT_EQ(reader.fetch(nilab), "");
    EXPECT_EQ(requests(mark, "login_probe").size(), 2u);
    // Window tests may read the real nilab feed meanwhile; this reader's requests carry the
    // cookie of its own warm-up page.
    for (const auto& r : requests(mark, "nilab"))
      EXPECT_NE(header(r, "cookie").rfind("B=login_probe.", 0), 0u);
  }
}

TEST_F(FeedFetch, OddButReadableAnswers) {
  const fs::path secret = fs::temp_directory_path() / ("rc_secret_" + std::to_string(::getpid()));
  std::ofstream(secret) << "LOCAL-FILE-CONTENT";
  struct Case {
    const char* name;
    std::string path;
    std::vector<Text> allowed;  // any of these results is right
    long timeout_ms = 3000;
  };
  const Case cases[] = {
      {"redirect followed", "/case/redirect-small", {sj("一番\r\n二番\r\n")}},
      {"slow drip inside the read time-out is read whole",
       "/case/drip?s=0.05&chunk=40",
       {sj("一番\r\n二番\r\n")}},
      // 300 bytes/s for about 1.6 s in all: a large answer on a slow link.
      {"slow body taking longer than the read time-out in all is read whole",
       "/case/drip?s=0.2&chunk=60",
       {sj("一番\r\n二番\r\n")},
       kShortTimeoutMs},
      {"entities never expanded", "/case/entity-bomb", {"", sj("後続\r\n")}},
      {"external entity not read", "/case/xxe?file=" + secret.string(), {"", sj("後続\r\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = Services::get().mark();
    const Text got = fetch(c.path, c.timeout_ms);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << got;
    EXPECT_EQ(got.find("LOCAL-FILE"), Text::npos);
    EXPECT_EQ(got.find("aaaa"), Text::npos);
    EXPECT_EQ(requests(mark, "login_probe").size(), got.empty() ? 2u : 1u);
  }
  fs::remove(secret);
}

// The feed request comes from a fresh client: its user agent, and only the cookie of the
// warm-up made just before it.
TEST_F(FeedFetch, FreshClientPerSource) {
  ApiClient api(deploy_, kShortTimeoutMs);
  const std::string small = Services::get().base("feedcases") + "/case/small";
  std::size_t mark = Services::get().mark();
  api.warm_up();
  api.http().get(small);
  auto first = requests(mark, "feedcases");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(header(first[0], "user-agent"), ripplecast::kFirstUserAgent);
  const std::string first_cookie = held_cookie(api.http());
  EXPECT_EQ(header(first[0], "cookie"), first_cookie);

  FeedReader reader(api, doc_, deploy_, [] {}, {});
  const FeedEntry entry{"case", "feedcases", "/case/small", FeedShape::Rss};
  std::string previous = first_cookie;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    mark = Services::get().mark();
    EXPECT_EQ(reader.fetch(entry), sj("一番\r\n二番\r\n"));
    const auto warm = requests(mark, "login_probe");
    const auto feed = requests(mark, "feedcases");
    ASSERT_EQ(warm.size(), 1u);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(header(warm[0], "user-agent"), ripplecast::kRecreatedUserAgent);
    EXPECT_EQ(header(warm[0], "cookie"), "") << "the warm-up starts with no cookies";
    EXPECT_EQ(header(feed[0], "user-agent"), ripplecast::kRecreatedUserAgent);
    const std::string cookie = held_cookie(api.http());
    EXPECT_EQ(header(feed[0], "cookie"), cookie);
    EXPECT_NE(cookie, previous);
    previous = cookie;
  }
}

// Warm-ups asked for later are made before the client's first request, in the order they were
// asked for, once each; a renewal makes a pending one on the old client first.
TEST_F(FeedFetch, WarmUpsMadeLater) {
  ApiClient first(deploy_, kShortTimeoutMs);
  ApiClient second(deploy_, kShortTimeoutMs);
  const std::string small = Services::get().base("feedcases") + "/case/small";
  std::size_t mark = Services::get().mark();
  first.warm_up_later();
  second.warm_up_later(&first);
  EXPECT_TRUE(requests(mark, "login_probe").empty()) << "nothing asked for yet";

  // The second client's first request: both warm-ups, the first client's before.
  second.http().get(small);
  auto warm = requests(mark, "login_probe");
  ASSERT_EQ(warm.size(), 2u);
  const std::string first_cookie = held_cookie(first.http());
  const std::string second_cookie = held_cookie(second.http());
  EXPECT_NE(first_cookie, second_cookie);
  const auto cookie_number = [](const std::string& c) {
    return std::stoi(c.substr(c.rfind('.') + 1));
  };
  EXPECT_LT(cookie_number(first_cookie), cookie_number(second_cookie));
  const auto feed = requests(mark, "feedcases");
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(header(feed[0], "cookie"), second_cookie) << "the warm-up came before the request";
  first.http().get(small);
  first.run_pending_warm_up();
  EXPECT_EQ(requests(mark, "login_probe").size(), 2u) << "each made once";

  // Made when asked for at an idle moment; a renewal with one pending makes both.
  mark = Services::get().mark();
  first.warm_up_later();
  first.run_pending_warm_up();
  EXPECT_FALSE(first.warm_up_pending());
  EXPECT_EQ(requests(mark, "login_probe").size(), 1u);
  mark = Services::get().mark();
  second.warm_up_later();
  second.Init_IdTTTP1();
  warm = requests(mark, "login_probe");
  ASSERT_EQ(warm.size(), 2u);
  EXPECT_EQ(header(warm[0], "user-agent"), ripplecast::kFirstUserAgent);
  EXPECT_EQ(header(warm[1], "user-agent"), ripplecast::kRecreatedUserAgent);
}

// What every re-created client is given, as the deployment and the defaults say.
TEST_F(FeedFetch, RecreatedClientSettings) {
  ApiClient api(deploy_);
  EXPECT_EQ(api.http().settings().user_agent, ripplecast::kFirstUserAgent);
  api.Init_IdTTTP1();
  const net::HttpSettings& s = api.http().settings();
  EXPECT_EQ(s.user_agent, ripplecast::kRecreatedUserAgent);
  EXPECT_EQ(s.read_timeout_ms, 15000);
  EXPECT_TRUE(s.follow_redirects);
  EXPECT_TRUE(s.allow_https);
  EXPECT_EQ(s.ca_file, Services::get().ca_file());
  EXPECT_EQ(api.http().cookies().size(), 1u) << "only the warm-up's cookie";
}

// A stop requested during a walk (the window closing) ends it at the next node and leaves no
// document behind.
TEST_F(FeedFetch, StopDuringTheWalkDropsTheDocument) {
  ApiClient api(deploy_, kShortTimeoutMs);
  std::stop_source closing;
  int pumps = 0;
  FeedReader reader(
      api, doc_, deploy_,
      [&] {
        if (++pumps == 1) closing.request_stop();
      },
      {}, closing.get_token());
  const FeedEntry entry{"case", "feedcases", "/case/small", FeedShape::Rss};
  EXPECT_EQ(reader.fetch(entry), "");
  EXPECT_EQ(pumps, 1);
  EXPECT_FALSE(doc_.active());
}

// The known set of twenty feeds gives exactly this tally; every feed is asked for at its
// path, over plain http, once, each after a warm-up of its own, failing ones followed by
// another warm-up.
TEST(GetAll, KnownSetOfFeeds) {
  common::DeploySettings deploy = deploy_for("login_tally");
  // The warm-ups take a while, as on the internet, so that the twenty overlap at the login host.
  deploy.hosts["login"] += "/lag/100";
  ApiClient api(deploy, 5000);
  xml::XmlDocument doc;
  std::vector<Text> shown;
  int pumps = 0;
  FeedReader reader(
      api, doc, deploy, [&] { ++pumps; }, [&](const Text& k) { shown.push_back(k); });
  const ripplecast::KeywordCollator ja("ja");

  const std::size_t mark = Services::get().mark();
  const unsigned generation = api.generation();
  const Text got = ripplecast::GetAll(
      reader, [&] { ++pumps; }, testsupport::plain_wait(), ja);

  // Counted by hand from the fixtures: 東京～大阪 comes in UTF-8, EUC-JP and Shift_JIS; 初詣 once
  // as half of a title with a line break; equal counts stand in descending Japanese order
  // (kanji by reading, then kana, Latin, symbols, the full-width space).
  const char* expected =
      "00007\t大谷翔平\r\n"
      "00007\t台風\r\n"
      "00007\t紅白歌合戦\r\n"
      "00004\t年末ジャンボ\r\n"
      "00003\t東京～大阪\r\n"
      "00002\t藤井聡太\r\n"
      "00002\t新型スマホ\r\n"
      "00002\t初詣\r\n"
      "00002\tM-1グランプリ\r\n"
      "00001\t混雑\r\n"
      "00001\t記号～∥－￠￡￢\r\n"
      "00001\t乾燥\r\n"
      "00001\t加湿器\r\n"
      "00001\t羽生結弦\r\n"
      "00001\tノロウイルス\r\n"
      "00001\tノロ\r\n"
      "00001\tクリスマスケーキ\r\n"
      "00001\tインフルエンザ\r\n"
      "00001\tＡＢＣ\r\n"
      "00001\t①番人気\r\n"
      "00001\t<司会> & 出演者\r\n"
      "00001\t??ドラマ\r\n"
      "00001\t　年越しそば　\r\n";
  EXPECT_EQ(got, sj(expected)) << common::cp932_to_utf8(got);
  // Every keyword taken was shown, in table order, and every visited node and merged line
  // pumped.
  EXPECT_EQ(shown.size(), 49u);  // 50 merged lines, one title held a line break
  EXPECT_GT(pumps, 50);

  EXPECT_FALSE(doc.active());
  // Only requests after this test's own warm-ups; window tests may read the feeds meanwhile.
  // Each warm-up's answer set a cookie of its own, so the feed that carries it came after it
  // on the same client.
  std::vector<std::string> asked;
  std::set<std::string> cookies;
  for (const auto& r : Services::get().requests_since(mark))
    if (r.at("service") != "login_tally" && header(r, "cookie").rfind("B=login_tally.", 0) == 0) {
      asked.push_back(r.at("service").get<std::string>() + " " + r.at("path").get<std::string>() +
                      (r.at("query") == "" ? "" : "?" + r.at("query").get<std::string>()));
      cookies.insert(header(r, "cookie"));
      EXPECT_EQ(header(r, "accept-encoding"), "gzip, deflate");  // compressed feeds welcome
    }
  std::vector<std::string> table;
  for (const FeedEntry& e : ripplecast::feed_table())
    table.push_back(std::string(e.service) + " " + e.path);
  std::sort(asked.begin(), asked.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(asked, table);
  EXPECT_EQ(cookies.size(), table.size());
  // Feeds 07 (404) and 12 (HTML error page) fail. The warm-ups ask as they always did.
  EXPECT_EQ(requests(mark, "login_tally").size(), 22u);
  for (const auto& r : requests(mark, "login_tally")) EXPECT_EQ(header(r, "accept-encoding"), "");
  // Twenty warm-ups at once, yet the login host never saw more than four connections (and
  // more than one: they did overlap).
  const size_t most = Services::get().max_open_connections(mark, "login_tally");
  EXPECT_LE(most, 4u);
  EXPECT_GE(most, 2u);
  // The window's client is now the last source's.
  EXPECT_EQ(api.generation(), generation + 1);
  EXPECT_EQ(held_cookie(api.http()).rfind("B=login_tally.", 0), 0u);
}

// Side by side gives what one source after another gave: the same tally, the same report
// rows, keywords shown in the same order; failures, a 404, a page that is no feed and a host
// that refuses among them.
TEST(GetAll, SideBySideReadsAsOneAfterAnother) {
  common::DeploySettings deploy = deploy_for("login_probe");
  deploy.hosts["kizasi"] = Services::get().host("refused");
  std::vector<std::string> names;
  for (const FeedEntry& entry : ripplecast::feed_table())
    names.push_back(ripplecast::feed_source_name(entry));
  const ripplecast::KeywordCollator ja("ja");
  struct Run {
    Text tally;
    std::vector<Text> shown;
    std::vector<report::SourceResult> rows;
  };
  const auto run = [&](bool side_by_side) {
    ApiClient api(deploy, 5000);
    xml::XmlDocument doc;
    Run out;
    FeedReader reader(
        api, doc, deploy, [] {}, [&](const Text& k) { out.shown.push_back(k); });
    report::RunRecorder recorder(names);
    reader.record_into(&recorder);
    if (side_by_side) {
      out.tally = ripplecast::GetAll(
          reader, [] {}, testsupport::plain_wait(), ja);
    } else {
      std::vector<Text> merged;
      for (const FeedEntry& entry : ripplecast::feed_table())
        for (Text& line : common::split_lines(reader.fetch(entry))) merged.push_back(line);
      out.tally = ripplecast::tally(
          merged, [] {}, ja);
    }
    out.rows = recorder.finish_run().sources;
    for (auto& row : out.rows) row.elapsed.reset();
    return out;
  };
  const Run one_by_one = run(false);
  const Run together = run(true);
  EXPECT_EQ(together.tally, one_by_one.tally);
  EXPECT_EQ(together.shown, one_by_one.shown);
  EXPECT_EQ(together.rows, one_by_one.rows);
  EXPECT_EQ(together.rows[14].outcome, report::Outcome::Failed);  // 15, refused
  EXPECT_EQ(together.rows[6].http_status, 404);
}

// A stop (the window closing) while the feeds are on their way ends every download at once:
// no tally, and GetAll returns though no feed would answer for ten minutes.
TEST(GetAll, StopEndsEveryDownloadAtOnce) {
  const auto& svc = Services::get();
  common::DeploySettings deploy = deploy_for("login_tally");
  for (const char* host : {"blogsearch", "dirsearch", "searchrank", "goo", "nilab", "kizasi"})
    deploy.hosts[host] = svc.host(host) + "/lag/600000";
  ApiClient api(deploy, 900000);
  xml::XmlDocument doc;
  std::stop_source closing;
  FeedReader reader(
      api, doc, deploy, [] {}, {}, closing.get_token());
  const ripplecast::KeywordCollator ja("ja");
  const std::size_t mark = svc.mark();
  const common::Wait asking = [&](const std::function<bool()>& condition,
                                  std::chrono::milliseconds limit, std::stop_token stop) {
    const auto asked = [&] {
      if (requests(mark, "blogsearch").size() + requests(mark, "nilab").size() >= 2)
        closing.request_stop();
      return condition();
    };
    return testsupport::plain_wait()(asked, limit, stop);
  };
  EXPECT_EQ(ripplecast::GetAll(
                reader, [] {}, asking, ja, closing.get_token()),
            "");
  EXPECT_FALSE(doc.active());
  EXPECT_EQ(api.generation(), 0u);  // the window's client stays as it was
}

// The second extraction asks with the first one's validators; every feed that has not changed
// answers 304 without a body and tallies as the body it stands for.
TEST(GetAll, UnchangedFeedsAnswer304AndTallyTheSame) {
  const fs::path folder = fs::temp_directory_path() / ("rc_kept_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const net::KeptAnswers kept(folder);
  // Warm-ups of a login page of this test program's own, so that only its own feed requests
  // carry their cookie: window tests ask the same feed hosts conditionally meanwhile.
  const common::DeploySettings deploy = deploy_for("login_tally");
  std::vector<std::string> names;
  for (const FeedEntry& entry : ripplecast::feed_table())
    names.push_back(ripplecast::feed_source_name(entry));
  const ripplecast::KeywordCollator ja("ja");
  const auto run = [&](std::vector<report::SourceResult>& rows) {
    ApiClient api(deploy, 5000);
    xml::XmlDocument doc;
    FeedReader reader(api, doc, deploy, [] {}, {});
    reader.keep_answers(&kept, false);
    report::RunRecorder recorder(names);
    reader.record_into(&recorder);
    const Text tally = ripplecast::GetAll(
        reader, [] {}, testsupport::plain_wait(), ja);
    rows = recorder.finish_run().sources;
    return tally;
  };
  std::vector<report::SourceResult> first, second;
  const Text before = run(first);
  const std::size_t mark = Services::get().mark();
  const Text after = run(second);
  EXPECT_EQ(after, before);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(second[i].items, first[i].items);
    EXPECT_EQ(second[i].outcome, first[i].outcome);
    // 07 (404) is asked again as it was; 12 (an HTML page) stays what it was.
    if (first[i].http_status == 200 && first[i].outcome == report::Outcome::Success) {
      EXPECT_EQ(second[i].http_status, 304);
    }
  }
  std::size_t conditional = 0;
  for (const auto& r : Services::get().requests_since(mark))
    if (!header(r, "if-none-match").empty() && r.at("service") != "login_tally" &&
        header(r, "cookie").rfind("B=login_tally.", 0) == 0)
      ++conditional;
  // The twenty but 07, which answered 404: feed 12's HTML page came as a whole answer too.
  EXPECT_EQ(conditional, 19u);
  fs::remove_all(folder);
}

// A server that answers 429 or 503 with Retry-After is left alone by a scheduled run until
// then (its report row says so), and asked again by a run the user starts.
TEST(FeedReader, RetryAfterHoldsOffScheduledRunsOnly) {
  const fs::path folder = fs::temp_directory_path() / ("rc_retry_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const net::KeptAnswers kept(folder);
  const common::DeploySettings deploy = deploy_for("login_probe");
  for (const char* path : {"/case/busy", "/case/unavailable"}) {
    SCOPED_TRACE(path);
    const FeedEntry entry{"case", "feedcases", path, FeedShape::Rss};
    const auto asked = [&](std::size_t mark) {
      std::size_t n = 0;
      for (const auto& r : requests(mark, "feedcases")) n += r.at("path") == path;
      return n;
    };
    for (const bool scheduled : {false, true, false}) {
      ApiClient api(deploy, 5000);
      xml::XmlDocument doc;
      FeedReader reader(api, doc, deploy, [] {}, {});
      reader.keep_answers(&kept, scheduled);
      const std::size_t mark = Services::get().mark();
      EXPECT_EQ(reader.fetch(entry), "");
      EXPECT_EQ(asked(mark), scheduled ? 0u : 1u) << scheduled;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
