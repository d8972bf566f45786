#pragma once
// What a window does with the watch list after each run: the watched words the results hold
// that the results before them did not, named in one desktop notification.
#include <QString>
#include <filesystem>
#include <vector>

#include "report/source_report.h"
#include "watch/watch_list.h"

namespace gui {

class Notifier;

class WatchNotices {
 public:
  WatchNotices(std::filesystem::path folder, Notifier& notifier);

  // The results the next run is compared with: what the window shows before it (the lists
  // loaded at start, or the last run's).
  void set_previous(std::vector<watch::Entry> entries) { previous_ = std::move(entries); }

  struct Outcome {
    std::vector<watch::Hit> hits;  // the new words of this run
    bool delivered = false;        // the notification reached the desktop
    bool unreadable = false;       // watch.lst could not be read; nothing was compared
  };
  // Compares, notifies at most once, and keeps the results for the next run.
  Outcome after_run(std::vector<watch::Entry> results);

 private:
  std::filesystem::path file_;
  Notifier& notifier_;
  std::vector<watch::Entry> previous_;
};

// What the source report of the run notes about the watch list (UTF-8): the notification that
// could not be shown, with its words, or the watch list that could not be read. Empty when
// there is nothing to say.
std::string watch_note(const WatchNotices::Outcome& outcome);
// Adds that note to the run's report.
void add_watch_note(report::SourceReport& report, const WatchNotices::Outcome& outcome);

}  // namespace gui
