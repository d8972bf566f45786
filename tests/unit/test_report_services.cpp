// The run report and the change markers against the stand-ins: the faults deployment (a 404
// feed, a feed that is not XML, one that stalls past the read time-out, feeds without items)
// and two runs over the known and the second feed set.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/deploy.h"
#include "heatlist/core/new_entries.h"
#include "heatlist/core/ranking.h"
#include "heatlist/core/run_report.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/list_change.h"
#include "ripplecast/keywords/tally.h"
#include "support/plain_wait.h"
#include "support/services.h"
#include "xml/xml_document.h"

namespace {

using common::Text;
using report::Outcome;
using report::RunRecorder;
using report::SourceReport;
using testsupport::Services;

// Goes to both the keyword client and the ranking client. A feed that stalls for longer than this
// is reported as timed out, so each stalled feed adds about this wait to its test.
constexpr long kReadTimeoutMs = 1500;

// Keywords and titles are CP932 bytes, while the literals here are UTF-8, so an expected keyword
// must be converted before it can match. Source names and outcome texts are compared as UTF-8 and
// need no conversion.
Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// A deployment whose hosts of the given services name a path prefix of the stand-in ("" for
// the known set).
common::DeploySettings deploy_under(const std::vector<const char*>& services,
                                    const std::string& prefix) {
  common::DeploySettings d;
  d.loaded = true;
  d.ca_file = Services::get().ca_file();
  // The login host never gets the prefix, so the warm-up is the same whichever feed set is chosen.
  d.hosts["login"] = Services::get().host("login");
  for (const char* s : services) d.hosts[s] = Services::get().host(s) + prefix;
  return d;
}

const std::vector<const char*> kFeedHosts = {"blogsearch", "dirsearch", "searchrank",
                                             "goo",        "nilab",     "kizasi"};

// What a row of the report says: result, HTTP status, items.
struct Row {
  std::string result;
  std::optional<long> status;
  // Zero and no value differ: 0 means the source was tried and gave nothing, as with a 404, while
  // no value means the run never reached it. The status has no value either when a time-out came
  // before an answer.
  std::optional<std::size_t> items;
  bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so a
// mismatch shows result, status and items, with "-" for a missing value.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.result << " " << (r.status ? std::to_string(*r.status) : "-") << " "
      << (r.items ? std::to_string(*r.items) : "-");
}

std::vector<Row> rows_of(const SourceReport& rep) {
  std::vector<Row> out;
  for (const auto& s : rep.sources)
    out.push_back({report::outcome_text(s), s.http_status, s.items});
  return out;
}

// The recorder takes its names in table order, and the expected rows below are written in that
// order too, so moving a feed in the table means moving its row.
std::vector<std::string> feed_names() {
  std::vector<std::string> names;
  for (const auto& e : ripplecast::feed_table()) names.push_back(ripplecast::feed_source_name(e));
  return names;
}

// One extraction of Ripplecast's core over a deployment, recorded.
struct Extraction {
  Text tally;
  SourceReport report;
};
// Runs GetAll once with a fresh client, document and recorder, so nothing carries over between two
// calls in one test. The stop token goes to the reader as well as to GetAll.
Extraction extract(const common::DeploySettings& d, std::stop_token stop = {},
                   ripplecast::KeywordProgress progress = {}) {
  ripplecast::ApiClient api(d, kReadTimeoutMs);
  xml::XmlDocument doc;
  ripplecast::FeedReader reader(
      api, doc, d, [] {}, std::move(progress), stop);
  RunRecorder run(feed_names());
  // The recorder has to be attached before GetAll reads the first feed, and finish_run comes after
  // GetAll has returned.
  reader.record_into(&run);
  const ripplecast::KeywordCollator ja("ja");
  Extraction out;
  out.tally = ripplecast::GetAll(
      reader, [] {}, testsupport::plain_wait(), ja, stop);
  out.report = run.finish_run();
  return out;
}

TEST(KeywordRunReport, EveryFeedWithItsOutcome) {
  const Extraction run = extract(deploy_under(kFeedHosts, "/faults"));
  const std::vector<Row> want = {
      {"成功", 200, 6},  // 01
      {"成功", 200, 3},
      {"成功", 200, 4},
      {"成功", 200, 3},
      {"成功", 200, 2},  // 05
      {"成功", 200, 3},
      {"失敗（HTTPエラー）", 404, 0},
      {"成功", 200, 5},
      {"失敗（項目なし）", 200, 0},  // an RSS 2.0 document where RSS 1.0 is read
      {"失敗（項目なし）", 200, 0},  // 10: no items at all
      {"成功", 200, 3},
      {"失敗（XMLではない）", 200, 0},  // an HTML error page
      {"成功", 200, 1},
      {"成功", 200, 5},
      {"成功", 200, 5},  // 15
      {"失敗（項目なし）", 200, 0},
      {"成功", 200, 3},
      {"失敗（タイムアウト）", std::nullopt, 0},  // stalls past the read time-out
      {"成功", 200, 2},
      {"成功", 200, 2},  // 20
  };
  EXPECT_EQ(rows_of(run.report), want);
  for (std::size_t i = 0; i < run.report.sources.size(); ++i) {
    EXPECT_EQ(run.report.sources[i].name, feed_names()[i]);
    // The elapsed time is set for failed feeds too, including the one that timed out.
    EXPECT_TRUE(run.report.sources[i].elapsed) << i;
  }
  // The stalled feed's keywords are missing from the tally; the others are all there.
  EXPECT_NE(run.tally.find(sj("\t藤井聡太")), Text::npos);
  // A tally line is a five-digit count, a tab and the keyword. The first search shows the keyword
  // was counted, this one that its count did not reach two.
  EXPECT_EQ(run.tally.find(sj("00002\t藤井聡太")), Text::npos);
}

TEST(KeywordRunReport, AStopReportsWhatWasReached) {
  std::stop_source closing;
  int taken = 0;
  // The window closes while the third feed gives its second keyword.
  const Extraction run =
      extract(deploy_under(kFeedHosts, ""), closing.get_token(), [&](const Text&) {
        // The progress callback runs once per keyword. The first feed gives 6 and the second 3, so
        // call 11 is the second keyword of the third feed.
        if (++taken == 6 + 3 + 2) closing.request_stop();
      });
  // A stopped extraction gives back an empty tally, not a partial one, although 11 keywords had
  // been read.
  EXPECT_EQ(run.tally, "");
  std::vector<Row> want = {{"成功", 200, 6}, {"成功", 200, 3}, {"中断", 200, 2}};
  // Three rows are written out and resize adds 17 for the feeds never started. Those have neither
  // status nor items, unlike the third, which was stopped with an answer in hand.
  want.resize(20, Row{"中断", std::nullopt, std::nullopt});
  EXPECT_EQ(rows_of(run.report), want);
  EXPECT_TRUE(run.report.sources[2].elapsed);
  EXPECT_FALSE(run.report.sources[3].elapsed);
}

TEST(KeywordChanges, TwoExtractionsOverTheTwoSets) {
  const auto first = ripplecast::rows_from_tally(extract(deploy_under(kFeedHosts, "")).tally);
  const auto second = ripplecast::rows_from_tally(extract(deploy_under(kFeedHosts, "/set2")).tally);
  const auto changes = ripplecast::compare_lists(first, second);
  // Changes run parallel to the rows of the second list. The loop indexes both with i, so a
  // different size must end the test here.
  ASSERT_EQ(changes.size(), second.size());
  std::vector<std::string> marked;
  for (std::size_t i = 0; i < second.size(); ++i) {
    const std::string marker = ripplecast::change_text(changes[i]);
    // An empty marker means the keyword kept its place, so only moved and new keywords are
    // gathered.
    if (!marker.empty()) marked.push_back(common::cp932_to_utf8(second[i].keyword) + " " + marker);
  }
  // Sorting by bytes frees the comparison from the rank order of the second list.
  std::sort(marked.begin(), marked.end());
  EXPECT_EQ(marked, (std::vector<std::string>{"台風 ↓1", "大谷翔平 ↑1", "雪まつり NEW"}));
  // New keywords count as risen along with those that moved up. 台風, marked ↓1, is left out.
  EXPECT_EQ(ripplecast::risen_keywords(second, changes),
            (std::vector<Text>{sj("大谷翔平"), sj("雪まつり")}));
}

// Heatlist's eight feeds as the window's run reads them, recorded.
struct Collection {
  SourceReport report;
  // Nine slots let a feed's number, 1 to 8, serve directly as the index. Slot 0 stays empty
  // because the page is not collected here.
  std::vector<std::vector<Text>> lists = std::vector<std::vector<Text>>(9);
};
Collection collect(const common::DeploySettings& d, std::stop_source* stop = nullptr) {
  auto client = std::make_unique<net::HttpClient>(
      heatlist::client_settings(heatlist::Client::Ranking, d, kReadTimeoutMs));
  xml::XmlDocument doc;
  RunRecorder run(heatlist::run_source_names());
  Collection out;
  heatlist::RankingRunHooks hooks;
  // The hook looks through the pointer at each call, so after replace_client has swapped the
  // object the next request uses the new client. A reference taken once would dangle after the
  // swap.
  hooks.feed.client = [&]() -> net::HttpClient& { return *client; };
  hooks.feed.replace_client = [&] {
    client = std::make_unique<net::HttpClient>(
        heatlist::replacement_ranking_settings(d, kReadTimeoutMs));
  };
  hooks.feed.pump = [] {};
  if (stop) hooks.feed.stop = stop->get_token();
  // The feed number is also the row in the recorder, since the page holds row 0 of the names. It
  // must be started before the feed is read.
  hooks.before_feed = [&](const heatlist::RankingFeed& feed) { run.start(feed.number); };
  hooks.on_title = [&](const heatlist::RankingFeed& feed, const Text& title) {
    // The title is stored before the size is tested, so size 2 means the second title has already
    // been kept and is counted in the report.
    out.lists[feed.number].push_back(title);
    // "中断" while the third list shows its second title.
    if (stop && feed.number == 3 && out.lists[3].size() == 2) stop->request_stop();
  };
  hooks.after_feed = [&](const heatlist::RankingFeed& feed, const heatlist::FeedResult& result) {
    heatlist::record_feed(run, feed, result);
  };
  // The hooks hold references to this function's locals, so they are filled in before this call
  // and must not be used after collect returns.
  heatlist::collect_rankings(d, doc, hooks);
  out.report = run.finish_run();
  return out;
}

TEST(RankingRunReport, EveryFeedWithItsOutcome) {
  const Collection run = collect(deploy_under({"ranking"}, "/faults"));
  const std::vector<Row> want = {
      {"中断", std::nullopt, std::nullopt},  // the page is the window's part of the run
      {"成功", 200, 3},
      {"成功", 200, 4},
      {"成功", 200, 4},
      {"失敗（項目なし）", 200, 0},  // RSS 1.0 layout
      {"失敗（XMLではない）", 200, 0},
      {"失敗（HTTPエラー）", 404, 0},
      {"成功", 200, 3},
      {"失敗（タイムアウト）", std::nullopt, 0},
  };
  EXPECT_EQ(rows_of(run.report), want);
  EXPECT_EQ(run.report.sources[0].name, "ホットトレンド");
  EXPECT_EQ(run.report.sources[8].name, "人物マンスリー");
}

TEST(RankingRunReport, AStoppedRun) {
  std::stop_source stop;
  const Collection run = collect(deploy_under({"ranking"}, ""), &stop);
  std::vector<Row> want = {
      {"中断", std::nullopt, std::nullopt}, {"成功", 200, 3}, {"成功", 200, 4}, {"中断", 200, 2}};
  // Four rows are given and five added: the page and feeds 4 to 8 were never started, while feed 3
  // keeps its status and its two titles.
  want.resize(9, Row{"中断", std::nullopt, std::nullopt});
  EXPECT_EQ(rows_of(run.report), want);
}

TEST(RankingChanges, ASecondRunOverTheSecondSet) {
  const Collection first = collect(deploy_under({"ranking"}, ""));
  const Collection second = collect(deploy_under({"ranking"}, "/set2"));
  std::vector<std::string> fresh;
  // Each list is compared only with the same feed's list from the first run, so a title is new to
  // its own feed even if another feed had it before.
  for (unsigned n = 1; n <= 8; ++n)
    for (const Text& t :
         heatlist::flagged(second.lists[n], heatlist::new_entries(first.lists[n], second.lists[n])))
      fresh.push_back(std::to_string(n) + " " + common::cp932_to_utf8(t));
  EXPECT_EQ(fresh, (std::vector<std::string>{"1 初雪", "7 運動会"}));
}

}  // namespace
