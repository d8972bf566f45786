// Heatlist's feeds and advertisement picture against the stand-in services: titles in feed
// order, failed downloads replacing the client, broken XML, a stopped run, and the picture
// fetch leaving no download file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/codepage.h"
#include "common/deploy.h"
#include "heatlist/core/actions.h"
#include "heatlist/core/advert.h"
#include "heatlist/core/ranking.h"
#include "support/plain_wait.h"
#include "support/services.h"

namespace {

namespace fs = std::filesystem;
using common::Text;
using heatlist::FeedOutcome;
using testsupport::Services;

std::vector<Text> sj(const std::vector<std::string>& utf8) {
  std::vector<Text> out;
  for (const auto& s : utf8) out.push_back(common::utf8_to_cp932(s));
  return out;
}

common::DeploySettings deploy() {
  common::DeploySettings d;
  d.loaded = true;
  for (const char* name : {"ranking", "ad", "websearch"})
    d.hosts[name] = Services::get().host(name);
  return d;
}

// The ranking feeds on a port of their own, so requests of tests running alongside do not
// enter a count.
common::DeploySettings probe_deploy() {
  common::DeploySettings d = deploy();
  d.hosts["ranking"] = Services::get().host("ranking_probe");
  return d;
}

// IdHTTP1 as the window holds it: a client that a failed download replaces.
struct FeedClient {
  explicit FeedClient(const common::DeploySettings& d)
      : deploy(d),
        client(std::make_unique<net::HttpClient>(
            heatlist::client_settings(heatlist::Client::Ranking, d, 5000))) {}
  // The hooks point back at this object, so it must stay where it is and outlive them. The client
  // is looked up at every call, which is how a replacement takes effect at the next lookup.
  heatlist::FeedHooks hooks() {
    heatlist::FeedHooks h;
    h.client = [this]() -> net::HttpClient& { return *client; };
    h.replace_client = [this] {
      ++replaced;
      // The assignment destroys the old client, so a reference obtained from the client hook
      // earlier must not be used after this.
      client =
          std::make_unique<net::HttpClient>(heatlist::replacement_ranking_settings(deploy, 5000));
    };
    h.pump = [] {};
    return h;
  }
  // A copy, kept because replacements are built long after the constructor has returned.
  common::DeploySettings deploy;
  std::unique_ptr<net::HttpClient> client;
  // Only grows; tests compare its value before and after a read.
  int replaced = 0;
};

// Titles are UTF-8 here and are converted before comparing. Order, repeats and surrounding spaces
// all count. An empty list goes with Read as well as with both failures, so the outcome has to be
// checked too.
struct FeedCase {
  FeedOutcome outcome;
  std::vector<std::string> titles;
};

// What each of the eight stand-in feeds gives, in list order.
const FeedCase kFeeds[] = {
    {FeedOutcome::Read, {"大谷翔平", "台風", "紅白歌合戦"}},
    {FeedOutcome::Read,
     {"年末ジャンボ <宝くじ> & 抽選", "  前後に空白  ", "紅白歌合戦", "紅白歌合戦"}},
    {FeedOutcome::Read, {"天気予報", "株価", "新型スマホ", "東京～大阪"}},
    {FeedOutcome::Read, {}},            // RSS 1.0 layout
    {FeedOutcome::NotXml, {}},          // not well-formed
    {FeedOutcome::DownloadFailed, {}},  // 404
    {FeedOutcome::Read, {"花火大会", "夏休み", "お盆"}},
    {FeedOutcome::Read, {"佐藤一郎", "田中次郎", "高橋三郎"}},
};

TEST(RankingFeed, EachStandInFeed) {
  const auto d = deploy();
  // One client holder and one document serve all eight feeds, so the broken fifth and the missing
  // sixth must leave nothing behind that spoils the seventh and eighth.
  FeedClient idhttp1(d);
  xml::XmlDocument doc;
  for (const auto& feed : heatlist::ranking_feeds()) {
    // Feed numbers start at 1 and the table at 0: feed 6, the 404, is kFeeds[5].
    const FeedCase& want = kFeeds[feed.number - 1];
    // Taken per feed, since the count runs on over the loop. The difference must be exactly 1
    // after a failed download and 0 otherwise.
    const int replaced_before = idhttp1.replaced;
    const auto result =
        heatlist::read_ranking_feed(heatlist::ranking_feed_url(feed, d), doc, idhttp1.hooks());
    EXPECT_EQ(result.outcome, want.outcome) << feed.path;
    EXPECT_EQ(result.titles, sj(want.titles)) << feed.path;
    // Only a failed download replaces the client; broken XML keeps it.
    EXPECT_EQ(idhttp1.replaced - replaced_before, want.outcome == FeedOutcome::DownloadFailed)
        << feed.path;
  }
}

TEST(RankingFeed, RequestHeadersAndTheReplacementClient) {
  const auto d = probe_deploy();
  FeedClient idhttp1(d);
  xml::XmlDocument doc;
  const auto& feeds = heatlist::ranking_feeds();
  const auto mark = Services::get().mark();
  heatlist::read_ranking_feed(heatlist::ranking_feed_url(feeds[0], d), doc, idhttp1.hooks());
  // This is the 404 feed, read only to have the client replaced. The first request therefore shows
  // the first client's user agent (NT 5.2) and the third shows the replacement's (NT 5.0).
  heatlist::read_ranking_feed(heatlist::ranking_feed_url(feeds[5], d), doc, idhttp1.hooks());
  heatlist::read_ranking_feed(heatlist::ranking_feed_url(feeds[7], d), doc, idhttp1.hooks());
  const auto seen = Services::get().requests_since(mark, "ranking_probe");
  // Stops the test here if a request is missing, because the lines below index up to seen[2].
  ASSERT_EQ(seen.size(), 3u);
  const auto& first = seen[0]["headers"];
  EXPECT_EQ(first["user-agent"],
            "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; .NET CLR 1.1.4322)");
  EXPECT_EQ(first["accept"], "text/html, */*");
  EXPECT_EQ(first["content-type"], "text/html");
  EXPECT_EQ(seen[2]["path"], "/rss/total_ranking_month-people-rss.xml");
  EXPECT_EQ(seen[2]["headers"]["user-agent"], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
}

TEST(RankingFeed, UnreachableAndHttpsAddressesFail) {
  const auto d = deploy();
  FeedClient idhttp1(d);
  xml::XmlDocument doc;
  // Covers a refused connection, https, an empty address, a server that doesn't answer, error
  // statuses, a redirect loop and an oversized body. All must end in the same outcome.
  const std::string urls[] = {
      Services::get().base("refused") + "/rss/burst_ranking-rss.xml",
      "https://" + Services::get().host("ranking") + "/rss/burst_ranking-rss.xml",
      "",
      Services::get().base("blackhole") + "/rss/burst_ranking-rss.xml",
      Services::get().base("generic") + "/status/503",
      Services::get().base("generic") + "/status/429",
      Services::get().base("generic") + "/redirect-loop",
      Services::get().base("generic") + "/stream/2048",
  };
  for (const std::string& url : urls) {
    // Each failure replaces the client once, so only the first address is read by the original
    // client and every later one by a replacement.
    const int before = idhttp1.replaced;
    const auto result = heatlist::read_ranking_feed(url, doc, idhttp1.hooks());
    EXPECT_EQ(result.outcome, FeedOutcome::DownloadFailed) << url;
    EXPECT_EQ(idhttp1.replaced, before + 1) << url;
  }
}

struct RunLog {
  std::vector<unsigned> pages;  // before_feed calls
  // Nine lists, so that feed numbers 1 to 8 index them directly; entry 0 stays empty.
  std::vector<std::vector<Text>> lists = std::vector<std::vector<Text>>(9);
};

// The hooks keep references to both arguments, which must outlive the run. A page is logged before
// its feed is read, so feeds that fail are logged as well.
heatlist::RankingRunHooks run_hooks(FeedClient& idhttp1, RunLog& log) {
  heatlist::RankingRunHooks h;
  h.feed = idhttp1.hooks();
  h.before_feed = [&log](const heatlist::RankingFeed& f) { log.pages.push_back(f.number); };
  h.on_title = [&log](const heatlist::RankingFeed& f, const Text& t) {
    log.lists[f.number].push_back(t);
  };
  return h;
}

TEST(RankingRun, AllFeedsInOrder) {
  const auto d = deploy();
  FeedClient idhttp1(d);
  xml::XmlDocument doc;
  RunLog log;
  // The result tells whether the run was stopped, not whether every feed could be read: it is
  // false here although feeds 5 and 6 fail.
  EXPECT_FALSE(heatlist::collect_rankings(d, doc, run_hooks(idhttp1, log)));
  EXPECT_EQ(log.pages, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (unsigned n = 1; n <= 8; ++n) EXPECT_EQ(log.lists[n], sj(kFeeds[n - 1].titles)) << n;
}

// Side by side, the eight feeds fill the same lists with the same outcomes in the same order
// as one after another; the window's client is replaced once for the failed download.
TEST(RankingRun, SideBySideReadsAsOneAfterAnother) {
  const auto d = deploy();
  struct Run {
    RunLog log;
    std::vector<FeedOutcome> outcomes;
    int replaced = 0;
  };
  const auto run = [&](bool side_by_side) {
    FeedClient idhttp1(d);
    xml::XmlDocument doc;
    // The hooks write into this object by reference, and collect_rankings has finished with them
    // before it is returned.
    Run out;
    auto hooks = run_hooks(idhttp1, out.log);
    hooks.after_feed = [&](const heatlist::RankingFeed&, const heatlist::FeedResult& r) {
      out.outcomes.push_back(r.outcome);
    };
    // These two hooks are the only difference between the two runs.
    if (side_by_side) {
      hooks.new_client = [&] {
        // Copies the settings of the window's client as they are at the time of the call, so the
        // extra clients send the same headers and use the same time-outs.
        return std::make_unique<net::HttpClient>(idhttp1.client->settings());
      };
      hooks.wait = testsupport::plain_wait();
    }
    EXPECT_FALSE(heatlist::collect_rankings(d, doc, hooks));
    out.replaced = idhttp1.replaced;
    return out;
  };
  const Run one_by_one = run(false);
  const Run together = run(true);
  EXPECT_EQ(together.log.pages, one_by_one.log.pages);
  EXPECT_EQ(together.log.lists, one_by_one.log.lists);
  EXPECT_EQ(together.outcomes, one_by_one.outcomes);
  // Feed 6 is the one failed download. Its replacement must reach the window's client once,
  // although other clients take part in the reading.
  EXPECT_EQ(together.replaced, 1);
}

TEST(RankingRun, StopDuringTheThirdFeedKeepsItsTitlesSoFar) {
  const auto d = probe_deploy();
  FeedClient idhttp1(d);
  xml::XmlDocument doc;
  RunLog log;
  std::stop_source stop_flag;
  auto hooks = run_hooks(idhttp1, log);
  // The token has to be in the hooks before the run starts, as the run sees only what they hold.
  hooks.feed.stop = stop_flag.get_token();
  // The user clicks "stop" while the third list shows its second title.
  hooks.feed.pump = [&] {
    // Relies on a pump between the second and third titles. The third feed has four, so its last
    // two must not arrive once the stop is set.
    if (log.lists[3].size() == 2) stop_flag.request_stop();
  };
  const auto mark = Services::get().mark();
  EXPECT_TRUE(heatlist::collect_rankings(d, doc, hooks));
  EXPECT_EQ(log.pages, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(log.lists[3], sj({"天気予報", "株価"}));
  for (unsigned n = 4; n <= 8; ++n) EXPECT_TRUE(log.lists[n].empty()) << n;
  // Three requests show that feeds 4 to 8 were not even fetched, which empty lists alone would not
  // prove.
  EXPECT_EQ(Services::get().requests_since(mark, "ranking_probe").size(), 3u);

  // The next run collects everything again.
  RunLog again;
  // Fresh hooks carry a default stop token, so the earlier stop doesn't reach this run, while the
  // client and document are the ones the stopped run used.
  EXPECT_FALSE(heatlist::collect_rankings(d, doc, run_hooks(idhttp1, again)));
  EXPECT_EQ(again.lists[8], sj(kFeeds[7].titles));
}

class AdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("hl_ad_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, which would make the
    // emptiness checks fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool folder_empty() const { return fs::is_empty(dir_); }
  fs::path dir_;
};

// Binary mode leaves the picture bytes unchanged. A file that can't be opened reads as an empty
// string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AdFolder, EachAdvertisementAnswer) {
  using heatlist::AdOutcome;
  const std::string base = Services::get().base("ad") + "/ad/";
  const std::string fixtures = Services::get().fixtures() + "/heatlist/";
  // file, format and fixture belong together: all set when the loader is to be called, all nullptr
  // when it isn't.
  struct Case {
    std::string url;
    AdOutcome outcome;
    const char* file;  // name the loader is given, or nullptr when it is not called
    const char* format;
    const char* fixture;  // what the file must hold
  };
  // The loader's file is named adimg1 plus an extension for the format found, not the address's
  // own: pic.jpg arrives as adimg1.jpeg. A broken picture still reaches the loader, and its
  // refusal gives LoadFailed; the other failures end before the loader.
  const Case cases[] = {
      {base + "demo.png", AdOutcome::Shown, "adimg1.png", "PNG", "demo.png"},
      {base + "pic.jpg", AdOutcome::Shown, "adimg1.jpeg", "JPEG", "pic.jpg"},
      {base + "pic.gif", AdOutcome::Shown, "adimg1.gif", "GIF", "pic.gif"},
      {base + "pic.bmp", AdOutcome::Shown, "adimg1.bmp", "BMP", "pic.bmp"},
      {base + "upper.png", AdOutcome::Shown, "adimg1.png", "PNG", "demo.png"},
      {base + "broken.png", AdOutcome::LoadFailed, "adimg1.png", "PNG", "broken.png"},
      {base + "error.html", AdOutcome::NotPicture, nullptr, nullptr, nullptr},
      {base + "unknown", AdOutcome::UnknownFormat, nullptr, nullptr, nullptr},
      {base + "evil", AdOutcome::UnknownFormat, nullptr, nullptr, nullptr},
      {base + "evil.exe", AdOutcome::UnknownFormat, nullptr, nullptr, nullptr},
      {base + "missing.png", AdOutcome::DownloadFailed, nullptr, nullptr, nullptr},
      {"https://" + Services::get().host("ad") + "/ad/demo.png", AdOutcome::DownloadFailed, nullptr,
       nullptr, nullptr},
      {Services::get().base("refused") + "/ad/demo.png", AdOutcome::DownloadFailed, nullptr,
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    net::HttpClient client(
        heatlist::client_settings(heatlist::Client::Advertisement, deploy(), 5000));
    std::vector<std::string> loaded;
    const auto outcome = heatlist::fetch_ad_picture(
        client, c.url, dir_, [&](const fs::path& file, const char* format) {
          loaded.push_back(file.filename().string() + " " + format);
          // Compared inside the loader because the file exists only during this call; the folder
          // must be empty once the fetch returns.
          EXPECT_EQ(slurp(file), slurp(fixtures + c.fixture)) << c.url;
          // The broken picture is the one a real loader refuses.
          return std::string(c.fixture) != "broken.png";
        });
    EXPECT_EQ(outcome, c.outcome) << c.url;
    if (c.file) {
      EXPECT_EQ(loaded, std::vector<std::string>{std::string(c.file) + " " + c.format}) << c.url;
    } else {
      EXPECT_TRUE(loaded.empty()) << c.url;
    }
    // Holds for every outcome, a refused picture and a failed download included.
    EXPECT_TRUE(folder_empty()) << c.url;
  }
}

// Addresses without "http" name the real advertisement server, so that a request made for one
// would be seen in the log; the same address in lower case shows that it would.
TEST_F(AdFolder, NoHttpInTheAddressMakesNoRequest) {
  net::HttpClient client(
      heatlist::client_settings(heatlist::Client::Advertisement, deploy(), 5000));
  const std::string host = Services::get().host("ad");
  // Marks this process's requests, since other tests may use the same advertisement server while
  // this one runs.
  const std::string tag = "noweb" + std::to_string(::getpid());
  const auto mark = Services::get().mark();
  const std::string urls[] = {
      "",
      "ftp://" + host + "/ad/demo.png?t=" + tag,
      "HTTP://" + host + "/ad/demo.png?t=" + tag,
      "Https://" + host + "/ad/demo.png?t=" + tag,
  };
  for (const std::string& url : urls) {
    EXPECT_EQ(heatlist::fetch_ad_picture(client, url, dir_, {}), heatlist::AdOutcome::NotConfigured)
        << url;
  }
  EXPECT_EQ(heatlist::fetch_ad_picture(client, "http://" + host + "/ad/demo.png?t=" + tag + "-seen",
                                       dir_, [](const fs::path&, const char*) { return true; }),
            heatlist::AdOutcome::Shown);
  std::vector<std::string> tagged;
  for (const auto& r : Services::get().requests_since(mark, "ad")) {
    // The default covers log entries that have no query.
    const std::string query = r.value("query", "");
    if (query.find(tag) != std::string::npos) tagged.push_back(query);
  }
  EXPECT_EQ(tagged, std::vector<std::string>{"t=" + tag + "-seen"});
  EXPECT_TRUE(folder_empty());
}

TEST_F(AdFolder, AnOldDownloadFileIsReplaced) {
  // One leftover under the bare download name and one under the final name, so both steps of the
  // fetch meet an existing file. Each stream is a temporary that closes at the end of its line, so
  // the text is on disk before the fetch starts.
  std::ofstream(dir_ / "adimg1") << "stale";
  std::ofstream(dir_ / "adimg1.png") << "stale";
  net::HttpClient client(
      heatlist::client_settings(heatlist::Client::Advertisement, deploy(), 5000));
  std::string got;
  EXPECT_EQ(heatlist::fetch_ad_picture(client, Services::get().base("ad") + "/ad/demo.png", dir_,
                                       [&](const fs::path& f, const char*) {
                                         got = slurp(f);
                                         return true;
                                       }),
            heatlist::AdOutcome::Shown);
  EXPECT_EQ(got, slurp(Services::get().fixtures() + "/heatlist/demo.png"));
  EXPECT_TRUE(folder_empty());
}

// A server that drips a byte every 300 ms (18 s in all) never trips the read time-out; the
// rate floor ends it near one read time-out, for the feed client, its replacement and the
// picture client alike.
TEST(SlowServers, DrippingFeedAndPictureEndNearTheReadTimeOut) {
  const std::string drip = Services::get().base("generic") + "/drip?n=60&ms=300";
  const auto d = deploy();
  // Well under the 18 s the drip needs, so waiting for the whole body can't pass.
  const auto bound = std::chrono::seconds(8);  // 1 s read time-out, generous margin
  for (bool replacement : {false, true}) {
    SCOPED_TRACE(replacement ? "replacement client" : "first client");
    auto client = std::make_unique<net::HttpClient>(
        replacement ? heatlist::replacement_ranking_settings(d, 1000)
                    : heatlist::client_settings(heatlist::Client::Ranking, d, 1000));
    int replaced = 0;
    heatlist::FeedHooks hooks;
    hooks.client = [&]() -> net::HttpClient& { return *client; };
    // Only counts and leaves the client in place, so each pass tests one kind of client.
    hooks.replace_client = [&] { ++replaced; };
    hooks.pump = [] {};
    xml::XmlDocument doc;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(heatlist::read_ranking_feed(drip, doc, hooks).outcome, FeedOutcome::DownloadFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
    EXPECT_EQ(replaced, 1);
  }
  // This test has no AdFolder fixture, so it makes and removes its own folder.
  const fs::path folder = fs::temp_directory_path() / ("hl_drip_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  net::HttpClient ad(heatlist::client_settings(heatlist::Client::Advertisement, d, 1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(heatlist::fetch_ad_picture(ad, drip, folder, {}), heatlist::AdOutcome::DownloadFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

TEST(WebSearch, StandInAnswers) {
  net::HttpClient client(heatlist::client_settings(heatlist::Client::Ranking, deploy(), 5000));
  // The words go in as CP932 and the page must show them in UTF-8, with the space between them
  // kept.
  const std::string page =
      client.get(heatlist::search_url(deploy(), common::utf8_to_cp932("天気 予報")));
  EXPECT_NE(page.find("<p id=\"query\">天気 予報</p>"), std::string::npos);
}

}  // namespace
