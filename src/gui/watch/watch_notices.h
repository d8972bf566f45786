#pragma once
// What a window does with the watch list after each run: the watched words the results hold
// that the results before them did not, named in one desktop notification.
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "report/source_report.h"
#include "watch/watch_list.h"

namespace gui {

class Notifier;

class WatchNotices {
 public:
  WatchNotices(std::filesystem::path folder, Notifier& notifier);
  ~WatchNotices();

  // The results the next run is compared with: what the window shows before it (the lists
  // loaded at start, or the last run's).
  void set_previous(std::vector<watch::Entry> entries) { previous_ = std::move(entries); }

  struct Outcome {
    std::vector<watch::Hit> hits;  // the new words of this run
    bool delivered = false;        // the notification reached the desktop
    bool unreadable = false;       // watch.lst could not be read; nothing was compared
    bool pending = false;          // the desktop has not said yet whether it showed it
  };
  // Compares, notifies at most once, and keeps the results for the next run. Where the desktop
  // answers later, `answered` then gets the outcome as it has become (never from within this
  // call).
  Outcome after_run(std::vector<watch::Entry> results,
                    std::function<void(const Outcome&)> answered = {});

  // What tells whether watch.lst has changed since it was read.
  struct Stamp;

 private:
  // The words of watch.lst, read again only when the file has changed.
  const watch::Matcher& matcher(bool& unreadable);

  std::filesystem::path file_;
  Notifier& notifier_;
  std::vector<watch::Entry> previous_;
  std::unique_ptr<watch::Matcher> matcher_;
  std::unique_ptr<Stamp> stamp_;  // of the file matcher_ was read from
};

// What the source report of the run notes about the watch list (UTF-8): the notification that
// could not be shown, with its words, or the watch list that could not be read. Empty when
// there is nothing to say (also while the desktop has not answered).
std::string watch_note(const WatchNotices::Outcome& outcome);
// Adds that note to the run's report.
void add_watch_note(report::SourceReport& report, const WatchNotices::Outcome& outcome);

}  // namespace gui
