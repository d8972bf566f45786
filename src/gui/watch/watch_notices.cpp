/*
 * Looks for watched words that are new in a run's results and names them in one notification.
 * after_run() gets the words through matcher(), which reads the file again only when its Stamp
 * differs, and passes the text to the notifier. While the desktop has not answered, the returned
 * outcome is marked pending; a copy travels in the callback and is settled there. watch_note()
 * puts an outcome into words for the run's report.
 */
#include "gui/watch/watch_notices.h"

#include <sys/stat.h>
#include <QGuiApplication>

#include <cerrno>
#include <cstdint>

#include "common/codepage.h"
#include "common/files.h"
#include "gui/app_setup.h"
#include "gui/qtext.h"
#include "gui/watch/notifier.h"

namespace gui {

// What tells that watch.lst has changed since it was read: it is replaced whole when saved.
struct WatchNotices::Stamp {
  // The defaults describe a missing file, so two looks at an absent file compare equal and the
  // matcher without words is kept as well.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const Stamp&) const = default;
};

namespace {

std::int64_t ns(const timespec& t) {
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nothing when the file's state cannot be told (it is then read, and refused, again).
std::optional<WatchNotices::Stamp> stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return WatchNotices::Stamp{};
    return std::nullopt;
  }
  return WatchNotices::Stamp{true,       st.st_dev,      st.st_ino,
                             st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

WatchNotices::WatchNotices(std::filesystem::path folder, Notifier& notifier)
    : file_(std::move(folder) / watch::kWatchListFile), notifier_(notifier) {}

WatchNotices::~WatchNotices() = default;

const watch::Matcher& WatchNotices::matcher(bool& unreadable) {
  static const watch::Matcher kNone({});
  // Taken before the read: if the file is replaced in between, the older stamp is kept with the
  // newer words, differs at the next run and causes another read.
  const std::optional<Stamp> now = stamp_of(file_);
  if (matcher_ && now && stamp_ && *now == *stamp_) return *matcher_;
  std::vector<common::Text> lines;
  try {
    if (!now || now->exists) lines = common::split_lines(common::read_file(file_));
  } catch (const common::FileError&) {
    // Tried again at the next run.
    unreadable = true;
    matcher_.reset();
    stamp_.reset();
    return kNone;
  }
  matcher_ = std::make_unique<watch::Matcher>(lines);
  // Without a stamp the next call finds no match and reads the file again.
  stamp_ = now ? std::make_unique<Stamp>(*now) : nullptr;
  return *matcher_;
}

WatchNotices::Outcome WatchNotices::after_run(std::vector<watch::Entry> results,
                                              std::function<void(const Outcome&)> answered) {
  Outcome out;
  out.hits = matcher(out.unreadable).new_hits(results, previous_);
  // Replaced only after the comparison, but also when the list was unreadable or the notification
  // fails later; what was missed in this run is not made up for in the next.
  previous_ = std::move(results);
  if (out.hits.empty()) return out;
  const watch::NotificationText text =
      watch::notification_text(from_q(gui::application_title()), out.hits);
  auto later = [answered = std::move(answered), settled = out](bool shown) mutable {
    settled.pending = false;
    settled.delivered = shown;
    if (answered) answered(settled);
  };
  switch (notifier_.notify(to_q(text.summary), to_q(text.body), std::move(later))) {
    case Notifier::Shown::Yes:
      out.delivered = true;
      break;
    case Notifier::Shown::No:
      break;
    case Notifier::Shown::Pending:
      out.pending = true;
      break;
  }
  return out;
}

std::string watch_note(const WatchNotices::Outcome& outcome) {
  if (outcome.unreadable)
    return "ウォッチリスト（watch.lst）を読み込めないため、ウォッチリストの語は調べていません";
  if (outcome.hits.empty() || outcome.delivered || outcome.pending) return {};
  std::string words;
  for (const watch::Hit& hit : outcome.hits) {
    // The mark goes between words only: hits A and B give "A、B".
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
