// Keyword list rows: from the tally, the list file kwd.lst and the CSV export bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "ripplecast/keywords/keyword_list.h"
#include "support/temp_dir.h"

namespace ripplecast {
// gtest finds this through the namespace of KeywordRow, so it has to stay in ripplecast. Without
// it a failed comparison would not print the rows in this readable form.
void PrintTo(const KeywordRow& r, std::ostream* os) {
  *os << "{" << r.keyword << "|" << r.score << "}";
}
}  // namespace ripplecast

namespace {

namespace fs = std::filesystem;
using ripplecast::KeywordRow;

// The literals in this source are UTF-8 while the rows hold CP932 bytes, so Japanese text is
// converted before it is compared.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("rc_kwd") {}
};

TEST(KeywordList, RowsFromTally) {
  struct Case {
    const char* name;
    std::string tally;
    std::vector<KeywordRow> rows;
  };
  // A tally line is a zero-padded count, a tab, the keyword and CRLF. "00120" becomes "120", and
  // the six-digit row shows that the split has to follow the tab, not a fixed width of five.
  const Case cases[] = {
      {"empty tally", "", {}},
      {"scores lose their leading zeros",
       "00003\t" + sj("台風") + "\r\n00120\tB\r\n",
       {{sj("台風"), "3"}, {"B", "120"}}},
      {"six-digit count", "100000\tX\r\n", {{"X", "100000"}}},
      {"only the part before a second tab is the keyword", "00001\ta\tb\r\n", {{"a", "1"}}},
      {"full-width spaces of a keyword kept",
       "00002\t" + sj("　年越しそば　") + "\r\n",
       {{sj("　年越しそば　"), "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ripplecast::rows_from_tally(c.tally), c.rows);
  }
}

TEST(KeywordList, LinesAreFullyQuoted) {
  struct Case {
    KeywordRow row;
    std::string line;
  };
  // A quote inside a field is doubled, so a"b is written as "a""b". Both fields get their quotes
  // even when they are empty.
  const Case cases[] = {
      {{"abc", "3"}, "\"abc\",\"3\""},
      {{"a\"b", "12"}, "\"a\"\"b\",\"12\""},
      {{"a,b", "1"}, "\"a,b\",\"1\""},
      {{"", ""}, "\"\",\"\""},
      {{sj("東京～大阪"), "5"}, "\"" + sj("東京～大阪") + "\",\"5\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ripplecast::list_line(c.row), c.line);
  // The last line ends in CRLF too, so the file has as many line ends as rows.
  EXPECT_EQ(ripplecast::list_file_text({{"a", "2"}, {"b", "1"}}), "\"a\",\"2\"\r\n\"b\",\"1\"\r\n");
  EXPECT_EQ(ripplecast::list_file_text({}), "");
}

// Whatever Save_List writes, Load_List gives back, also keywords csv_field alone cannot.
TEST(KeywordList, RoundTrip) {
  // Picked to mislead a reader that looks for a quote followed by a comma. The third row is
  // written as "quote then comma "",x","2", where the doubled quote stands right before a comma
  // without ending the field. Blanks around a keyword or score must survive as well.
  const std::vector<KeywordRow> rows = {
      {sj("台風"), "12"},
      {"ends with a comma,", "3"},
      {"quote then comma \",x", "2"},
      {"\"", "1"},
      {"\"\"", "1"},
      {",", ""},
      {"", ""},
      {" padded ", " 7 "},
      {sj("表示"), "1"},  // second byte 0x5C, the backslash
      {"a\"\"b,\"c\"", "9"},
  };
  TempDir dir;
  const fs::path file = dir.path() / ripplecast::kKeywordListFile;
  ripplecast::Save_List(file, rows);
  std::vector<KeywordRow> read;
  std::string error;
  EXPECT_EQ(ripplecast::Load_List(file, read, error), common::FileStatus::Loaded);
  EXPECT_EQ(read, rows);
}

TEST(KeywordList, LoadReadsOtherLinesWithCsvField) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeywordRow> rows;
  };
  // Lines that list_line would not produce. An empty line still gives a row, so later rows keep
  // their place, but the line end after the last row does not add one. CR and LF each end a line
  // on their own, and CRLF ends just one.
  const Case cases[] = {
      {"empty file", "", {}},
      {"an empty line is a row with empty fields",
       "\"a\",\"1\"\r\n\r\n\"b\",\"2\"\r\n",
       {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"unquoted fields", "abc,5\r\n", {{"abc", "5"}}},
      {"partly quoted", "\"abc\",5\r\n", {{"abc", "5"}}},
      {"missing score", "\"abc\"\r\n", {{"abc", ""}}},
      {"fields beyond the second ignored", "\"a\",\"1\",\"x\"\r\n", {{"a", "1"}}},
      {"lone LF and CR end lines, last line without end",
       "\"a\",\"1\"\n\"b\",\"2\"\r\"c\",\"3\"",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ripplecast::parse_list_file(c.bytes), c.rows);
  }
}

TEST(KeywordList, Files) {
  TempDir dir;
  const fs::path file = dir.path() / ripplecast::kKeywordListFile;
  // Filled beforehand to show that Load_List empties the vector instead of adding to it.
  std::vector<ripplecast::KeywordRow> rows{{"old", "1"}};
  std::string error;
  EXPECT_EQ(ripplecast::Load_List(file, rows, error), common::FileStatus::Missing);
  EXPECT_TRUE(rows.empty()) << "a missing file is an empty list";

  ripplecast::Save_List(file, {{"a", "1"}});
  // Saving no rows must replace the earlier contents and leave a file of zero bytes. The next load
  // then says Loaded, not Missing.
  ripplecast::Save_List(file, {});
  ASSERT_TRUE(fs::exists(file)) << "an empty list is still written";
  EXPECT_EQ(common::read_file(file), "");
  EXPECT_EQ(ripplecast::Load_List(file, rows, error), common::FileStatus::Loaded);
  EXPECT_TRUE(rows.empty());

  // Something in the file's place that cannot be read: no rows, and the reason.
  fs::remove(file);
  // A folder under the file's name is unreadable as a file for root too, so the case does not
  // depend on who runs the tests.
  fs::create_directory(file);
  rows = {{"old", "1"}};
  EXPECT_EQ(ripplecast::Load_List(file, rows, error), common::FileStatus::Unreadable);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(error, file.string() + "を読み込めません");

  EXPECT_THROW(ripplecast::Save_List(dir.path() / "missing" / "kwd.lst", {{"a", "1"}}),
               common::FileError);
}

TEST(KeywordList, CsvExport) {
  // Spelled as raw bytes so that the expected header does not pass through the same conversion as
  // the code under test.
  const std::string header =
      "\"\x83\x4c\x81\x5b\x83\x8f\x81\x5b\x83\x68\",\"\x83\x58\x83\x52\x83\x41\"\r\n";
  // An export without rows still has its header line, unlike the list file, which is then empty.
  EXPECT_EQ(ripplecast::export_csv_text({}), header);
  EXPECT_EQ(ripplecast::export_csv_text({{"a\"b", "3"}, {"c,d", "1"}}),
            header + "\"a\"\"b\",\"3\"\r\n\"c,d\",\"1\"\r\n");

  TempDir dir;
  const fs::path file = dir.path() / "out.csv";
  // Old contents in place show that the export replaces the file and does not append to it.
  common::write_file_atomic(file, "old");
  ripplecast::write_csv_export(file, {{"k", "2"}});
  EXPECT_EQ(common::read_file(file), header + "\"k\",\"2\"\r\n");
  EXPECT_THROW(ripplecast::write_csv_export(dir.path() / "missing" / "out.csv", {{"k", "2"}}),
               common::FileError);
  EXPECT_EQ(common::read_file(file), header + "\"k\",\"2\"\r\n");
}

}  // namespace
