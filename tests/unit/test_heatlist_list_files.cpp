// Heatlist's list files: exact bytes, round trips, what older or odd files read as, and files
// that are missing or cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/codepage.h"
#include "heatlist/core/list_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using common::Text;
using heatlist::HeatLists;
using heatlist::HotTrendRow;
using heatlist::ListFileStatus;

// Literals here are UTF-8, while list values are held as code page 932 bytes, so Japanese text
// goes through this first. Plain ASCII has the same bytes in both and is written directly.
Text sj(const std::string& utf8) {
  return common::utf8_to_cp932(utf8);
}

// Binary mode keeps CR and LF as stored. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

class ListFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("hl_lists_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(ListFiles, Names) {
  EXPECT_EQ(heatlist::list_file("/p", 0), fs::path("/p/gt.dat"));
  EXPECT_EQ(heatlist::list_file("/p", 1), fs::path("/p/01.dat"));
  EXPECT_EQ(heatlist::list_file("/p", 8), fs::path("/p/08.dat"));
}

TEST(ListFiles, ExactBytes) {
  EXPECT_EQ(heatlist::format_hot_trends({}), "");
  EXPECT_EQ(heatlist::format_ranking({}), "");
  // Each field is quoted and an inner quote is doubled. A row of three empty fields still writes
  // its quotes and commas.
  EXPECT_EQ(heatlist::format_hot_trends({{"k", "say \"hi\", ok", "http://n/?a=1,2"}, {"", "", ""}}),
            "\"k\",\"say \"\"hi\"\", ok\",\"http://n/?a=1,2\"\r\n\"\",\"\",\"\"\r\n");
  EXPECT_EQ(heatlist::format_ranking({"a", "", " b "}), "a\r\n\r\n b \r\n");
  // A value never splits into two lines.
  EXPECT_EQ(heatlist::format_ranking({"one\r\ntwo\nthree\rfour"}), "one two three four\r\n");
  // CR LF together becomes one space, not two: "a\r\nb" is written as "a b".
  EXPECT_EQ(heatlist::format_hot_trends({{"k\n", "a\r\nb", "u"}}), "\"k \",\"a b\",\"u\"\r\n");
}

