/*
 * Enters each feed's outcome in the run report at the index equal to its list number. That works
 * because the names start with the hot-trends page at 0 and the feeds follow in list order: feed 3
 * reports at place 3.
 */
#include "heatlist/core/run_report.h"

namespace heatlist {

std::vector<std::string> run_source_names() {
  std::vector<std::string> names{kHotTrendsSource};
  for (const RankingFeed& feed : ranking_feeds()) names.emplace_back(feed.caption);
  return names;
}

void record_feed(report::RunRecorder& run, const RankingFeed& feed, const FeedResult& result) {
  const std::size_t at = feed.number;
  // The destructor adds the download time on whichever return the switch takes, after the outcome
  // itself has been recorded.
  const struct AddTime {
    report::RunRecorder& run;
    std::size_t at;
    std::int64_t ms;
    ~AddTime() { run.add_time(at, ms); }
  } add_time{run, at, result.download_ms};
  switch (result.outcome) {
    case FeedOutcome::Read:
      run.read(at, result.status, result.titles.size());
      return;
    case FeedOutcome::Stopped:
      run.stop(at, result.status, result.titles.size());
      return;
    case FeedOutcome::DownloadFailed:
      if (result.error)
        run.fail(at, *result.error);
      else
        run.fail(at, report::Failure::Transport, result.status);
      return;
    case FeedOutcome::NotXml:
      run.fail(at, report::Failure::NotXml, result.status);
      return;
    case FeedOutcome::Waiting:
      run.wait(at, result.waiting.value_or(0));
      return;
  }
}

}  // namespace heatlist
