/*
 * Holds the fixed list of feeds and derives a report name and a download address from an entry. An
 * entry names a service, not a host; feed_url() looks the host up in the deployment settings, so a
 * host can change without touching the table. The feed reader uses a row's position as its place
 * in the run record, so moving a row also moves its record.
 */
#include "ripplecast/keywords/feed_table.h"

#include <string_view>

namespace ripplecast {

namespace {

constexpr FeedShape kRss = FeedShape::Rss;
constexpr FeedShape kRdf = FeedShape::Rdf;

// The row count must equal kFeedCount: one row too many does not compile, but one too few leaves a
// last entry with null pointers, which the functions below would read as strings. Paths start with
// a slash because feed_url() puts nothing between host and path.
constexpr std::array<FeedEntry, kFeedCount> kFeeds = {{
    {"Get01", "blogsearch", "/buzzwords/rss", kRss, "Yahoo! JAPAN blog search, buzzwords feed"},
    {"Get02", "dirsearch", "/buzzwords/rss/", kRss, "Yahoo! JAPAN directory picks, buzzwords feed"},
    {"Get03", "searchrank", "/rss/word5-rss.xml", kRss, "Yahoo! JAPAN search ranking"},
    {"Get04", "goo", "/rss/keyword/main/keyword/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get05", "goo", "/rss/keyword/keyrank_all1/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get06", "goo", "/rss/keyword/keyrank_entame/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get07", "goo", "/rss/keyword/keyweek_chumoku/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get08", "goo", "/rss/keyword/keyweek_kenkoto/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get09", "goo", "/rss/keyword/main/clip/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get10", "goo", "/rss/keyword/main/deep/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get11", "goo", "/rss/keyword/keyrank_female/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get12", "goo", "/rss/keyword/keyrank_male/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get13", "goo", "/rss/keyword/keyrank_web1/index.rdf", kRdf, "goo ranking, keyword feeds"},
    {"Get14", "nilab", "/buzztube/buzztube.xml", kRss, "nilab buzztube"},
    {"Get15", "kizasi", "/kizapi.py?span=24&type=rank", kRss, "kizasi ranking interface"},
    {"Get16", "searchrank", "/rss/rt_ranking-rss.xml", kRss, "Yahoo! JAPAN search ranking"},
    {"Get17", "searchrank", "/rss/total_ranking-general-rss.xml", kRss,
     "Yahoo! JAPAN search ranking"},
    {"Get18", "searchrank", "/rss/total_ranking-people-rss.xml", kRss,
     "Yahoo! JAPAN search ranking"},
    {"Get19", "searchrank", "/rss/total_ranking_week-general-rss.xml", kRss,
     "Yahoo! JAPAN search ranking"},
    {"Get20", "searchrank", "/rss/total_ranking_week-people-rss.xml", kRss,
     "Yahoo! JAPAN search ranking"},
}};

}  // namespace

const std::array<FeedEntry, kFeedCount>& feed_table() {
  return kFeeds;
}

// Takes the last two characters of the operation. A shorter one is used whole, since size() - 2
// would wrap around to a huge offset and substr() would throw.
std::string feed_source_name(const FeedEntry& entry) {
  const std::string_view operation = entry.operation;
  // "Get05" -> "05": the table's number keeps the sources of one service apart.
  const std::string number(operation.substr(operation.size() < 2 ? 0 : operation.size() - 2));
  return number + " " + entry.name;
}

// An empty result is the only sign of a missing host; fetch() turns it into a failed feed.
std::string feed_url(const FeedEntry& entry, const common::DeploySettings& deploy) {
  const std::string host = deploy.host(entry.service);
  if (host.empty()) return {};
  return "http://" + host + entry.path;
}

}  // namespace ripplecast
