#pragma once
// Heatlist's nine list files in the program folder: "gt.dat" (the hot-trends table, one fully
// quoted line per row) and "01.dat" to "08.dat" (one ranking title per line). 932 bytes, CR LF
// after every line, written whole through a temporary file.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/text.h"
#include "heatlist/core/hot_trends.h"

namespace heatlist {

inline constexpr const char* kHotTrendsFile = "gt.dat";
inline constexpr std::size_t kRankingListCount = 8;

// "gt.dat" for page 0, "01.dat" to "08.dat" for pages 1 to 8.
std::filesystem::path list_file(const std::filesystem::path& folder, std::size_t page);

// Loaded: the list holds the file's content; Missing or Unreadable: the list is left as it was.
using ListFileStatus = common::FileStatus;

// Rows of gt.dat text: every line (empty ones included) is a row. A line in the fully quoted
// form reads back exactly; any other line reads fields 1 to 3 with csv_field.
std::vector<HotTrendRow> parse_hot_trends(const common::Text& content);
// One fully quoted line per row; line breaks inside a value become spaces.
common::Text format_hot_trends(const std::vector<HotTrendRow>& rows);
// Lines of a ranking file; a NUL byte ends the text.
std::vector<common::Text> parse_ranking(const common::Text& content);
// Every title followed by CR LF; a line break inside a title becomes a space.
common::Text format_ranking(const std::vector<common::Text>& lines);

// Single files. Loading replaces `out` only when the status is Loaded. Saving throws
// common::FileError when the file cannot be written (the old file is then untouched).
ListFileStatus load_hot_trends_file(const std::filesystem::path& file,
                                    std::vector<HotTrendRow>& out);
ListFileStatus load_ranking_file(const std::filesystem::path& file, std::vector<common::Text>& out);
void save_hot_trends_file(const std::filesystem::path& file, const std::vector<HotTrendRow>& rows);
void save_ranking_file(const std::filesystem::path& file, const std::vector<common::Text>& lines);

// The nine lists; ranking[N - 1] is list number N.
struct HeatLists {
  std::vector<HotTrendRow> hot_trends;
  std::array<std::vector<common::Text>, kRankingListCount> ranking;
  bool operator==(const HeatLists&) const = default;
};
// Status of each file, indexed by page (0: gt.dat, N: "0N.dat").
using ListStatuses = std::array<ListFileStatus, kRankingListCount + 1>;

// Loads every file of the folder into `lists`; a list whose file is missing or unreadable is
// left as it was.
ListStatuses load_lists(const std::filesystem::path& folder, HeatLists& lists);
// Writes every file whose `write[page]` is true (all, by default), also for empty lists. One file
// that cannot be written does not stop the others; the messages of those that failed are
// returned (empty when all were written).
std::vector<std::string> save_lists(const std::filesystem::path& folder, const HeatLists& lists,
                                    const std::array<bool, kRankingListCount + 1>& write = {
                                        true, true, true, true, true, true, true, true, true});
// The `write` mask for save_lists after a load: every page but those whose file exists and
// could not be read, so that such a file is not replaced by an empty list. A window that fills
// such a list anew (a collection run) sets its page back to true.
std::array<bool, kRankingListCount + 1> writable_pages(const ListStatuses& statuses);

}  // namespace heatlist
