/*
 * Builds the source list, works out the address each source is fetched from, and checks and tidies
 * addresses and names. A source with a `builtin` pointer gets its address from the feed table and
 * the deployment; otherwise its own `address` counts, with the trends path added for a Mastodon
 * server. A bare host name has to pass through normalise_address before address_problem, which
 * refuses an address without a scheme.
 */
#include "ripplecast/keywords/keyword_sources.h"

#include <unicode/utf8.h>

#include "common/ascii.h"
#include "common/text.h"

namespace ripplecast {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Where the authority of an http(s) address starts, or npos.
std::size_t authority_start(std::string_view address) {
  if (common::ascii_istarts_with(address, kHttp)) return kHttp.size();
  if (common::ascii_istarts_with(address, kHttps)) return kHttps.size();
  return std::string_view::npos;
}

std::string_view authority_of(std::string_view address) {
  const std::size_t start = authority_start(address);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = address.substr(start);
  return rest.substr(0, rest.find_first_of("/?#"));
}

void append_utf8(std::string& out, UChar32 c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t at = 0;
  UBool error = false;
  // U8_APPEND sets `error` instead of writing when the code point cannot be encoded; nothing is
  // appended then.
  U8_APPEND(buffer, at, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buffer, static_cast<std::size_t>(at));
}

}  // namespace

KeywordSource builtin_source(const FeedEntry& entry) {
  KeywordSource s;
  // Only the address of the entry is kept, so the entry must outlive the source: pass an element
  // of feed_table(), not a temporary copy.
  s.builtin = &entry;
  s.name = feed_source_name(entry);
  s.kind = SourceKind::Feed;
  return s;
}

SourceList default_sources() {
  SourceList list;
  list.reserve(kFeedCount);
  for (const FeedEntry& entry : feed_table()) list.push_back(builtin_source(entry));
  return list;
}

std::vector<KeywordSource> enabled_sources(const SourceList& list) {
  std::vector<KeywordSource> out;
  for (const KeywordSource& s : list)
    if (s.enabled) out.push_back(s);
  return out;
}

std::size_t user_source_count(const SourceList& list) {
  std::size_t n = 0;
  for (const KeywordSource& s : list)
    if (!s.builtin) ++n;
  return n;
}

std::string request_url(const KeywordSource& source, const common::DeploySettings& deploy) {
  if (source.builtin) return feed_url(*source.builtin, deploy);
  if (source.kind == SourceKind::Mastodon) return mastodon_trends_url(source.address);
  return source.address;
}

std::string mastodon_trends_url(std::string_view server) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  return std::string(server) + std::string(kMastodonTrendsPath) +
         "?limit=" + std::to_string(kMastodonTagLimit);
}

std::optional<std::string> mastodon_server_of(std::string_view address) {
  const std::size_t start = authority_start(address);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view before = address.substr(0, address.find_first_of("?#", start));
  while (!before.empty() && before.back() == '/') before.remove_suffix(1);
  if (before.size() < kMastodonTrendsPath.size() ||
      before.substr(before.size() - kMastodonTrendsPath.size()) != kMastodonTrendsPath)
    return std::nullopt;
  before.remove_suffix(kMastodonTrendsPath.size());
  if (before.size() <= start) return std::nullopt;
  return std::string(before);
}

std::optional<std::string> address_problem(std::string_view address) {
  if (address.empty()) return "アドレスが入力されていません.";
  if (address.size() > kMaxAddressBytes)
    return "アドレスが長すぎます (" + std::to_string(kMaxAddressBytes) + " バイトまで).";
  for (const char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return "アドレスに空白や制御文字は使えません.";
  if (authority_start(address) == std::string_view::npos)
    return "http:// か https:// で始まるアドレスだけを取得元にできます.";
  const std::string_view authority = authority_of(address);
  if (authority.find('@') != std::string_view::npos)
    return "利用者名やパスワードを含むアドレスは使えません.";
  if (authority.empty() || authority.front() == ':') return "アドレスにホスト名がありません.";
  return std::nullopt;
}

std::string normalise_address(std::string_view typed) {
  const std::string trimmed = common::trim_blanks(typed);
  if (trimmed.empty() || trimmed.find("://") != std::string::npos) return trimmed;
  // "mstdn.jp" or "example.org/feed.xml": the usual scheme of today's servers.
  return std::string(kHttps) + trimmed;
}

std::string clean_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves `i` forward even over malformed bytes and then gives a negative `c`, so the
    // loop always ends.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = ' ';
    std::string piece;
    append_utf8(piece, c);
    // The whole character is measured before it is added: with 199 bytes kept, a three-byte
    // character no longer fits in 200 and the name ends there.
    if (out.size() + piece.size() > kMaxNameBytes) break;
    out += piece;
  }
  return common::trim_blanks(out);
}

std::string host_of(std::string_view address) {
  std::string_view authority = authority_of(address);
  // An address without an http or https authority serves as its own name.
  if (authority.empty()) return std::string(address);
  return std::string(authority);
}

std::string kind_caption(SourceKind kind) {
  return kind == SourceKind::Mastodon ? "Mastodonトレンド" : "フィード";
}

}  // namespace ripplecast
