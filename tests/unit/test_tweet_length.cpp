// Characters left in the tweet box, checked against what the post itself sends.
#include <gtest/gtest.h>

#include <string>

#include "common/codepage.h"
#include "common/text.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/tweet_length.h"

namespace {

using ripplecast::tweet_length;
using ripplecast::TweetLength;

// Literals here are UTF-8, but the counted text is code page 932, so "あ" arrives as two bytes and
// must still count as one character.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TweetLength, CountsAsThePostCuts) {
  struct Case {
    const char* name;
    std::string memo;  // code page 932
    int left;
  };
  // Leading spaces use up room and trailing ones do not: "   abc" counts 6 and leaves 134, while
  // "abc   " counts 3 and leaves 137. The mixed row is 75 pairs, so 150 characters in 225 bytes,
  // and leaves -10.
  const Case cases[] = {
      {"empty", "", 140},
      {"ASCII", "hello", 135},
      {"double-byte characters count one each", sj("台風が来た"), 135},
      {"exactly 140", times("a", 140), 0},
      {"exactly 140 double-byte", times(sj("あ"), 140), 0},
      {"141", times("a", 141), -1},
      {"141 ending in a double-byte character", times("a", 140) + sj("字"), -1},
      {"150 mixed", times(sj("字") + "a", 75), -10},
      {"leading spaces take room: the post cuts before it trims", "   abc", 134},
      {"leading full-width spaces likewise", sj("　　abc"), 135},
      {"trailing spaces are trimmed away", "abc   ", 137},
      {"trailing full-width spaces likewise", sj("abc　　"), 137},
      {"spaces past 140 lose nothing", times("a", 140) + "  " + sj("　"), 0},
      {"only spaces", sj("  　 "), 140},
      {"a line break is a character", "a\nb", 137},
      {"a line break at the end is not trimmed", "abc\n", 136},
      {"the retweet form starts with a space", " RT @taro hello", 125},
      {"a lone lead byte at the end is one character", "abc\x81", 136},
  };
  for (const Case& c : cases) {
    const TweetLength n = tweet_length(c.memo);
    EXPECT_EQ(n.left, c.left) << c.name;
    // The two numbers add up to 140 even past the limit: 150 characters give used 150 and left
    // -10.
    EXPECT_EQ(n.used, 140 - c.left) << c.name;
    // What the post sends, compared with the whole box trimmed.
    const std::string sent = ripplecast::tweet_text(c.memo);
    if (c.left >= 0) {
      EXPECT_EQ(n.cut_from, -1) << c.name;
      EXPECT_EQ(sent, common::trim_spaces(c.memo)) << c.name << ": the post would drop text";
    } else {
      // The cut position is counted in characters, not bytes. In the mixed row the first 140
      // characters take 210 bytes, so a byte index of 140 would cut far too early.
      EXPECT_EQ(n.cut_from, 140) << c.name;
      EXPECT_NE(sent, common::trim_spaces(c.memo)) << c.name << ": the post would send it all";
      // Rebuilds the sent text independently: cut first, then trim. Trimming first would let text
      // after leading spaces move into the 140.
      EXPECT_EQ(sent, common::trim_spaces(common::mb_copy(c.memo, 1, n.cut_from))) << c.name;
    }
  }
}

}  // namespace
