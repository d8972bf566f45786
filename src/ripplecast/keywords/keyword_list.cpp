/*
 * Converts tally text and list-file bytes into rows, and rows back into quoted lines. Loading and
 * saving wrap file access around parse_list_file and list_file_text, and the export puts a header
 * before that same text, so a change to list_line alters both files.
 */
#include "ripplecast/keywords/keyword_list.h"

#include <system_error>

#include "common/codepage.h"
#include "common/files.h"
#include "common/quoted_csv.h"

namespace ripplecast {

namespace {

const common::Text& export_header() {
  // Built on the first call and then reused. The literals are converted because the rows hold code
  // page 932 bytes, and joining UTF-8 to them would mix encodings in one file.
  static const common::Text header =
      common::quote_fields({common::utf8_to_cp932("キーワード"), common::utf8_to_cp932("スコア")});
  return header;
}

KeywordRow parse_list_line(const common::Text& line) {
  // What Save_List writes reads back whole; anything else as the list file was always read.
  if (auto fields = common::parse_quoted_fields(line)) {
    KeywordRow row;
    // A line with a single quoted field leaves the score empty; fields past the second are
    // dropped.
    if (fields->size() >= 1) row.keyword = std::move((*fields)[0]);
    if (fields->size() >= 2) row.score = std::move((*fields)[1]);
    return row;
  }
  return {common::csv_field(line, 1), common::csv_field(line, 2)};
}

}  // namespace

std::vector<KeywordRow> rows_from_tally(const common::Text& tally) {
  std::vector<KeywordRow> rows;
  for (const common::Text& line : common::split_lines(tally)) {
    // The tally puts the count first, so the fields swap: "00012", a tab and "abc" become keyword
    // "abc" and score "12".
    rows.push_back({common::tab_field(line, 2),
                    common::trim_blanks(common::zero_to_space(common::tab_field(line, 1), false))});
  }
  return rows;
}

common::Text list_line(const KeywordRow& row) {
  return common::quote_fields({row.keyword, row.score});
}

common::Text list_file_text(const std::vector<KeywordRow>& rows) {
  common::Text out;
  for (const KeywordRow& row : rows) {
    out += list_line(row);
    out += "\r\n";
  }
  return out;
}

std::vector<KeywordRow> parse_list_file(const std::string& bytes) {
  std::vector<KeywordRow> rows;
  for (const common::Text& line : common::split_lines(bytes)) rows.push_back(parse_list_line(line));
  return rows;
}

common::FileStatus Load_List(const std::filesystem::path& file, std::vector<KeywordRow>& rows,
                             std::string& error) {
  const common::DataFile read = common::read_data_file(file);
  // Rows are replaced on failure too, so only the returned status tells an unreadable file from an
  // empty one.
  rows = read.status == common::FileStatus::Loaded ? parse_list_file(read.bytes)
                                                   : std::vector<KeywordRow>();
  error = read.error;
  return read.status;
}

void Save_List(const std::filesystem::path& file, const std::vector<KeywordRow>& rows) {
  common::write_file_atomic(file, list_file_text(rows));
}

common::Text export_csv_text(const std::vector<KeywordRow>& rows) {
  return export_header() + "\r\n" + list_file_text(rows);
}

void write_csv_export(const std::filesystem::path& file, const std::vector<KeywordRow>& rows) {
  common::write_file_atomic(file, export_csv_text(rows));
}

}  // namespace ripplecast
