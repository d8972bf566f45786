/*
 * Runs the text, percent, picture format and clock helpers of common over small tables of input
 * and expected result, with some single checks between them. The text helpers work on bytes, so
 * code page 932 characters are written as hex escapes, and many rows probe bytes that could be
 * either half of a character. Positions and field numbers count from 1. The tests share no data
 * except the TZ environment variable, which the ZoneTest fixture saves before a test and restores
 * after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/ascii.h"
#include "common/clock.h"
#include "common/percent.h"
#include "common/picture_format.h"
#include "common/text.h"

namespace {

using common::Text;

// Shared by the CSV and the tab table. An empty want stands for an empty field as well as for a
// field number that is out of range; the helpers give the same answer for both.
struct FieldCase {
  const char* line;
  int n;
  const char* want;
};

TEST(CsvField, Table) {
  // Numbers below 1 or past the last field give an empty text. The bytes 0x02 and 0x03 act like an
  // opening and a closing quote: in "a\x02,b\x03,c" the comma between them does not split, so
  // field 1 is "a,b" with both bytes gone.
  const FieldCase cases[] = {
      {"a,b,c", 1, "a"},
      {"a,b,c", 2, "b"},
      {"a,b,c", 3, "c"},
      {"a,b,c", 4, ""},
      {"a,b,c", 0, ""},
      {"a,b,c", -1, ""},
      {"", 1, ""},
      {"a,", 2, ""},
      {",", 1, ""},
      // Quoted field holding a comma.
      {"\"a,b\",c", 1, "a,b"},
      {"\"a,b\",c", 2, "c"},
      // Doubled quotes inside a quoted field.
      {"\"\"\"hi\"\"\"", 1, "\"hi\""},
      // A blank after the separating comma belongs to the field ...
      {"a, b", 2, " b"},
      // ... and makes the following quote an ordinary byte: the quoted text splits at its comma.
      {"a, \"x,y\"", 2, " \"x"},
      {"a, \"x,y\"", 3, "y"},
      // A doubled quote right before a comma ends the quoted field.
      {"\"a\"\",b\"", 1, "a\""},
      {"\"a\"\",b\"", 2, "b"},
      // Blanks around the whole line are not part of the first or last field.
      {" \t a,b \r\n", 1, "a"},
      {" \t a,b \r\n", 2, "b"},
      // Quotes inside an unquoted field stay.
      {"a\"b,c", 1, "a\"b"},
      {"\"a\",\"b\",\"c\"", 2, "b"},
      {"\"a\",\"\",\"c\"", 2, ""},
      {"\"", 1, ""},
      // Marker bytes in the input never reach a result.
      {"\x02x\x03,y", 1, "x"},
      {"a\x02,b\x03,c", 1, "a,b"},
      // Double-byte text passes through untouched.
      {"\x82\xa0\x82\xa2,\x8a\xbf", 2, "\x8a\xbf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::csv_field(c.line, c.n), c.want) << "line [" << c.line << "] n=" << c.n;
}

TEST(TabField, Table) {
  // Unlike csv_field, tab_field neither trims nor unquotes: " a " keeps its blanks and "\"b\"" its
  // quotes. The last row has the shape of a tally line, a padded count, a tab and the keyword, so
  // a keyword with a blank in it must come back whole.
  const FieldCase cases[] = {
      {"a\tb", 1, "a"},
      {"a\tb", 2, "b"},
      {"a\tb", 3, ""},
      {"a\tb", 0, ""},
      {"a\t", 1, "a"},
      {"a\t", 2, ""},
      {"", 1, ""},
      {"", 2, ""},
      {"\t\tc", 3, "c"},
      {" a \t\"b\"", 1, " a "},
      {" a \t\"b\"", 2, "\"b\""},
      {"00012\tkey word", 2, "key word"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::tab_field(c.line, c.n), c.want) << "line [" << c.line << "] n=" << c.n;
}

TEST(ReplaceAll, Table) {
  struct Case {
    const char* source;
    const char* old_text;
    const char* new_text;
    const char* want;
  };
  // The search goes on behind the text just put in, so replacing "a" by "aa" ends after one step.
  // Matches do not overlap: "aaa" with "aa" to "b" takes the first two bytes and leaves the last,
  // giving "ba". An empty old_text changes nothing.
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"a", "a", "aa", "aa"},
      {"abc", "", "x", "abc"},
      {"abcabc", "b", "", "acac"},
      {"", "a", "b", ""},
      {"a.b.c", ".", "..", "a..b..c"},
      {"xyz", "xyz", "", ""},
      // Found across the boundary of two double-byte characters.
      {"\x82\xa0\x82\xa0", "\xa0\x82", "X", "\x82X\xa0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::replace_all(c.source, c.old_text, c.new_text), c.want) << c.source;
}

TEST(ExtractAfter, Table) {
  struct Case {
    const char* source;
    const char* marker;
    // s1 to s3 are stops, and an empty one is not used. The nearest stop in the text wins,
    // whatever its place in the arguments: "k=ab<c\"d" ends at "<" although the quote is given
    // first.
    const char* s1;
    const char* s2;
    const char* s3;
    const char* want;
  };
  // Extraction starts behind the first marker, so "k=1;k=2" gives "1". Without a stop in the text
  // the rest is returned; a marker that is empty or not found gives an empty text.
  const Case cases[] = {
      {"key=value&x", "key=", "&", "", "", "value"},
      {"key=value", "key=", "&", "", "", "value"},
      {"abc", "zz", "&", "", "", ""},
      {"abc", "", "&", "", "", ""},
      {"abckey=", "key=", "&", "", "", ""},
      {"k=1;k=2", "k=", ";", "", "", "1"},
      {"k=ab\"c", "k=", "", "", "\"", "ab"},
      {"k=ab<c\"d", "k=", "\"", "<", "", "ab"},
      // A stop longer than one byte never matches.
      {"k=a&&b", "k=", "&&", "", "", "a&&b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::extract_after(c.source, c.marker, c.s1, c.s2, c.s3), c.want) << c.source;
}

TEST(ZeroToSpace, Table) {
  struct Case {
    const char* number;
    // Decides about a number made of zeros alone: true blanks all of it, false keeps the last
    // zero.
    bool whole;
    const char* want;
  };
  // Leading zeros become blanks one for one, so the width stays and columns remain aligned. The
  // zero before a decimal point is kept: "000.50" turns into "  0.50". Zeros after the first other
  // digit are left alone, as in "00120".
  const Case cases[] = {
      {"00120", false, "  120"},
      {"00000", false, "    0"},
      {"00000", true, "     "},
      {"000.50", false, "  0.50"},
      {".5", false, ".5"},
      {"", false, ""},
      {"", true, ""},
      {"0", false, "0"},
      {"0", true, " "},
      {"120", false, "120"},
      {"00012", true, "   12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::zero_to_space(c.number, c.whole), c.want) << c.number << " " << c.whole;
}

TEST(IsTrailByte, Table) {
  struct Case {
    const char* source;
    int index;
    bool want;
  };
  // The index counts from 1. 0x81 can be a lead byte or a trail byte, so looking at the byte
  // before is not enough; pairs have to be made up from the left. In 81 81 40 the first two bytes
  // pair and 40 stands alone, while in 81 81 81 40 the 40 closes the second pair.
  const Case cases[] = {
      {"a\x82\xa0", 1, false},        {"a\x82\xa0", 2, false},
      {"a\x82\xa0", 3, true},         {"\x82\xa0\x82\xa0", 4, true},
      {"\x82\xa0\x82\xa0", 3, false}, {"\x81\x81\x40", 3, false},
      {"\x81\x81\x81\x40", 4, true},  {"ab", 2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::is_trail_byte(c.source, c.index), c.want) << c.index;
}

TEST(IsLeadByte, Ranges) {
  for (int b = 0; b < 256; ++b) {
    // The gap from 0xA0 to 0xDF matters: code page 932 has its single-byte katakana there, and
    // taking one for a lead byte would swallow the byte after it.
    bool want = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(common::is_lead_byte(static_cast<unsigned char>(b)), want) << b;
  }
}

TEST(TrimSpaces, Table) {
  struct Case {
    Text source;
    Text want;
  };
  // Both the ASCII blank and the full-width one (0x81 0x40) go, in any mixture, but tabs and line
  // ends stay. Some literals are split before "abc" because a hex escape takes in the hex digits
  // that follow it: \x40abc would be read as a single escape.
  const Case cases[] = {
      {"", ""},
      {"\x81\x40 abc \x81\x40", "abc"},
      {" \x81\x40"
       "abc\x81\x40 ",
       "abc"},
      {"   ", ""},
      {"\x81\x40\x81\x40", ""},
      {"a\x81\x40\x81\x40 ", "a"},
      {"\tabc\r\n", "\tabc\r\n"},
      // A double-byte character ending in 0x40 whose first byte is not 0x81 is kept whole.
      {"abc\x82\x40", "abc\x82\x40"},
      // 0x40 after a completed double-byte character ending in 0x81 is an at sign.
      {"\x88\x81\x40", "\x88\x81\x40"},
      {"\x81\x81\x40", "\x81\x81\x40"},
      {"\x81\x81\x81\x40", "\x81\x81"},
      // The middle is never touched.
      {"a \x81\x40 b", "a \x81\x40 b"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::trim_spaces(c.source), c.want) << c.source;
}

TEST(MbCopy, Table) {
  // 150 characters make 300 bytes, so a copy of 140 characters must end at byte 280. A count taken
  // as bytes would stop halfway.
  Text kana150;
  for (int i = 0; i < 150; ++i) kana150 += "\x82\xa0";
  const Text ascii100(100, 'a');
  struct Case {
    Text source;
    int start;
    int count;
    Text want;
  };
  // Start and count are in characters, whatever their width: in the row with start 2, the "b" is
  // the second character although it is the third byte. A count past the end returns what is
  // there.
  const Case cases[] = {
      {kana150, 1, 140, kana150.substr(0, 280)},
      {ascii100, 1, 140, ascii100},
      {"", 1, 5, ""},
      {"abc", 1, 0, ""},
      {"ab\x82", 1, 3, "ab\x82"},  // a lead byte in the last position comes alone
      {"\x82\xa0"
       "b\x82\xa1",
       2, 1, "b"},
      {"\x82\xa0"
       "b\x82\xa1",
       2, 5, "b\x82\xa1"},
      {"a\x82\xa0"
       "b",
       1, 2, "a\x82\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::mb_copy(c.source, c.start, c.count), c.want)
        << c.source.size() << " " << c.start << " " << c.count;
  }
}

TEST(TrimBlanks, Table) {
  struct Case {
    Text source;
    Text want;
  };
  // Control bytes and NUL are trimmed along with the blank, but the full-width blank stays, the
  // opposite of trim_spaces on both points. The text with NULs is built with its length, since
  // otherwise it would end at the first one.
  const Case cases[] = {
      {" \t\x01"
       "a b\r\n",
       "a b"},
      {"\x81\x40"
       "a\x81\x40",
       "\x81\x40"
       "a\x81\x40"},
      {std::string("\0x\0", 3), "x"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::trim_blanks(c.source), c.want);
    EXPECT_EQ(common::trim_blanks_view(c.source), c.want);
  }
}

TEST(Ascii, CaseLettersAndHexDigits) {
  // Only A-Z change: the bytes of a code page 932 character ("Ａ" is 0x82 0x60) stay.
  EXPECT_EQ(common::ascii_lower("Shift_JIS \x82\x60Z@["), "shift_jis \x82\x60z@[");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "[" and "{" differ by 0x20, just as a capital and its small letter do, so folding by that bit
  // without a range check would make them equal. The pair 0x82 0x60 and 0x82 0x81 is a full-width
  // A in both cases and must stay different.
  const Case cases[] = {{"ENV", "env", true},   {"Hosts", "hOSTS", true},
                        {"env", "env ", false}, {"\x82\x60", "\x82\x81", false},
                        {"", "", true},         {"[", "{", false}};
  for (const Case& c : cases) EXPECT_EQ(common::ascii_iequal(c.a, c.b), c.equal) << c.a;
  EXPECT_TRUE(common::ascii_istarts_with("HTTPS://x", "https://"));
  EXPECT_FALSE(common::ascii_istarts_with("http", "https://"));
  for (char c : std::string("09azAZ")) EXPECT_TRUE(common::is_ascii_alnum(c)) << c;
  // "@", "[", "`" and "{" are the direct neighbours of A-Z and a-z, so a range that is off by one
  // at either end shows up here.
  for (char c : std::string("-_ ~@[`{\x82")) EXPECT_FALSE(common::is_ascii_alnum(c)) << c;
  const std::string digits = "0123456789abcdefABCDEF";
  // Index and value agree up to "f" at 15. The capitals begin at index 16, so 6 is taken off: "A"
  // gives 10 and "F" at index 21 gives 15.
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(common::hex_value(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  for (char c : std::string("gG/:@ \x82")) EXPECT_EQ(common::hex_value(c), -1) << c;
  EXPECT_EQ(common::hex_digit(0), '0');
  EXPECT_EQ(common::hex_digit(10), 'A');
  EXPECT_EQ(common::hex_digit(15), 'F');
}

TEST(PictureFormat, ByExtensionOnly) {
  struct Case {
    const char* extension;
    const char* format;  // nullptr: none
  };
  // Letter case is ignored, but the extension must match as a whole: "jpe" is too short for
  // "jpeg", and the blank in "png " is not trimmed.
  const Case cases[] = {{"gif", "GIF"},   {"jpg", "JPEG"},   {"jpeg", "JPEG"}, {"JPG", "JPEG"},
                        {"png", "PNG"},   {"Png", "PNG"},    {"bmp", "BMP"},   {"tiff", nullptr},
                        {"jpe", nullptr}, {"png ", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    // A null result needs its own branch: EXPECT_STREQ compares the characters, while EXPECT_EQ
    // compares the pointer itself.
    const char* got = common::picture_format(c.extension);
    if (c.format)
      EXPECT_STREQ(got, c.format) << c.extension;
    else
      EXPECT_EQ(got, nullptr) << c.extension;
  }
}

TEST(Lines, SplitTable) {
  struct Case {
    Text text;
    std::vector<Text> want;
  };
  // CR LF is one line end, and a CR or LF alone is one as well. In "a\r\r\nb" the first CR stands
  // alone, which leaves an empty line, and LF CR counts as two ends. A line end closes its line
  // without opening another, so "a\n\n" has two lines, not three.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"a\n\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(common::split_lines(c.text), c.want) << c.text;
}

TEST(Lines, JoinEndsEveryLine) {
  EXPECT_EQ(common::join_lines({"a", "b"}), "a\r\nb\r\n");
  EXPECT_EQ(common::join_lines({""}), "\r\n");
  EXPECT_EQ(common::join_lines({}), "");
  // Splitting must undo joining. That works for empty lines because join_lines ends the last line
  // too: one empty line becomes "\r\n", while no lines become an empty text.
  std::vector<Text> lines = {"x", "", "\x82\xa0"};
  EXPECT_EQ(common::split_lines(common::join_lines(lines)), lines);
}

TEST(PercentEncode, Table) {
  struct Case {
    Text in;
    const char* want;
  };
  // A blank turns into "+", so a real plus sign has to become %2B to stay distinct. Encoding goes
  // byte by byte, which makes two escapes of one double-byte character, and the hex digits are
  // capitals.
  const Case cases[] = {
      {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
      {"a b", "a+b"},
      {"~", "%7E"},
      {"+&=/?#%", "%2B%26%3D%2F%3F%23%25"},
      {"\x82\xa0", "%82%A0"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::percent_encode(c.in), c.want);
}

TEST(IeVersion, EmptyWithoutRegistry) {
  EXPECT_EQ(common::ie_version(), "");
}

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied, because the text getenv points to may change with the next setenv. old_
    // stays empty if TZ was not set, which TearDown must tell from a TZ set to an empty text.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
  }
  void TearDown() override {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps its own zone data, so it has to reread the variable once the old value
    // is back.
    tzset();
  }
  // Takes the calendar year and month and turns them into what std::tm holds: years since 1900 and
  // months from 0, so April 2013 is stored as 113 and 3. The weekday and day of the year stay 0.
  static std::tm make(int y, int mo, int d, int h, int mi, int s, int isdst = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = isdst;
    return t;
  }
  std::optional<std::string> old_;
};

TEST_F(ZoneTest, LocalToUtcTable) {
  struct Case {
    const char* zone;
    std::tm local;
    std::tm want;
  };
  // Tokyo is nine hours ahead, so 05:00 on 1 January falls back to 20:00 on 31 December of the
  // year before. Berlin loses two hours in July and one in January, which shows the summer rule at
  // work. New York in April is four hours behind and crosses into the next day.
  const Case cases[] = {
      {"Asia/Tokyo", make(2013, 4, 25, 20, 37, 34), make(2013, 4, 25, 11, 37, 34)},
      // tm_isdst of the input is ignored: the zone rules decide.
      {"Asia/Tokyo", make(2013, 4, 25, 20, 37, 34, 1), make(2013, 4, 25, 11, 37, 34)},
      {"Asia/Tokyo", make(2014, 1, 1, 5, 0, 0), make(2013, 12, 31, 20, 0, 0)},
      {"Europe/Berlin", make(2013, 7, 1, 12, 0, 0), make(2013, 7, 1, 10, 0, 0)},
      {"Europe/Berlin", make(2013, 1, 15, 12, 0, 0, 1), make(2013, 1, 15, 11, 0, 0)},
      {"America/New_York", make(2013, 4, 25, 20, 37, 34), make(2013, 4, 26, 0, 37, 34)},
      {"UTC", make(2000, 2, 29, 23, 59, 59), make(2000, 2, 29, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    // No tzset follows, so local_to_utc has to take up the new zone by itself.
    setenv("TZ", c.zone, 1);
    std::tm got = common::local_to_utc(c.local);
    char g[32];
    char w[32];
    // std::tm has no comparison of its own. Formatting both sides compares date and time and
    // leaves out tm_isdst and the weekday, which the expected values do not fill in properly.
    std::strftime(g, sizeof g, "%Y-%m-%d %H:%M:%S", &got);
    std::strftime(w, sizeof w, "%Y-%m-%d %H:%M:%S", &c.want);
    EXPECT_STREQ(g, w) << c.zone;
  }
}

TEST(UnixTimeNow, MatchesSystemClock) {
  // Read with the same clock: std::time may lag system_clock by up to a second.
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = seconds();
  // Taken between two readings of the same clock, the value may equal either bound, so a second
  // that turns over during the test does no harm.
  const int64_t now = common::unix_time_now();
  const int64_t after = seconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
