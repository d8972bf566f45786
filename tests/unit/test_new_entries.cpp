// Heatlist's new entries: which entries of a list were not in it before the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"
#include "heatlist/core/new_entries.h"

namespace {

// Compares two lists of code page 932 strings and expects one flag per entry of the present list,
// true where the entry was not in the earlier one. A second function then picks the flagged
// entries by position, so flags and list must keep the same order and length.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

TEST(NewEntries, FlagsOfEachEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> now;
    std::vector<bool> flags;
  };
  // Position does not matter, but the bytes must match exactly, blanks and case included. Entries
  // that are gone get no flag: {"a","b"} to {"a","c"} gives two flags, not three.
  const Case cases[] = {
      {"first run after an empty list", {}, {sj("台風"), "B"}, {true, true}},
      {"same list", {sj("台風"), "B"}, {"B", sj("台風")}, {false, false}},
      {"one new, one gone", {"a", "b"}, {"a", "c"}, {false, true}},
      {"a line with blanks around is another line",
       {sj("前後に空白")},
       {sj("  前後に空白  ")},
       {true}},
      {"letter case counts", {"Trend B"}, {"trend b"}, {true}},
      {"a repeated entry that was there is not new",
       {sj("紅白")},
       {sj("紅白"), sj("紅白")},
       {false, false}},
      {"a repeated entry that was not there is new each time", {}, {"x", "x"}, {true, true}},
      {"an empty list now", {"a"}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(heatlist::new_entries(c.before, c.now), c.flags) << c.name;
}

TEST(NewEntries, FlaggedEntriesInListOrder) {
  EXPECT_EQ(heatlist::flagged({"a", "b", "c"}, {true, false, true}),
            (std::vector<std::string>{"a", "c"}));
}

}  // namespace
