#pragma once
// The sources an extraction reads: the twenty built-in feeds in the feed table's order, each
// with a switch, then the user's own sources (a feed, or the trending tags of a Mastodon
// server) in the order the user gives them, each with a name, an address and a switch.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/deploy.h"
#include "ripplecast/keywords/feed_table.h"

namespace ripplecast {

enum class SourceKind {
  Feed,      // RSS 2.0, RSS 1.0 or Atom 1.0, told apart by the document itself
  Mastodon,  // a Mastodon server's trending tags
};

struct KeywordSource {
  // The feed table's entry of a built-in source (its address and rule come from there);
  // nullptr for a source of the user.
  const FeedEntry* builtin = nullptr;
  std::string name;     // UTF-8; a built-in source's is feed_source_name()
  std::string address;  // UTF-8; the user's feed, or the Mastodon server; empty for built-ins
  SourceKind kind = SourceKind::Feed;
  bool enabled = true;
  bool operator==(const KeywordSource&) const = default;
};

// The built-in sources first, in the table's order, then the user's.
using SourceList = std::vector<KeywordSource>;

// An extraction of a thousand sources, one after the other, already takes minutes; more are
// refused rather than read.
inline constexpr std::size_t kMaxUserSources = 1000;
inline constexpr std::size_t kMaxAddressBytes = 2000;
inline constexpr std::size_t kMaxNameBytes = 200;
// A trend feed has tens of items; a source of the user gives at most this many keywords, and
// at most this many nodes of its document are visited (every one costs a pump step).
inline constexpr std::size_t kMaxSourceItems = 1000;
inline constexpr std::size_t kMaxSourceNodes = 20000;

inline constexpr std::string_view kMastodonTrendsPath = "/api/v1/trends/tags";
inline constexpr int kMastodonTagLimit = 20;

KeywordSource builtin_source(const FeedEntry& entry);
// The twenty built-in sources, all switched on: the list without a sources.ini.
SourceList default_sources();
// The sources an extraction reads, in order.
std::vector<KeywordSource> enabled_sources(const SourceList& list);
std::size_t user_source_count(const SourceList& list);

// What the source is read from: the feed table's address for a built-in source (empty when the
// deployment names no host for it), the user's feed address, or the trending tags of the
// user's Mastodon server.
std::string request_url(const KeywordSource& source, const common::DeploySettings& deploy);
// "<server>/api/v1/trends/tags?limit=20": the server's address without a closing "/".
std::string mastodon_trends_url(std::string_view server);
// The server of an address that names its trending tags ("https://host/api/v1/trends/tags?.."),
// or nothing for any other address.
std::optional<std::string> mastodon_server_of(std::string_view address);

// Why an address cannot be a source of the user (a UTF-8 sentence), or nothing when it can:
// http or https, a host, no blanks or control characters, no user name or password (they would
// be kept in the clear), at most kMaxAddressBytes.
std::optional<std::string> address_problem(std::string_view address);
// What the user typed, as an address: blanks trimmed, "https://" before a bare host name.
std::string normalise_address(std::string_view typed);
// A name as it is kept: valid UTF-8 (anything else as U+FFFD), control characters as spaces,
// blanks trimmed at both ends, cut at kMaxNameBytes on a character's boundary.
std::string clean_name(std::string_view name);
// A name for a source of that address when nothing better is known: its host.
std::string host_of(std::string_view address);

// "フィード" or "Mastodonトレンド".
std::string kind_caption(SourceKind kind);

}  // namespace ripplecast