TEST(ListFiles, HotTrendsLinesAsRead) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<HotTrendRow> rows;
  };
  // A field ends at a quote that is not doubled, so "x"",""y" is one field, x","y, although it
  // holds the sequence that otherwise separates two. The s suffix on the NUL case keeps the bytes
  // after the NUL in the string; reading stops there, so d gets two empty fields and e is lost.
  const Case cases[] = {
      {"final break", "\"a\",\"b\",\"c\"\r\n", {{"a", "b", "c"}}},
      {"no final break", "\"a\",\"b\",\"c\"", {{"a", "b", "c"}}},
      {"lone CR and LF",
       "\"a\",\"b\",\"c\"\r\"d\",\"e\",\"f\"\n",
       {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"empty line is an empty row",
       "\"a\",\"b\",\"c\"\r\n\r\n\"d\",\"e\",\"f\"\r\n",
       {{"a", "b", "c"}, {"", "", ""}, {"d", "e", "f"}}},
      {"quote next to a comma reads back",
       "\"x\"\",\"\"y\",\"h,\"\"q\"\"\",\"u\"\r\n",
       {{"x\",\"y", "h,\"q\"", "u"}}},
      {"fewer fields", "\"a\",\"b\"\r\n", {{"a", "b", ""}}},
      {"unquoted line by csv_field", "a,b,c\r\n", {{"a", "b", "c"}}},
      {"partly quoted line by csv_field", "\"a\",b\r\n", {{"a", "b", ""}}},
      {"NUL ends the reading",
       "\"a\",\"b\",\"c\"\r\n\"d\"\0,\"e\"\r\n"s,
       {{"a", "b", "c"}, {"d", "", ""}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(heatlist::parse_hot_trends(c.content), c.rows) << c.name;
}

TEST(ListFiles, RankingLinesAsRead) {
  struct Case {
    std::string content;
    std::vector<Text> lines;
  };
  // A break ends a line rather than starting one: "a\r\nb\r\n" and "a\r\nb" both give two lines,
  // "\r\n" gives one empty line and an empty file gives none.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},         {"a\r\nb", {"a", "b"}}, {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}}, {"\r\n", {""}},         {"", {}},
      {"a\r\nb\0c\r\nd"s, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(heatlist::parse_ranking(c.content), c.lines) << c.content;
}

TEST_F(ListFolder, SaveThenLoadGivesTheSameLists) {
  HeatLists lists;
  lists.hot_trends = {
      {sj("天気"), sj("天気, 雨\"のち\"晴れ"), "http://n/1?a=1&b=2"},
      {sj("東京～大阪"), "a\",\"b", ""},  // quotes next to commas
      {"", "", ""},                       // an empty row
      {" x,", "\"quoted\"", "end,"},
  };
  // ranking[i] belongs to page i + 1, since page 0 is the hot trends: this list goes to 01.dat and
  // ranking[7] to 08.dat.
  lists.ranking[0] = {sj("大谷翔平"), sj("  前後に空白  "), sj("大谷翔平")};
  lists.ranking[1] = {"a,b", "\"q\"", ""};
  lists.ranking[7] = {sj("表示")};  // 0x95 0x5C: a trail byte that is a backslash
  ASSERT_TRUE(heatlist::save_lists(dir_, lists).empty());
  for (std::size_t page = 0; page <= 8; ++page)
    EXPECT_TRUE(fs::exists(heatlist::list_file(dir_, page)));
  EXPECT_EQ(fs::file_size(dir_ / "03.dat"), 0u);  // an empty list is an empty file

  HeatLists back;
  const auto statuses = heatlist::load_lists(dir_, back);
  for (auto s : statuses) EXPECT_EQ(s, ListFileStatus::Loaded);
  EXPECT_EQ(back, lists);
}

TEST_F(ListFolder, LineBreaksInsideValuesBecomeSpaces) {
  HeatLists lists;
  lists.hot_trends = {{"k", "line1\r\nline2", "u"}};
  lists.ranking[2] = {"a\nb", "c"};
  ASSERT_TRUE(heatlist::save_lists(dir_, lists).empty());
  HeatLists back;
  heatlist::load_lists(dir_, back);
  EXPECT_EQ(back.hot_trends, (std::vector<HotTrendRow>{{"k", "line1 line2", "u"}}));
  EXPECT_EQ(back.ranking[2], (std::vector<Text>{"a b", "c"}));
}

TEST_F(ListFolder, MissingAndUnreadableFilesLeaveListsAsTheyWere) {
  put(dir_ / "01.dat", "x\r\ny\r\n");
  // A directory passes for an existing file but gives no content, which separates Unreadable from
  // Missing.
  fs::create_directory(dir_ / "02.dat");  // exists, cannot be read as a file
  HeatLists lists;
  lists.hot_trends = {{"kept", "", ""}};
  lists.ranking[1] = {"kept too"};
  const auto statuses = heatlist::load_lists(dir_, lists);
  EXPECT_EQ(statuses[0], ListFileStatus::Missing);
  EXPECT_EQ(statuses[1], ListFileStatus::Loaded);
  EXPECT_EQ(statuses[2], ListFileStatus::Unreadable);
  EXPECT_EQ(statuses[3], ListFileStatus::Missing);
  EXPECT_EQ(lists.hot_trends, (std::vector<HotTrendRow>{{"kept", "", ""}}));
  // A loaded page replaces its list, while ranking[1], which is page 2, keeps what it held before
  // the call.
  EXPECT_EQ(lists.ranking[0], (std::vector<Text>{"x", "y"}));
  EXPECT_EQ(lists.ranking[1], (std::vector<Text>{"kept too"}));

  const auto write = heatlist::writable_pages(statuses);
  // Page 2 alone is held back: a save would replace content that was not read. Missing pages may
  // be written, as there is nothing to lose.
  for (std::size_t page = 0; page <= 8; ++page) EXPECT_EQ(write[page], page != 2) << page;
}

TEST_F(ListFolder, SaveSkipsPagesNotToWriteAndReportsFailures) {
  put(dir_ / "02.dat", "old\r\n");
  HeatLists lists;
  std::array<bool, 9> write{};
  write.fill(true);
  write[2] = false;
  // The lists are empty, so a page that is written becomes an empty file and the skipped one keeps
  // its old line.
  ASSERT_TRUE(heatlist::save_lists(dir_, lists, write).empty());
  EXPECT_EQ(slurp(dir_ / "02.dat"), "old\r\n");
  EXPECT_EQ(slurp(dir_ / "01.dat"), "");

  fs::remove(dir_ / "05.dat");
  fs::create_directory(dir_ / "05.dat");  // cannot be replaced by a file
  // Without a mask all nine pages are written, so 02.dat loses its old line now, and the failure
  // of one page does not end the save.
  const auto failures = heatlist::save_lists(dir_, lists);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("05.dat"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "02.dat"), "");  // the others were written

  // The folder is not made on demand; each of the nine pages fails and is reported by itself.
  EXPECT_EQ(heatlist::save_lists(dir_ / "no-such-folder", lists).size(), 9u);
}

}  // namespace
