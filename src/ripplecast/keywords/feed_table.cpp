/*
 * Keeps the fixed list of built-in feeds and turns an entry into the strings other code needs from
 * it: a display name and a request address. An entry holds only a service key and a path. The host
 * is looked up in the deployment settings on each feed_url call, so entries of one service share
 * one setting. Nothing here keeps state between calls.
 */
#include "ripplecast/keywords/feed_table.h"

#include <string_view>

namespace ripplecast {

namespace {

constexpr FeedShape kRss = FeedShape::Rss;
constexpr FeedShape kRdf = FeedShape::Rdf;

// Names as users know the services (Yahoo!, goo, nilab, kizasi), then the feed's own name; the
// Yahoo! search-ranking feeds as Heatlist's tabs name the same lists.
constexpr std::array<FeedEntry, kFeedCount> kFeeds = {{
    {"Get01", "blogsearch", "/buzzwords/rss", kRss, "Yahoo!ブログ検索 話題のキーワード"},
    {"Get02", "dirsearch", "/buzzwords/rss/", kRss, "Yahoo!カテゴリ 話題のキーワード"},
    {"Get03", "searchrank", "/rss/word5-rss.xml", kRss, "Yahoo!検索ランキング 急上昇ワード"},
    {"Get04", "goo", "/rss/keyword/main/keyword/index.rdf", kRdf, "gooランキング キーワード"},
    {"Get05", "goo", "/rss/keyword/keyrank_all1/index.rdf", kRdf, "gooランキング 総合"},
    {"Get06", "goo", "/rss/keyword/keyrank_entame/index.rdf", kRdf, "gooランキング エンタメ"},
    {"Get07", "goo", "/rss/keyword/keyweek_chumoku/index.rdf", kRdf, "gooランキング 今週の注目"},
    {"Get08", "goo", "/rss/keyword/keyweek_kenkoto/index.rdf", kRdf, "gooランキング 今週の健康"},
    {"Get09", "goo", "/rss/keyword/main/clip/index.rdf", kRdf, "gooランキング クリップ"},
    {"Get10", "goo", "/rss/keyword/main/deep/index.rdf", kRdf, "gooランキング ディープ"},
    {"Get11", "goo", "/rss/keyword/keyrank_female/index.rdf", kRdf, "gooランキング 女性"},
    {"Get12", "goo", "/rss/keyword/keyrank_male/index.rdf", kRdf, "gooランキング 男性"},
    {"Get13", "goo", "/rss/keyword/keyrank_web1/index.rdf", kRdf, "gooランキング ウェブ"},
    {"Get14", "nilab", "/buzztube/buzztube.xml", kRss, "nilab バズチューブ"},
    {"Get15", "kizasi", "/kizapi.py?span=24&type=rank", kRss, "kizasi 24時間ランキング"},
    {"Get16", "searchrank", "/rss/rt_ranking-rss.xml", kRss, "Yahoo!検索ランキング ピックアップ"},
    {"Get17", "searchrank", "/rss/total_ranking-general-rss.xml", kRss,
     "Yahoo!検索ランキング 総合デイリー"},
    {"Get18", "searchrank", "/rss/total_ranking-people-rss.xml", kRss,
     "Yahoo!検索ランキング 人物デイリー"},
    {"Get19", "searchrank", "/rss/total_ranking_week-general-rss.xml", kRss,
     "Yahoo!検索ランキング 総合ウイークリー"},
    {"Get20", "searchrank", "/rss/total_ranking_week-people-rss.xml", kRss,
     "Yahoo!検索ランキング 人物ウイークリー"},
}};

}  // namespace

// Hands out the one constant array by reference. keyword_sources.cpp stores pointers to its
// entries and opml.cpp compares such pointers, so a copy of the table would not match them.
const std::array<FeedEntry, kFeedCount>& feed_table() {
  return kFeeds;
}

std::string feed_source_name(const FeedEntry& entry) {
  // The last two characters are taken. An operation shorter than that is used whole, because
  // size() - 2 would wrap around and make substr throw.
  const std::string_view operation = entry.operation;
  // "Get05" -> "05": the table's number keeps the sources of one service apart.
  const std::string number(operation.substr(operation.size() < 2 ? 0 : operation.size() - 2));
  return number + " " + entry.name;
}

std::string feed_url(const FeedEntry& entry, const common::DeploySettings& deploy) {
  const std::string host = deploy.host(entry.service);
  if (host.empty()) return {};
  return "http://" + host + entry.path;
}

}  // namespace ripplecast
