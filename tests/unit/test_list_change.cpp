// "前回比": each row of a new keyword list against the previous one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"
#include "ripplecast/keywords/list_change.h"

namespace {

using ripplecast::KeywordChange;
using ripplecast::KeywordRow;

std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// Compares the lists and turns each change into its text, giving one marker for each row of `now`,
// in the order of `now`.
std::vector<std::string> markers(const std::vector<KeywordRow>& previous,
                                 const std::vector<KeywordRow>& now) {
  std::vector<std::string> out;
  for (const KeywordChange& c : ripplecast::compare_lists(previous, now))
    out.push_back(ripplecast::change_text(c));
  return out;
}

TEST(ListChange, MarkersOfEachRow) {
  struct Case {
    const char* name;
    std::vector<KeywordRow> previous;
    std::vector<KeywordRow> now;
    std::vector<std::string> markers;
  };
  // An empty marker stands for two cases: an unchanged score, and a score that cannot be compared
  // because one side is no number. A fall from 5 to 3 gives "↓2". With repeated keywords, the new
  // Apple rows 2, 4 and 5 meet the old 1 and 4: 2-1 gives "↑1", 4-4 gives "", and the third row
  // meets the last old one again, 5-4, "↑1". The old "apple" takes no part.
  const Case cases[] = {
      {"nothing before: every row is new", {}, {{sj("台風"), "3"}, {"B", "1"}}, {"NEW", "NEW"}},
      {"new, rise, fall, unchanged",
       {{sj("台風"), "2"}, {sj("紅白"), "5"}, {"B", "1"}},
       {{sj("紅白"), "3"}, {sj("台風"), "4"}, {"B", "1"}, {sj("花火"), "1"}},
       {"↓2", "↑2", "", "NEW"}},
      {"letter case makes another keyword, as in the tally",
       {{"Apple", "1"}},
       {{"apple", "1"}},
       {"NEW"}},
      {"full-width and half-width differ", {{sj("ＡＢＣ"), "1"}}, {{"ABC", "1"}}, {"NEW"}},
      {"a score stored with leading zeros or blanks is the same number",
       {{"a", "00003"}, {"b", " 7 "}},
       {{"a", "3"}, {"b", "8"}},
       {"", "↑1"}},
      {"a score that is no number compares with nothing",
       {{"a", "x"}, {"b", ""}, {"c", "99999999999999999999999"}},
       {{"a", "3"}, {"b", "1"}, {"c", "1"}},
       {"", "", ""}},
      {"an empty keyword is a keyword like any other",
       {{"", ""}},
       {{"", "1"}, {"x", "1"}},
       {"", "NEW"}},
      {"several rows of one keyword pair up in order, extra ones with the last",
       {{"Apple", "1"}, {"apple", "1"}, {"Apple", "4"}},
       {{"Apple", "2"}, {"Apple", "4"}, {"Apple", "5"}},
       {"↑1", "", "↑1"}},
      {"the new list empty", {{"a", "1"}}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(markers(c.previous, c.now), c.markers) << c.name;
}

TEST(ListChange, RisenKeywordsAreTheNewAndTheRisen) {
  const std::vector<KeywordRow> previous = {{"a", "2"}, {"b", "2"}, {"c", "2"}};
  // "a" rises from 2 to 3 and "n" is new; "b" falls and "c" stays. The result keeps the order of
  // `now`.
  const std::vector<KeywordRow> now = {{"a", "3"}, {"n", "1"}, {"b", "1"}, {"c", "2"}};
  // The changes must come from the same `now`, since they belong to its rows by position.
  EXPECT_EQ(ripplecast::risen_keywords(now, ripplecast::compare_lists(previous, now)),
            (std::vector<std::string>{"a", "n"}));
}

}  // namespace
