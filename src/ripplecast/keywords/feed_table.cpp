#include "ripplecast/keywords/feed_table.h"

namespace ripplecast {

namespace {

constexpr FeedShape kRss = FeedShape::Rss;
constexpr FeedShape kRdf = FeedShape::Rdf;

constexpr std::array<FeedEntry, kFeedCount> kFeeds = {{
    {"Get01", "blogsearch", "/buzzwords/rss", kRss},
    {"Get02", "dirsearch", "/buzzwords/rss/", kRss},
    {"Get03", "searchrank", "/rss/word5-rss.xml", kRss},
    {"Get04", "goo", "/rss/keyword/main/keyword/index.rdf", kRdf},
    {"Get05", "goo", "/rss/keyword/keyrank_all1/index.rdf", kRdf},
    {"Get06", "goo", "/rss/keyword/keyrank_entame/index.rdf", kRdf},
    {"Get07", "goo", "/rss/keyword/keyweek_chumoku/index.rdf", kRdf},
    {"Get08", "goo", "/rss/keyword/keyweek_kenkoto/index.rdf", kRdf},
    {"Get09", "goo", "/rss/keyword/main/clip/index.rdf", kRdf},
    {"Get10", "goo", "/rss/keyword/main/deep/index.rdf", kRdf},
    {"Get11", "goo", "/rss/keyword/keyrank_female/index.rdf", kRdf},
    {"Get12", "goo", "/rss/keyword/keyrank_male/index.rdf", kRdf},
    {"Get13", "goo", "/rss/keyword/keyrank_web1/index.rdf", kRdf},
    {"Get14", "nilab", "/buzztube/buzztube.xml", kRss},
    {"Get15", "kizasi", "/kizapi.py?span=24&type=rank", kRss},
    {"Get16", "searchrank", "/rss/rt_ranking-rss.xml", kRss},
    {"Get17", "searchrank", "/rss/total_ranking-general-rss.xml", kRss},
    {"Get18", "searchrank", "/rss/total_ranking-people-rss.xml", kRss},
    {"Get19", "searchrank", "/rss/total_ranking_week-general-rss.xml", kRss},
    {"Get20", "searchrank", "/rss/total_ranking_week-people-rss.xml", kRss},
}};

}  // namespace

const std::array<FeedEntry, kFeedCount>& feed_table() {
  return kFeeds;
}

std::string feed_url(const FeedEntry& entry, const common::DeploySettings& deploy) {
  const std::string host = deploy.host(entry.service);
  if (host.empty()) return {};
  return "http://" + host + entry.path;
}

}  // namespace ripplecast
