#include "ripplecast/twitter/tweet_length.h"

#include "ripplecast/twitter/post.h"

namespace ripplecast {

TweetLength tweet_length(const common::Text& memo) {
  TweetLength n;
  int count = 0;
  size_t pos = 0;
  // Walks characters as mb_copy does: a lead byte with a byte after it makes one character.
  while (pos < memo.size()) {
    size_t width = 1;
    if (common::is_lead_byte(static_cast<unsigned char>(memo[pos])) && pos + 1 < memo.size())
      width = 2;
    const bool space = (width == 1 && memo[pos] == ' ') ||
                       (width == 2 && memo[pos] == '\x81' && memo[pos + 1] == '\x40');
    ++count;
    if (!space) n.used = count;
    pos += width;
  }
  n.left = kMaxTweetChars - n.used;
  if (n.left < 0) n.cut_from = kMaxTweetChars;
  return n;
}

}  // namespace ripplecast
