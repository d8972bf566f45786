// The fetch of the user's sources against the stand-ins: each kind, the first fetch that tells
// an address's kind, odd and hostile answers, and GetAll over a list with sources of the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/deploy.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/source_fetch.h"
#include "ripplecast/keywords/tally.h"
#include "support/plain_wait.h"
#include "support/services.h"
#include "xml/xml_document.h"

namespace {

namespace fs = std::filesystem;
using common::Text;
using report::Failure;
using ripplecast::FeedFormat;
using ripplecast::KeywordSource;
using ripplecast::SourceFetch;
using ripplecast::SourceKind;
using testsupport::Services;

// Keywords arrive as CP932 whatever encoding the feed had, so expected ones are converted. Titles
// and source names stay UTF-8 and are compared as written.
Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// Default time-out of a fetch here, and the base of the time limit that the bad answers are held
// to.
constexpr long kReadTimeoutMs = 2000;

// The stand-ins' deployment, with the warm-up on a login page of this test's own.
common::DeploySettings deploy() {
  common::DeploySettings d;
  d.loaded = true;
  d.ca_file = Services::get().ca_file();
  for (const char* s : {"blogsearch", "dirsearch", "searchrank", "goo", "nilab", "kizasi"})
    d.hosts[s] = Services::get().host(s);
  // With its own login service, the requests logged there are the warm-ups of these tests alone
  // and can be counted exactly. Its cookie also starts with this service's name, which the request
  // filters below look for.
  d.hosts["login"] = Services::get().host("login_sources");
  return d;
}

// The name is a fixed label, because the tests of single fetches look at the title read from the
// answer and not at this one.
KeywordSource feed(const std::string& address) {
  return {nullptr, "feed", address, SourceKind::Feed, true};
}
KeywordSource server(const std::string& address) {
  return {nullptr, "server", address, SourceKind::Mastodon, true};
}

std::string userfeeds(const std::string& path) {
  return Services::get().base("userfeeds") + path;
}

// The question mark is added only when there is a query, so a plain path compares as "userfeeds
// /atom.xml".
std::string request_line(const nlohmann::json& r) {
  const std::string query = r.at("query");
  return r.at("service").get<std::string>() + " " + r.at("path").get<std::string>() +
         (query.empty() ? "" : "?" + query);
}

class SourceFetchTest : public ::testing::Test {
 protected:
  SourceFetch fetch(const KeywordSource& source, long timeout_ms = kReadTimeoutMs) {
    // A new client for each fetch, so each starts without cookies and has to do its own warm-up.
    // That is why the tests can expect a fixed number of login requests per fetch.
    ripplecast::ApiClient api(deploy_, timeout_ms);
    const SourceFetch got = ripplecast::fetch_source(source, {api, doc_, deploy_, [] {}, {}, {}});
    // The document is shared by the fetches of a test, so each one, failed or not, must leave it
    // inactive for the next.
    EXPECT_FALSE(doc_.active());
    return got;
  }
  common::DeploySettings deploy_ = deploy();
  xml::XmlDocument doc_;
};

// The keyword lists are compared in full and in order. The two Atom rows expect the same result
// over http and https, and the Mastodon row has no title because its answer is a bare list of
// tags.
TEST_F(SourceFetchTest, EachKindFromItsServer) {
  struct Case {
    const char* name;
    KeywordSource source;
    FeedFormat format;
    std::string title;
    std::vector<Text> keywords;
    std::string asked;
  } cases[] = {
      {"Atom 1.0",
       feed(userfeeds("/atom.xml")),
       FeedFormat::Atom,
       "話題のことば (Atom)",
       {sj("台風"), sj("紅白歌合戦"), sj("大谷翔平"), sj("AT&T & 新型スマホ"), sj("初詣 の人出"),
        sj("年末ジャンボ")},
       "userfeeds /atom.xml"},
      {"Atom over https",
       feed(Services::get().base("userfeeds_tls") + "/atom.xml"),
       FeedFormat::Atom,
       "話題のことば (Atom)",
       {sj("台風"), sj("紅白歌合戦"), sj("大谷翔平"), sj("AT&T & 新型スマホ"), sj("初詣 の人出"),
        sj("年末ジャンボ")},
       "userfeeds_tls /atom.xml"},
      {"RSS 1.0 in EUC-JP with a prefix",
       feed(userfeeds("/rdf.xml")),
       FeedFormat::Rss1,
       "きょうの注目語 (RDF)",
       {sj("台風"), sj("藤井聡太"), sj("加湿器")},
       "userfeeds /rdf.xml"},
      {"RSS 2.0",
       feed(userfeeds("/rss.xml")),
       FeedFormat::Rss2,
       "ユーザーのRSS",
       {sj("台風"), sj("乾燥")},
       "userfeeds /rss.xml"},
      {"Mastodon trending tags",
       server(Services::get().base("mastodon") + "/"),
       FeedFormat::Mastodon,
       "",
       {sj("台風"),       sj("紅白歌合戦"),   sj("大谷翔平"), sj("初詣"),   "Mastodon",
        sj("今日の一枚"), sj("年末ジャンボ"), sj("ねこ"),     "FediTips",   sj("藤井聡太"),
        sj("雪"),         sj("おはよう"),     "kitchen",      sj("音楽"),   sj("写真"),
        "nowplaying",     sj("読書"),         sj("映画"),     sj("ゲーム"), sj("ランニング")},
       "mastodon /api/v1/trends/tags?limit=20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = Services::get().mark();
    const SourceFetch got = fetch(c.source);
    EXPECT_EQ(got.failure, Failure::None);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.keywords, c.keywords);
    // A warm-up, then the one request, carrying the warm-up's cookie only where it belongs.
    std::vector<std::string> asked;
    // A request without the warm-up's cookie is not collected, so a lost cookie shows up as a
    // missing entry in the comparison. A second request for the source would show up as an extra
    // one.
    for (const auto& r : Services::get().requests_since(mark))
      if (r.at("service") != "login_sources" &&
          r.at("headers").value("cookie", "").rfind("B=login_sources.", 0) == 0)
        asked.push_back(request_line(r));
    EXPECT_EQ(asked, std::vector<std::string>{c.asked});
    // One successful fetch needs exactly one warm-up.
    EXPECT_EQ(Services::get().requests_since(mark, "login_sources").size(), 1u);
  }
}

// Odd and hostile answers end with the outcome the built-in feeds have (or the JSON answer's
// own), no keyword from what must not be read, a warm-up after each failure, and no wait past
// the read time-out.
TEST_F(SourceFetchTest, BadAnswersGetTheirOutcome) {
  // The process id keeps test programs that run at the same time from using each other's file.
  const fs::path secret =
      fs::temp_directory_path() / ("rc_source_secret_" + std::to_string(::getpid()));
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before any feed refers to it.
  std::ofstream(secret) << "LOCAL-FILE-CONTENT";
  const std::string cases_base = Services::get().base("userfeeds");
  struct Case {
    const char* name;
    KeywordSource source;
    Failure failure;
    std::vector<Text> keywords = {};  // checked where the failure is None
    // Set where reading stops at a limit. A cut answer is still a success, and for such a row the
    // keywords are not compared.
    bool cut = false;
  } cases[] = {
      {"a feed of 1,000,000 items", feed(userfeeds("/case/items?n=1000000")), Failure::None,
       std::vector<Text>(ripplecast::kMaxSourceItems, "k"), true},
      {"a feed of 64 MiB", feed(userfeeds("/case/big?mb=64")), Failure::TooLarge},
      {"30,000 empty elements before the items",
       feed(userfeeds("/case/nodes?n=30000")),
       Failure::None,
       {},
       true},
      {"Atom with entities of its own and a bomb", feed(userfeeds("/case/atom-entities")),
       Failure::NotXml},
      {"Atom naming a local file",
       feed(userfeeds("/case/atom-external?file=" + secret.string())),
       Failure::None,
       {sj("後続")}},
      {"an HTML page", feed(userfeeds("/case/html")), Failure::NotXml},
      {"a 404", feed(userfeeds("/nothing-here.xml")), Failure::HttpStatus},
      {"nobody listening", feed(Services::get().base("refused") + "/feed"), Failure::Refused},
      {"no answer within the read time-out", feed(Services::get().base("blackhole") + "/feed"),
       Failure::TimedOut},
      {"Mastodon answering HTML", server(cases_base + "/mastodon-case/notjson"), Failure::NotJson},
      {"Mastodon answering an error object", server(cases_base + "/mastodon-case/object"),
       Failure::NotTagList},
      {"Mastodon answering numbers", server(cases_base + "/mastodon-case/scalars"),
       Failure::NotTagList},
      {"Mastodon nested 100,000 deep", server(cases_base + "/mastodon-case/deep"),
       Failure::NotTagList},
      {"Mastodon without trends", server(cases_base + "/mastodon-case/empty"), Failure::None, {}},
      {"Mastodon with tags without names",
       server(cases_base + "/mastodon-case/noname"),
       Failure::None,
       {sj("残る")}},
      {"Mastodon with 100,000 tags",
       server(cases_base + "/mastodon-case/many"),
       Failure::None,
       {},
       true},
      {"a feed's address as a Mastodon server", server(userfeeds("/atom.xml")),
       Failure::HttpStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = Services::get().mark();
    // A steady clock, so a change of the system time cannot upset the measured duration.
    const auto start = std::chrono::steady_clock::now();
    const SourceFetch got = fetch(c.source);
    // Ten seconds in total: the 2000 ms read time-out plus 8000 ms for building, sending and
    // parsing the large answers and for the second warm-up.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kReadTimeoutMs + 8000));
    EXPECT_EQ(got.failure, c.failure);
    EXPECT_EQ(got.cut, c.cut);
    if (c.failure == Failure::None && !c.cut) {
      EXPECT_EQ(got.keywords, c.keywords);
    }
    if (c.failure != Failure::None) {
      // A failed source gives no keywords at all, so nothing from a half-read answer can reach a
      // tally.
      EXPECT_TRUE(got.keywords.empty());
    }
    // Checked on each row, whatever its outcome. The marker is plain ASCII, so it can be searched
    // for in CP932 text without conversion.
    for (const Text& k : got.keywords) EXPECT_EQ(k.find("LOCAL-FILE"), Text::npos);
    // One warm-up comes before the fetch and a further one follows a failure. An empty tag list is
    // no failure, so it stays at one.
    EXPECT_EQ(Services::get().requests_since(mark, "login_sources").size(),
              c.failure == Failure::None ? 1u : 2u);
  }
  fs::remove(secret);
}

// The window's first fetch of an address: the kind and a name read from the answer.
TEST_F(SourceFetchTest, FirstFetchTellsTheKind) {
  // One client serves all the probes here, so a probe must also work after an earlier one has
  // failed. The tools refer to it and to the document.
  ripplecast::ApiClient api(deploy_, kReadTimeoutMs);
  const ripplecast::SourceTools tools{api, doc_, deploy_, [] {}, {}, {}};
  const std::string mastodon = Services::get().base("mastodon");
  // The base is the full address with its scheme, while the host alone goes into the name
  // suggested for a Mastodon server.
  const std::string mastodon_host = Services::get().host("mastodon");
  struct Case {
    std::string typed;
    // No value where the address must not become a source, either because its answer is of no
    // known kind or because its scheme is not accepted. Blanks around a typed address are dropped,
    // and a typed trends address is cut back to the server's own.
    std::optional<KeywordSource> found;
  } cases[] = {
      {"  " + userfeeds("/atom.xml") + " ",
       KeywordSource{nullptr, "話題のことば (Atom)", userfeeds("/atom.xml"), SourceKind::Feed}},
      {userfeeds("/rdf.xml"),
       KeywordSource{nullptr, "きょうの注目語 (RDF)", userfeeds("/rdf.xml"), SourceKind::Feed}},
      {mastodon,
       KeywordSource{nullptr, mastodon_host + " のトレンド", mastodon, SourceKind::Mastodon}},
      {mastodon + "/api/v1/trends/tags?limit=5",
       KeywordSource{nullptr, mastodon_host + " のトレンド", mastodon, SourceKind::Mastodon}},
      {userfeeds("/case/html"), std::nullopt},
      {"ftp://example.org/feed", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const ripplecast::SourceProbe probe = ripplecast::probe_source(c.typed, tools);
    EXPECT_EQ(probe.source, c.found);
    // Either a source or a problem text comes back, never both and never neither.
    EXPECT_EQ(probe.problem.empty(), c.found.has_value()) << probe.problem;
    if (c.found) {
      EXPECT_FALSE(probe.fetch.keywords.empty());
    }
  }
}

// An extraction with the built-in sources off and three of the user's: the same tally rule, and
// each source's row in the report under its own name.
TEST(GetAllOfAList, UserSourcesOnly) {
  common::DeploySettings d = deploy();
  ripplecast::SourceList list = ripplecast::default_sources();
  // The built-in sources stay in the list but are switched off, so what is read below comes from
  // the added ones alone.
  for (KeywordSource& s : list) s.enabled = false;
  list.push_back({nullptr, "アトム", userfeeds("/atom.xml"), SourceKind::Feed, true});
  list.push_back({nullptr, "切ってある", userfeeds("/rss.xml"), SourceKind::Feed, false});
  list.push_back({nullptr, "RDF 😀", userfeeds("/rdf.xml"), SourceKind::Feed, true});
  list.push_back(
      {nullptr, "マストドン", Services::get().base("mastodon"), SourceKind::Mastodon, true});
  const std::vector<KeywordSource> enabled = ripplecast::enabled_sources(list);
  // Four sources were added and one of them is off. The report is indexed by position further
  // down, so a wrong count must end the test here.
  ASSERT_EQ(enabled.size(), 3u);

  // No source here is meant to time out, so the limit is longer than for the single fetches.
  ripplecast::ApiClient api(d, 5000);
  xml::XmlDocument doc;
  ripplecast::FeedReader reader(api, doc, d, [] {}, {});
  std::vector<std::string> names;
  // The names are taken from the enabled list, in its order, because the recorder's rows have to
  // line up with the sources GetAll is given.
  for (const KeywordSource& s : enabled) names.push_back(s.name);
  report::RunRecorder run(names);
  // Must come before GetAll, otherwise the fetches would not be recorded.
  reader.record_into(&run);
  const ripplecast::KeywordCollator ja("ja");
  const std::size_t mark = Services::get().mark();
  const Text got = ripplecast::GetAll(
      reader, enabled, [] {}, testsupport::plain_wait(), ja);

  const std::vector<Text> lines = common::split_lines(got);
  ASSERT_GE(lines.size(), 3u);
  // 台風 is in the Atom feed, the RDF feed and the Mastodon tags, one count each, so it has 3 and
  // leads the list.
  EXPECT_EQ(lines[0], sj("00003\t台風"));
  // 藤井聡太 is in the RDF feed and the Mastodon tags, which makes 2; 加湿器 is in the RDF feed only,
  // which makes 1.
  EXPECT_NE(got.find(sj("00002\t藤井聡太")), Text::npos);
  EXPECT_NE(got.find(sj("00001\t加湿器")), Text::npos);
  // This word is only in /rss.xml among the sources used here, so finding it would mean the
  // disabled source had been read.
  EXPECT_EQ(got.find(sj("乾燥")), Text::npos) << "the source switched off is not read";

  const report::SourceReport rep = run.finish_run();
  ASSERT_EQ(rep.sources.size(), 3u);
  EXPECT_EQ(rep.sources[0].name, "アトム");
  // Row 2 is the fourth source added: the disabled one takes no row, so later sources move up.
  EXPECT_EQ(rep.sources[2].name, "マストドン");
  EXPECT_EQ(report::outcome_text(rep.sources[1]), "成功");
  // The counts are those of the single fetches above: three items in the RDF feed and twenty tags
  // from the server.
  EXPECT_EQ(rep.sources[1].items, 3u);
  EXPECT_EQ(rep.sources[2].items, 20u);
  std::vector<std::string> asked;
  for (const auto& r : Services::get().requests_since(mark))
    if (r.at("service") != "login_sources" &&
        r.at("headers").value("cookie", "").rfind("B=login_sources.", 0) == 0)
      asked.push_back(request_line(r));
  // Downloaded side by side: each asked for once, in no set order.
  std::sort(asked.begin(), asked.end());
  // The whole list is compared, so a repeated download or a request for the disabled feed would
  // fail here.
  EXPECT_EQ(asked, (std::vector<std::string>{"mastodon /api/v1/trends/tags?limit=20",
                                             "userfeeds /atom.xml", "userfeeds /rdf.xml"}));
}

}  // namespace
