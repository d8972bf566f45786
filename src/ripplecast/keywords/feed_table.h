#pragma once
// The twenty keyword feeds: one fetch routine reads them all, driven by this table.
#include <array>
#include <string>

#include "common/deploy.h"

namespace ripplecast {

// Where the item titles sit below the document element.
enum class FeedShape {
  Rss,  // channel/item/title (RSS 2.0)
  Rdf,  // item/title (RSS 1.0); the channel's own title is not read
};

struct FeedEntry {
  const char* operation;  // "Get01".."Get20"
  const char* service;    // key of the feed host in deploy.ini [hosts]
  const char* path;       // path and query, sent as written
  FeedShape shape;
  const char* name = "";  // UTF-8: the service as users know it, then the feed's name
};

inline constexpr std::size_t kFeedCount = 20;

// The feeds in the order the tally reads them.
const std::array<FeedEntry, kFeedCount>& feed_table();

// The source's name (UTF-8) wherever a window names it (the run report and its copy): its number,
// the service and the feed ("05 gooランキング 総合").
std::string feed_source_name(const FeedEntry& entry);

// "http://" + host + path, or empty when the deployment names no host for the service.
std::string feed_url(const FeedEntry& entry, const common::DeploySettings& deploy);

}  // namespace ripplecast
