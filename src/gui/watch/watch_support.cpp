/*
 * Joins a window to its notifier, watch notices and tray, and carries calls between them through
 * hooks. Construction only stores what is needed; start() makes the notifier listen and creates
 * the tray, and after_run() and hide_to_tray() call it themselves, so they also work before the
 * window has done so. The counter run_ ties a late notification answer to its run. Once there is a
 * tray icon, closed() has to end the message loop.
 */
#include "gui/watch/watch_support.h"

#include <QApplication>
#include <QWidget>

#include "gui/dialogs.h"
#include "gui/watch/watch_list_dialog.h"

namespace gui {

WatchSupport::WatchSupport(QWidget* window, std::filesystem::path folder, Dialogs& dialogs,
                           WatchHooks hooks, WatchTimings timings)
    : window_(window),
      folder_(std::move(folder)),
      dialogs_(dialogs),
      hooks_(std::move(hooks)),
      notifier_(nullptr, timings.notifier, false),
      notices_(folder_, notifier_),
      schedule_timings_(timings.schedule) {}

void WatchSupport::start() {
  if (tray_) return;
  notifier_.listen();
  connect(&notifier_, &Notifier::activated, this, [this] { bring_forward(window_); });
  TrayHooks tray_hooks;
  tray_hooks.busy = [this] { return busy(); };
  tray_hooks.run = [this](bool scheduled) {
    if (!hooks_.automatic_run) return;
    automatic_ = true;
    scheduled_ = scheduled;
    struct Reset {
      bool& flag;
      bool& scheduled;
      // Clearing in a destructor also covers a run that throws; otherwise later manual runs would
      // still count as automatic.
      ~Reset() { flag = scheduled = false; }
    } reset{automatic_, scheduled_};
    hooks_.automatic_run();
  };
  tray_hooks.quit = [this] { quit(); };
  tray_hooks.error = [this](const QString& text) { dialogs_.message(window_, text, Icon::Error); };
  tray_ = std::make_unique<TrayController>(window_, folder_, std::move(tray_hooks), &notifier_,
                                           schedule_timings_);
  if (tray_->available()) {
    // The window may be hidden when it closes for good; closed() ends the loop then.
    kept_quit_on_close_ = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
}

WatchSupport::~WatchSupport() {
  if (tray_ && tray_->available()) QGuiApplication::setQuitOnLastWindowClosed(kept_quit_on_close_);
}

const WatchNotices::Outcome& WatchSupport::after_run(std::vector<watch::Entry> results,
                                                     report::SourceReport& report) {
  start();
  const int run = ++run_;
  outcome_ = notices_.after_run(std::move(results),
                                [this, run, &report](const WatchNotices::Outcome& answered) {
                                  // Only the latest run's answer counts: if run 3 is answered
                                  // after run_started() has made run_ 4, it is dropped before the
                                  // report, held by reference, is touched. The report must
                                  // therefore live until run_ moves on.
                                  if (run != run_) return;
                                  outcome_ = answered;
                                  const std::size_t notes = report.notes.size();
                                  add_watch_note(report, outcome_);
                                  if (report.notes.size() != notes) Q_EMIT report_changed();
                                });
  add_watch_note(report, outcome_);
  return outcome_;
}

// notices_ need not be told of an edit: a saved file has a different stamp and is read again at
// the next run.
void WatchSupport::edit_words() {
  edit_watch_list(window_, folder_, dialogs_);
}

bool WatchSupport::hide_to_tray() {
  start();
  if (!tray_->hides_on_close() || !window_) return false;
  window_->hide();
  tray_->hidden_to_tray();
  return true;
}

void WatchSupport::quit() {
  if (hooks_.close_for_good)
    hooks_.close_for_good();
  else if (window_)
    window_->close();
}

void WatchSupport::closed() {
  if (!tray_ || !tray_->available()) return;
  if (hooks_.quit_application)
    hooks_.quit_application();
  else
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool WatchSupport::busy() const {
  // A run must not start under an open dialog (a save dialog, a message box, the word list).
  return (hooks_.busy && hooks_.busy()) || QApplication::activeModalWidget() != nullptr;
}

}  // namespace gui
