#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quoted_csv.h"
#include "common/text.h"

namespace {

using Fields = std::vector<common::Text>;

TEST(QuotedCsv, WritesEveryFieldQuoted) {
  struct Case {
    Fields fields;
    const char* want;
  };
  const Case cases[] = {
      {{"a", "b"}, "\"a\",\"b\""}, {{""}, "\"\""}, {{"a\"b"}, "\"a\"\"b\""},
      {{"", ""}, "\"\",\"\""},     {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::quote_fields(c.fields), c.want);
}

TEST(QuotedCsv, EveryValueReadsBackUnchanged) {
  const Fields values = {"",
                         "plain",
                         "ends in a comma,",
                         ",starts with one",
                         "holds \", inside",
                         "\",",
                         "\"",
                         "\"\"",
                         ",",
                         "\",\"",
                         " spaced ",
                         "\x82\xa0\x82\xa2,\x81\x40",
                         "http://example.com/?a=1&b=\"2\""};
  for (const auto& v : values) {
    const Fields one = {v};
    EXPECT_EQ(common::parse_quoted_fields(common::quote_fields(one)), one) << v;
    const Fields three = {v, "mid", v};
    EXPECT_EQ(common::parse_quoted_fields(common::quote_fields(three)), three) << v;
  }
  // Plain values also read the same through csv_field.
  const auto line = common::quote_fields({"keyword", "headline", "http://x/"});
  EXPECT_EQ(common::csv_field(line, 2), "headline");
}

TEST(QuotedCsv, OtherLinesAreRefused) {
  const char* lines[] = {
      "",             // no field at all
      "a,b",          // unquoted
      "\"a\",b",      // second field unquoted
      "\"a",          // no closing quote
      "\"a\"\"",      // the last quote is doubled, so still open
      "\"a\"x",       // text after the closing quote
      "\"a\",",       // comma without a field after it
      " \"a\"",       // blank before
      "\"a\" ",       // blank after
      "\"a\"\r\n",    // line end left on
      "\"a\";\"b\"",  // other separator
  };
  for (const char* l : lines) EXPECT_EQ(common::parse_quoted_fields(l), std::nullopt) << l;
}

}  // namespace
