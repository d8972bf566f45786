// The names the run report gives the twenty feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "ripplecast/keywords/feed_table.h"

namespace {

TEST(FeedNames, EachFeedHasANameOfItsOwnInTableOrder) {
  const auto& table = ripplecast::feed_table();
  EXPECT_EQ(ripplecast::feed_source_name(table[0]), "01 Yahoo!ブログ検索 話題のキーワード");
  EXPECT_EQ(ripplecast::feed_source_name(table[4]), "05 gooランキング 総合");
  EXPECT_EQ(ripplecast::feed_source_name(table[19]), "20 Yahoo!検索ランキング 人物ウイークリー");
  std::set<std::string> names;
  for (const auto& entry : table) {
    EXPECT_STRNE(entry.name, "") << entry.operation;
    names.insert(ripplecast::feed_source_name(entry));
  }
  EXPECT_EQ(names.size(), table.size());
}

// The window is Japanese: a name is the service as users know it (a brand in Latin letters),
// then the feed's name in Japanese; no English words.
TEST(FeedNames, ServiceThenTheFeedsJapaneseName) {
  const std::set<std::string> services{"Yahoo!ブログ検索", "Yahoo!カテゴリ", "Yahoo!検索ランキング",
                                       "gooランキング",    "nilab",          "kizasi"};
  for (const auto& entry : ripplecast::feed_table()) {
    const std::string name = entry.name;
    const auto space = name.find(' ');
    ASSERT_NE(space, std::string::npos) << name;
    EXPECT_TRUE(services.count(name.substr(0, space))) << name;
    const std::string feed = name.substr(space + 1);
    // Something beyond ASCII in the feed's name: Japanese, not an English word.
    EXPECT_TRUE(std::any_of(feed.begin(), feed.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x80;
    })) << name;
  }
}

}  // namespace
