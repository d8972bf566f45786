#pragma once
// The keyword list's rows and their files: the list file kwd.lst (kept between runs) and the
// CSV export. Both are lines of two fully quoted fields, code page 932, CR LF, no BOM.
#include <filesystem>
#include <vector>

#include "common/data_file.h"
#include "common/text.h"

namespace ripplecast {

// The folder of the feeds' last answers, in the program folder.
inline constexpr const char* kFeedCacheFolder = "feedcache";

inline constexpr const char* kKeywordListFile = "kwd.lst";

struct KeywordRow {
  common::Text keyword;
  common::Text score;  // as shown: plain decimal after an extraction, as stored after a load
  bool operator==(const KeywordRow&) const = default;
};

// Rows of a tally text: keyword after the first tab, count without its leading zeros.
std::vector<KeywordRow> rows_from_tally(const common::Text& tally);

// "keyword","score" with inner double quotes doubled; no line end.
common::Text list_line(const KeywordRow& row);
// Every row as a list line with CR LF; nothing for no rows.
common::Text list_file_text(const std::vector<KeywordRow>& rows);
// One row per line, an empty line included. Lines in the fully quoted form read back
// exactly; other lines are read field by field with csv_field.
std::vector<KeywordRow> parse_list_file(const std::string& bytes);

// `Load_List`: the rows of the list file into `rows` (none when it is missing or cannot be
// read). Returns how the read went; for an unreadable file, `error` says why. Such a file is to
// be left alone at exit (common::may_write_back).
common::FileStatus Load_List(const std::filesystem::path& file, std::vector<KeywordRow>& rows,
                             std::string& error);
// `Save_List`: writes every row (an empty file for none), replacing the file whole. Throws
// FileError.
void Save_List(const std::filesystem::path& file, const std::vector<KeywordRow>& rows);

// The CSV export: the header line "キーワード","スコア", then the list lines.
common::Text export_csv_text(const std::vector<KeywordRow>& rows);
// Writes the export, replacing the file whole; an existing file stays as it was when this
// throws FileError.
void write_csv_export(const std::filesystem::path& file, const std::vector<KeywordRow>& rows);

}  // namespace ripplecast
