#pragma once
// The length of a status as a Mastodon server counts it before it accepts the post: user-perceived
// characters (grapheme clusters, ICU), every web address as `characters_reserved_per_url`
// characters whatever its length, and a mention of a remote account ("@user@host") by its
// "@user" part.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ripplecast::mastodon {

inline constexpr int kDefaultMaxCharacters = 500;
inline constexpr int kDefaultUrlCharacters = 23;

struct PostLimits {
  int max_characters = kDefaultMaxCharacters;
  int characters_reserved_per_url = kDefaultUrlCharacters;
};

// UTF-8 text; invalid bytes count one character each.
int status_length(std::string_view utf8, const PostLimits& limits = {});

// The web addresses ("http://" or "https://", a host with a dot, then the characters an address
// may hold, without closing punctuation) as byte ranges of the text: what the count replaces.
std::vector<std::pair<size_t, size_t>> find_web_addresses(std::string_view utf8);

}  // namespace ripplecast::mastodon
