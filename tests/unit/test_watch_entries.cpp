// What each program hands the watch list after a run: Ripplecast's rows with score and change,
// Heatlist's nine lists with their captions and "NEW" marks; and what the run's report notes.
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "heatlist/core/watch_entries.h"
#include "ripplecast/keywords/watch_entries.h"

namespace {

// Runs of both programs are built by hand, turned into watch entries and flattened to one UTF-8
// string per entry, so that order, captions, scores and markers are compared in one go. Both
// watch_entries functions come in two forms: with the current results alone they leave the marker
// empty, and with the previous results as well they fill it in.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// "text|list|score|marker" per entry, for readable comparisons.
std::vector<std::string> flat(const std::vector<watch::Entry>& entries) {
  std::vector<std::string> out;
  for (const watch::Entry& e : entries)
    out.push_back(common::cp932_to_utf8(e.text + "|" + e.list + "|" + e.score + "|" + e.marker));
  return out;
}

TEST(WatchEntries, KeywordRowsCarryScoreAndChange) {
  // Rows are matched by keyword, not by position: 台風 moves from first to second and still gets 7 -
  // 3 = ↑4. 初詣 falls from 2 to 1 for ↓1, 紅葉 keeps its score and gets no marker, and 雪まつり has no
  // earlier row, hence NEW.
  const std::vector<ripplecast::KeywordRow> before{
      {sj("台風"), "3"}, {sj("紅葉"), "5"}, {sj("初詣"), "2"}};
  const std::vector<ripplecast::KeywordRow> now{
      {sj("紅葉"), "5"}, {sj("台風"), "7"}, {sj("初詣"), "1"}, {sj("雪まつり"), "1"}};
  EXPECT_EQ(flat(ripplecast::watch_entries(now)),
            (std::vector<std::string>{"紅葉||5|", "台風||7|", "初詣||1|", "雪まつり||1|"}));
  EXPECT_EQ(flat(ripplecast::watch_entries(before, now)),
            (std::vector<std::string>{"紅葉||5|", "台風||7|↑4", "初詣||1|↓1", "雪まつり||1|NEW"}));
  EXPECT_TRUE(ripplecast::watch_entries({}, {}).empty());
}

TEST(WatchEntries, HeatListsCarryTheirCaptionAndNewMarks) {
  heatlist::ListCaptions captions;
  captions[0] = sj("Googleトレンド");
  // Caption 0 belongs to the hot trends and caption n to ranking[n - 1], so ranking[7] comes out
  // under L8.
  for (std::size_t n = 1; n < captions.size(); ++n) captions[n] = "L" + std::to_string(n);

  heatlist::HeatLists before;
  before.hot_trends = {{sj("天気"), "h", "u"}};
  before.ranking[0] = {sj("台風"), sj("紅白")};
  heatlist::HeatLists now;
  // 天気 returns with its other two fields changed and must not be marked, as only the title
  // decides.
  now.hot_trends = {{sj("天気"), "h2", "u2"}, {sj("初雪"), "h", "u"}};
  // 紅白 moves up a place without becoming new. 初雪 is marked here and in the hot trends, since
  // neither list held it before; 台風 has dropped out and produces no entry.
  now.ranking[0] = {sj("紅白"), sj("初雪")};
  now.ranking[7] = {sj("佐藤")};

  EXPECT_EQ(flat(heatlist::watch_entries(now, captions)),
            (std::vector<std::string>{"天気|Googleトレンド||", "初雪|Googleトレンド||", "紅白|L1||",
                                      "初雪|L1||", "佐藤|L8||"}));
  EXPECT_EQ(flat(heatlist::watch_entries(before, now, captions)),
            (std::vector<std::string>{"天気|Googleトレンド||", "初雪|Googleトレンド||NEW",
                                      "紅白|L1||", "初雪|L1||NEW", "佐藤|L8||NEW"}));
}

}  // namespace
