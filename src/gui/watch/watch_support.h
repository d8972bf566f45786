#pragma once
// What a main window adds for watching: the "ウォッチリスト" dialog, one notification after each
// run, the tray with automatic runs, and the close that hides the window to the tray while
// automatic runs are on.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "gui/watch/notifier.h"
#include "gui/watch/tray.h"
#include "gui/watch/watch_notices.h"

class QWidget;

namespace gui {

class Dialogs;

struct WatchTimings {
  NotifierTimings notifier{};
  ScheduleTimings schedule{};
};

struct WatchHooks {
  std::function<bool()> busy;            // an operation of the window runs
  std::function<void()> automatic_run;   // the run button's run, without its completion box
  std::function<void()> close_for_good;  // the window closes as "終了" closes it
  // Ends the message loop once the window has closed for good while hidden (a hidden window's
  // close does not end it); QCoreApplication::quit when not given.
  std::function<void()> quit_application;
};

class WatchSupport : public QObject {
  Q_OBJECT
 public:
  WatchSupport(QWidget* window, std::filesystem::path folder, Dialogs& dialogs, WatchHooks hooks,
               WatchTimings timings = {});
  ~WatchSupport() override;
  // The tray, its automatic runs and the notification service's answers: set up by the window
  // once it has been painted (a few milliseconds of D-Bus and X work it need not wait for), or
  // by whatever needs them first.
  void start();

  // "ウォッチリスト": the dialog over watch.lst.
  void edit_words();
  // The results a first run is compared with: the lists as loaded at start.
  void set_previous(std::vector<watch::Entry> entries) {
    notices_.set_previous(std::move(entries));
  }
  // A run begins: what the desktop answers later about the run before concerns a report that
  // is gone.
  void run_started() { ++run_; }
  // After every run that has results, manual or automatic: at most one notification. What it
  // could not do goes into the run's report as a note, at once or once the desktop has answered
  // (report_changed() then says so).
  const WatchNotices::Outcome& after_run(std::vector<watch::Entry> results,
                                         report::SourceReport& report);
  // What the watch list made of the last run, as far as the desktop has answered.
  const WatchNotices::Outcome& outcome() const { return outcome_; }

  // Asked by a close that is not for good: with automatic runs on, the window goes to the tray
  // instead (the first time a notification says so). True when it did.
  bool hide_to_tray();
  // "終了" and the tray's quit: the window closes for good, as without a tray.
  void quit();
  // The window has closed for good.
  void closed();

  // Whether the run going on was started by the schedule or the tray.
  bool automatic_run() const { return automatic_; }
  // The run under way was started by the timer of automatic runs.
  bool scheduled_run() const { return scheduled_; }
  Notifier& notifier() {
    start();
    return notifier_;
  }
  TrayController& tray() {
    start();
    return *tray_;
  }

 Q_SIGNALS:
  // A note came into the report after_run was given.
  void report_changed();

 private:
  bool busy() const;

  QPointer<QWidget> window_;
  std::filesystem::path folder_;
  Dialogs& dialogs_;
  WatchHooks hooks_;
  Notifier notifier_;
  WatchNotices notices_;
  ScheduleTimings schedule_timings_;
  std::unique_ptr<TrayController> tray_;  // made by start()
  bool automatic_ = false;
  bool scheduled_ = false;
  bool kept_quit_on_close_ = true;
  WatchNotices::Outcome outcome_;
  int run_ = 0;
};

}  // namespace gui
