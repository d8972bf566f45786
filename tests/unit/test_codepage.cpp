#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/codepage.h"

namespace {

struct Pair {
  const char* utf8;
  const char* cp932;
};

TEST(Codepage, RoundTripTable) {
  const Pair cases[] = {
      {"", ""},
      {"abc 123 ~\\", "abc 123 ~\\"},
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", "\x82\xa0\x82\xa2\x82\xa4"},  // あいう
      {"\xE6\xBC\xA2\xE5\xAD\x97", "\x8a\xbf\x8e\x9a"},                      // 漢字
      {"\xEF\xBD\xB1\xEF\xBD\xB2", "\xb1\xb2"},                              // ｱｲ
      {"\xE3\x80\x80", "\x81\x40"},                                          // full-width space
      {"\xE2\x91\xA0", "\x87\x40"},                                          // ①
      {"\xE9\xAB\x99", "\xfb\xfc"},                                          // 髙
      {"\xEF\xBD\x9E", "\x81\x60"},                                          // ～
      {"\xE3\x83\xBC", "\x81\x5b"},                                          // ー
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::utf8_to_cp932(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(common::cp932_to_utf8(c.cp932), c.utf8) << c.utf8;
  }
}

TEST(Codepage, BestFitVariants) {
  const Pair cases[] = {
      {"\xE3\x80\x9C", "\x81\x60"},  // U+301C wave dash
      {"\xE2\x80\x96", "\x81\x61"},  // U+2016 double vertical line
      {"\xE2\x88\x92", "\x81\x7C"},  // U+2212 minus sign
      {"\xC2\xA2", "\x81\x91"},      // U+00A2 cent
      {"\xC2\xA3", "\x81\x92"},      // U+00A3 pound
      {"\xC2\xAC", "\x81\xCA"},      // U+00AC not
      {"a\xE3\x80\x9C"
       "b\xC2\xAC",
       "a\x81\x60"
       "b\x81\xCA"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::utf8_to_cp932(c.utf8), c.cp932) << c.utf8;
}

TEST(Codepage, UnmappableAndInvalidUtf8BecomeQuestionMarks) {
  const Pair cases[] = {
      {"\xF0\x9F\x98\x80", "?"},  // emoji
      {"caf\xC3\xA9", "caf?"},    // é
      {"\xED\x95\x9C"
       "a",
       "?a"},         // Hangul
      {"\xff", "?"},  // never a UTF-8 byte
      {"a\xE3\x81"
       "b",
       "a?b"},                            // cut sequence
      {"a\xE3\x81", "a?"},                // cut at the end
      {"\xC0\xAF", "??"},                 // overlong
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xF4\x90\x80\x80", "????"},       // beyond U+10FFFF
      {"\x80\xE3\x81\x82", "?\x82\xa0"},  // stray continuation, then あ
      {"\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81\x84", "\x82\xa0?\x82\xa2"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::utf8_to_cp932(c.utf8), c.cp932) << c.utf8;
}

TEST(Codepage, InvalidCp932BecomesReplacementCharacter) {
  const Pair cases[] = {
      {"\xEF\xBF\xBD", "\x80"},
      {"a\xEF\xBF\xBD", "a\x81"},  // lead byte cut off at the end
      {"\xEF\xBF\xBD", "\xa0"},
      {"\xE3\x81\x82\xEF\xBF\xBD\xE3\x81\x84", "\x82\xa0\xff\x82\xa2"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::cp932_to_utf8(c.cp932), c.utf8);
}

TEST(Codepage, LongTextCrossesBufferSize) {
  std::string utf8;
  std::string cp932;
  for (int i = 0; i < 10000; ++i) {
    utf8 +=
        "\xE3\x81\x82"
        "x";
    cp932 +=
        "\x82\xa0"
        "x";
  }
  utf8 += "\xF0\x9F\x98\x80";  // an unmappable character after the first buffers
  cp932 += "?";
  EXPECT_EQ(common::utf8_to_cp932(utf8), cp932);
  EXPECT_EQ(common::cp932_to_utf8(cp932.substr(0, cp932.size() - 1)),
            utf8.substr(0, utf8.size() - 4));
}

// Whatever the bytes, both directions finish without an exception and decoded text is
// valid UTF-8 (it encodes back without "?" only where there was no replacement character).
TEST(Codepage, RandomBytesNeverFail) {
  std::mt19937 gen(932);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 64);
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    for (int n = length(gen); n > 0; --n) s.push_back(static_cast<char>(byte(gen)));
    std::string decoded;
    EXPECT_NO_THROW(decoded = common::cp932_to_utf8(s));
    EXPECT_NO_THROW(common::utf8_to_cp932(s));
    if (decoded.find("\xEF\xBF\xBD") == std::string::npos && s.find('?') == std::string::npos) {
      EXPECT_EQ(common::utf8_to_cp932(decoded).find('?'), std::string::npos) << i;
    }
  }
}

}  // namespace
