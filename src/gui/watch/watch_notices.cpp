/*
 * Compares each run's results with the previous ones, sends the new hits as a single notification
 * and words the outcome for the source report. previous_ links the runs: after_run reads it for
 * the comparison, then replaces it.
 */
#include "gui/watch/watch_notices.h"

#include <QGuiApplication>

#include "common/codepage.h"
#include "common/files.h"
#include "gui/app_setup.h"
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
    // The run goes on with an empty word list, so previous_ still advances and a later run is
    // compared with these results.
    out.unreadable = true;
  }
  const watch::Matcher matcher(words);
  out.hits = matcher.new_hits(results, previous_);
  // Must follow new_hits, which reads both lists, and precede the early return, so that a run
  // without hits is remembered too.
  previous_ = std::move(results);
  if (out.hits.empty()) return out;
  const watch::NotificationText text =
      watch::notification_text(from_q(gui::application_title()), out.hits);
  out.delivered = notifier_.notify(to_q(text.summary), to_q(text.body));
  return out;
}

std::string watch_note(const WatchNotices::Outcome& outcome) {
  if (outcome.unreadable)
    return "ウォッチリスト（watch.lst）を読み込めないため、ウォッチリストの語は調べていません";
  if (outcome.hits.empty() || outcome.delivered) return {};
  std::string words;
  for (const watch::Hit& hit : outcome.hits) {
    if (!words.empty()) words += "、";
    words += common::cp932_to_utf8(hit.word);
  }
  return "通知サービスがないため、デスクトップ通知を出せませんでした：" + words;
}

void add_watch_note(report::SourceReport& report, const WatchNotices::Outcome& outcome) {
  std::string note = watch_note(outcome);
  if (!note.empty()) report.notes.push_back(std::move(note));
}

}  // namespace gui
