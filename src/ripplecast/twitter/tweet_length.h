#pragma once
// How much of the tweet box a post sends. The post takes the box's first 140 characters (a
// double-byte character counts one) and only then trims half- and full-width spaces from both
// ends, so leading spaces use up room and trailing ones never matter.
#include "common/text.h"

namespace ripplecast {

struct TweetLength {
  // Characters up to the last one that is not a space, leading spaces included.
  int used = 0;
  // 140 - used: what may still be typed; negative when the post will drop text.
  int left = 0;
  // First dropped character (counted from 0) when left is negative, else -1.
  int cut_from = -1;
};

TweetLength tweet_length(const common::Text& memo);

}  // namespace ripplecast
