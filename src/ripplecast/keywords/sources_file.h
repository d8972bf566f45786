#pragma once
// sources.ini: the list of keyword sources in the program folder. UTF-8 (not code page 932 like
// the other files: names come from feeds and other readers' OPML files in any script, and an
// address may hold characters 932 lacks; "?" in their place would change them), CR LF lines,
// no byte-order mark (one is accepted on reading):
//
//   [sources]
//   version=1
//   user_sources=2        the number of [user.N] sections that follow
//   [builtin]
//   Get01=1 ... Get20=0   each built-in source's switch, in the table's order
//   [user.1]
//   name=...              then address=, kind= (feed or mastodon) and enabled= (1 or 0)
//
// The file is read strictly, so that one cut off or damaged halfway is never taken for a
// shorter list: every line, section and key must be as above, every section and key present
// once. Without the file the list is the twenty built-in sources, all on; it is written only
// when the user changes the list.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "common/data_file.h"
#include "ripplecast/keywords/keyword_sources.h"

namespace ripplecast {

inline constexpr const char* kSourcesFile = "sources.ini";

struct SourcesFile {
  common::FileStatus status = common::FileStatus::Missing;
  SourceList list = default_sources();  // the defaults unless Loaded
  std::string error;  // Unreadable: why, naming the file (UTF-8), for a message as it stands
};

// The list in the file's text, or why the text is not one (UTF-8, naming the line).
std::variant<SourceList, std::string> parse_sources(std::string_view bytes);
std::string serialize_sources(const SourceList& list);

// Never throws. Anything at the path that is not a readable regular file, or that does not
// hold a whole list, is Unreadable: the defaults are used, and the file is to be left alone.
SourcesFile read_sources_file(const std::filesystem::path& file);
// Written whole and renamed over the old one; throws common::FileError.
void write_sources_file(const std::filesystem::path& file, const SourceList& list);

}  // namespace ripplecast
