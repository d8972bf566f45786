#pragma once
// OPML 2.0 import and export of the source list. A feed is an outline with type="rss" (or no
// type) and an xmlUrl, named by its text or title; nested outlines (another reader's folders)
// are read flat, in document order. Our own attributes, in the namespace kOpmlNamespace, keep
// what other readers have no word for: a built-in source's operation and every source's switch,
// and a Mastodon server (an outline of type "link" with its url, so other readers take it for
// a plain link).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/deploy.h"
#include "ripplecast/keywords/keyword_sources.h"

namespace ripplecast {

inline constexpr std::string_view kOpmlNamespace = "urn:x-ripplecast:sources:1";

struct OpmlSources {
  // The user's sources the file names, in its order, with their switches (on unless our own
  // attribute says off); addresses not usable as a source are left out and counted.
  std::vector<KeywordSource> sources;
  // Built-in sources the file names by our own attribute, with their switch.
  std::vector<std::pair<std::size_t, bool>> builtin;  // index in the feed table, switch
  std::size_t unusable = 0;  // outlines with an address that is not http(s) and the like
};

// The sources of an OPML document, or (second) why the bytes are not one: not XML, or not
// opml/body. Never throws.
struct OpmlRead {
  std::optional<OpmlSources> sources;
  std::string error;  // UTF-8 sentence when sources is empty
};
OpmlRead read_opml(const std::string& bytes);

// The whole list as an OPML 2.0 document (UTF-8); a built-in source's address is the one the
// deployment gives it.
std::string write_opml(const SourceList& list, const common::DeploySettings& deploy);

// What an import did to a list.
struct ImportCount {
  std::size_t added = 0;
  std::size_t duplicates = 0;  // an address the list already held (or the file twice)
  std::size_t unusable = 0;
  std::size_t over_limit = 0;  // past kMaxUserSources
  std::size_t builtin = 0;     // switches of built-in sources taken over
};
// Adds the file's sources after the user's sources of `list`, skipping the addresses already
// there (built-in ones included), and takes over the built-in switches it names.
ImportCount import_sources(SourceList& list, const OpmlSources& file,
                           const common::DeploySettings& deploy);
// The import's result as one message for the user (UTF-8).
std::string import_message(const ImportCount& count);

}  // namespace ripplecast
