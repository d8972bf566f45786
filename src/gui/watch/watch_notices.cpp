#include "gui/watch/watch_notices.h"

#include <QGuiApplication>

#include "common/files.h"
#include "gui/qtext.h"
#include "gui/watch/notifier.h"

namespace gui {

WatchNotices::WatchNotices(std::filesystem::path folder, Notifier& notifier)
    : file_(std::move(folder) / watch::kWatchListFile), notifier_(notifier) {}

WatchNotices::Outcome WatchNotices::after_run(std::vector<watch::Entry> results) {
  Outcome out;
  std::vector<common::Text> words;
  try {
    words = watch::load_watch_list(file_);
  } catch (const common::FileError&) {
    out.unreadable = true;
  }
  const watch::Matcher matcher(words);
  out.hits = matcher.new_hits(results, previous_);
  previous_ = std::move(results);
  if (out.hits.empty()) return out;
  const watch::NotificationText text =
      watch::notification_text(from_q(QGuiApplication::applicationDisplayName()), out.hits);
  out.delivered = notifier_.notify(to_q(text.summary), to_q(text.body));
  return out;
}

}  // namespace gui
