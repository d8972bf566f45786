#pragma once
// The sources of a collection run as the run report names them, and what a feed gave.
#include <string>
#include <vector>

#include "heatlist/core/ranking.h"
#include "report/source_report.h"

namespace heatlist {

// The run reads the hot-trends page first (place 0), then the feeds at their list numbers.
inline constexpr const char* kHotTrendsSource = "ホットトレンド";
std::vector<std::string> run_source_names();

// Records the feed at its place: its titles, or why it gave none; a stop keeps what it took.
void record_feed(report::RunRecorder& run, const RankingFeed& feed, const FeedResult& result);

}  // namespace heatlist
