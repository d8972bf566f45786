// The names the run report gives the twenty feeds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ripplecast/keywords/feed_table.h"

namespace {

// Checks the first, fifth and last names in the feed table, whose two-digit prefix is the index
// plus one, so table[4] begins with "05". All names then go into a set, where a duplicate would
// leave it smaller than the table.
TEST(FeedNames, EachFeedHasANameOfItsOwnInTableOrder) {
  const auto& table = ripplecast::feed_table();
  EXPECT_EQ(ripplecast::feed_source_name(table[0]), "01 Yahoo! JAPAN blog search, buzzwords feed");
  EXPECT_EQ(ripplecast::feed_source_name(table[4]), "05 goo ranking, keyword feeds");
  EXPECT_EQ(ripplecast::feed_source_name(table[19]), "20 Yahoo! JAPAN search ranking");
  std::set<std::string> names;
  for (const auto& entry : table) {
    EXPECT_STRNE(entry.name, "") << entry.operation;
    names.insert(ripplecast::feed_source_name(entry));
  }
  EXPECT_EQ(names.size(), table.size());
}

}  // namespace
