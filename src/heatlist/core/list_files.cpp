/*
 * Moves the nine lists between memory and their files in one folder. Loading goes from page number
 * to file name, to bytes with a status, to rows or lines; saving runs the other way and flattens
 * line breaks so that one entry stays one line. Page 0 is the hot-trends table and page N is
 * ranking[N - 1], an offset that load_lists and save_lists must apply alike. The statuses from
 * load_lists can go through writable_pages to become the mask for save_lists.
 */
#include "heatlist/core/list_files.h"

#include <system_error>

#include "common/files.h"
#include "common/quoted_csv.h"

namespace heatlist {

namespace fs = std::filesystem;

namespace {

// Neither file format can hold a line break inside a value: each break (CR LF, CR or LF) is
// written as one space so that a value never splits into two lines.
common::Text one_line(const common::Text& value) {
  common::Text out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break: a, CR, LF, b becomes a, space, b, while LF CR gives two spaces.
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The text ends at the first NUL; without one, nul is npos and substr keeps the whole content.
std::vector<common::Text> file_lines(const common::Text& content) {
  const std::size_t nul = content.find('\0');
  return common::split_lines(std::string_view(content).substr(0, nul));
}

// Reads a whole file, telling a missing one from one that cannot be read.
ListFileStatus read_list_file(const fs::path& file, common::Text& content) {
  common::DataFile read = common::read_data_file(file);
  // The bytes are handed over whatever the status, so callers must test it before parsing.
  content = std::move(read.bytes);
  return read.status;
}

}  // namespace

fs::path list_file(const fs::path& folder, std::size_t page) {
  if (page == 0) return folder / kHotTrendsFile;
  std::string name = std::to_string(page);
  // Page 3 gives 3, then 03, then 03.dat.
  if (name.size() < 2) name.insert(0, "0");
  return folder / (name + ".dat");
}

std::vector<HotTrendRow> parse_hot_trends(const common::Text& content) {
  std::vector<HotTrendRow> rows;
  for (const common::Text& line : file_lines(content)) {
    HotTrendRow row;
    if (auto fields = common::parse_quoted_fields(line)) {
      // A short line leaves the remaining fields empty; fields past the third are ignored.
      if (fields->size() > 0) row.keyword = (*fields)[0];
      if (fields->size() > 1) row.headline = (*fields)[1];
      if (fields->size() > 2) row.url = (*fields)[2];
    } else {
      // csv_field counts from 1, whereas the vector above counts from 0.
      row.keyword = common::csv_field(line, 1);
      row.headline = common::csv_field(line, 2);
      row.url = common::csv_field(line, 3);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

common::Text format_hot_trends(const std::vector<HotTrendRow>& rows) {
  std::vector<common::Text> lines;
  lines.reserve(rows.size());
  for (const HotTrendRow& r : rows)
    lines.push_back(
        common::quote_fields({one_line(r.keyword), one_line(r.headline), one_line(r.url)}));
  return common::join_lines(lines);
}

std::vector<common::Text> parse_ranking(const common::Text& content) {
  return file_lines(content);
}

common::Text format_ranking(const std::vector<common::Text>& lines) {
  std::vector<common::Text> out;
  out.reserve(lines.size());
  for (const common::Text& l : lines) out.push_back(one_line(l));
  return common::join_lines(out);
}

ListFileStatus load_hot_trends_file(const fs::path& file, std::vector<HotTrendRow>& out) {
  common::Text content;
  const ListFileStatus status = read_list_file(file, content);
  if (status == ListFileStatus::Loaded) out = parse_hot_trends(content);
  return status;
}

ListFileStatus load_ranking_file(const fs::path& file, std::vector<common::Text>& out) {
  common::Text content;
  const ListFileStatus status = read_list_file(file, content);
  if (status == ListFileStatus::Loaded) out = parse_ranking(content);
  return status;
}

void save_hot_trends_file(const fs::path& file, const std::vector<HotTrendRow>& rows) {
  // The whole text is built before the write begins, so a failure in formatting leaves the file
  // alone.
  common::write_file_atomic(file, format_hot_trends(rows));
}

void save_ranking_file(const fs::path& file, const std::vector<common::Text>& lines) {
  common::write_file_atomic(file, format_ranking(lines));
}

ListStatuses load_lists(const fs::path& folder, HeatLists& lists) {
  ListStatuses statuses{};
  statuses[0] = load_hot_trends_file(list_file(folder, 0), lists.hot_trends);
  // A file is tried whatever the status of the one before; 08.dat, page 8, fills ranking[7].
  for (std::size_t n = 1; n <= kRankingListCount; ++n)
    statuses[n] = load_ranking_file(list_file(folder, n), lists.ranking[n - 1]);
  return statuses;
}

std::vector<std::string> save_lists(const fs::path& folder, const HeatLists& lists,
                                    const std::array<bool, kRankingListCount + 1>& write) {
  std::vector<std::string> failures;
  for (std::size_t page = 0; page <= kRankingListCount; ++page) {
    if (!write[page]) continue;
    // The try sits inside the loop so that a FileError costs only its own page; other exceptions
    // leave the function.
    try {
      if (page == 0) {
        save_hot_trends_file(list_file(folder, 0), lists.hot_trends);
      } else {
        save_ranking_file(list_file(folder, page), lists.ranking[page - 1]);
      }
    } catch (const common::FileError& e) {
      failures.emplace_back(e.what());
    }
  }
  return failures;
}

std::array<bool, kRankingListCount + 1> writable_pages(const ListStatuses& statuses) {
  std::array<bool, kRankingListCount + 1> out{};
  // Both arrays are indexed by page, so the result fits save_lists directly.
  for (std::size_t i = 0; i < statuses.size(); ++i) out[i] = common::may_write_back(statuses[i]);
  return out;
}

}  // namespace heatlist
