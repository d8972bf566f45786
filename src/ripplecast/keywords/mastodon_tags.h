#pragma once
// A Mastodon server's trending tags (GET /api/v1/trends/tags, an array of Tag entities): each
// tag's `name` is one keyword. The name is taken as the server gives it, without a "#" before
// it, so that a tag counts together with the same word from the feeds.
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "report/source_report.h"
#include "ripplecast/keywords/feed_source.h"

namespace ripplecast {

struct TagsRead {
  std::vector<common::Text> keywords;  // code page 932, trimmed, in the answer's order
  // NotJson, NotTagList (JSON, but not an array of objects), or None.
  report::Failure failure = report::Failure::None;
  bool cut = false;  // the answer held more than max_items names
};

// Reads the answer as it streams through the JSON parser, without building it in memory, so
// that a deeply nested or very long answer costs neither the stack nor the heap.
TagsRead read_trending_tags(std::string_view body, const KeywordProgress& progress,
                            std::size_t max_items);

}  // namespace ripplecast
