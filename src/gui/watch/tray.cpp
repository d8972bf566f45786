/*
 * Puts up a window's tray icon and menu, and starts runs from a timer or from that menu.
 * Everything depends on the constructor finding a system tray: without one it returns early, the
 * menu, timer and icon stay null, and minutes() reports 0. Timer ticks and "今すぐ実行" both pass
 * through start_run(), which puts the run off to a later turn of the event loop. The interval in
 * minutes_ drives the ticked menu entry, the timer and whether closing hides the window.
 */
#include "gui/watch/tray.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "common/files.h"
#include "gui/app_setup.h"
#include "gui/watch/notifier.h"
#include "watch/schedule.h"

namespace gui {

namespace {

QString u8(const char* s) {
  return QString::fromUtf8(s);
}

QString choice_caption(int minutes) {
  return minutes == 0 ? u8("オフ") : QString::number(minutes) + u8("分ごと");
}

}  // namespace

TrayController::TrayController(QWidget* window, const std::filesystem::path& folder,
                               TrayHooks hooks, Notifier* notifier, ScheduleTimings timings)
    : QObject(window),
      window_(window),
      file_(folder / watch::kScheduleFile),
      hooks_(std::move(hooks)),
      notifier_(notifier),
      timings_(timings) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  const watch::Schedule schedule = watch::load_schedule(file_);
  minutes_ = schedule.minutes;
  file_readable_ = schedule.readable;

  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("TrayMenu"));
  QAction* show = menu_->addAction(u8("ウィンドウを表示"), this, [this] { show_window(); });
  show->setObjectName(QStringLiteral("actShowWindow"));
  QAction* run_now = menu_->addAction(u8("今すぐ実行"), this, [this] { start_run(false); });
  run_now->setObjectName(QStringLiteral("actRunNow"));
  QMenu* automatic = menu_->addMenu(u8("自動実行"));
  automatic->setObjectName(QStringLiteral("mnuSchedule"));
  choices_ = new QActionGroup(this);
  choices_->setExclusive(true);
  for (int m : watch::kScheduleChoices) {
    QAction* a = automatic->addAction(choice_caption(m));
    a->setObjectName(QStringLiteral("actSchedule%1").arg(m));
    a->setCheckable(true);
    a->setData(m);
    choices_->addAction(a);
    // setChecked() does not emit triggered(), so check_choice() can tick an entry without coming
    // back into set_minutes().
    connect(a, &QAction::triggered, this, [this, m] { set_minutes(m); });
  }
  menu_->addSeparator();
  QAction* quit = menu_->addAction(u8("終了"), this, [this] {
    if (hooks_.quit) hooks_.quit();
  });
  quit->setObjectName(QStringLiteral("actQuit"));

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("timerSchedule"));
  connect(timer_, &QTimer::timeout, this, [this] { due(); });

  QIcon picture = window->windowIcon();
  if (picture.isNull()) picture = window->style()->standardIcon(QStyle::SP_ComputerIcon);
  icon_ = std::make_unique<QSystemTrayIcon>(picture);
  icon_->setToolTip(gui::application_title());
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              show_window();
          });
  if (notifier_) notifier_->set_tray(icon_.get());
  check_choice();
  arm_timer();
  icon_->show();
}

// The body runs before the members go, so the notifier lets go of the icon while it still exists.
// icon_ is declared after menu_ and is therefore destroyed before the menu it uses.
TrayController::~TrayController() {
  if (notifier_) notifier_->set_tray(nullptr);
}

int TrayController::minutes() const {
  return available() ? minutes_ : 0;
}

// A choice takes effect first and is saved last, so when saving fails the new interval still holds
// until the program ends. Values that are not offered are ignored without a message. Choosing the
// current value again restarts the wait.
void TrayController::set_minutes(int minutes) {
  if (!available() || !watch::is_schedule_choice(minutes)) return;
  minutes_ = minutes;
  check_choice();
  arm_timer();
  // A file that could not be read is left as it is; the choice lasts until the program ends.
  if (!file_readable_) {
    if (hooks_.error)
      hooks_.error(QString::fromStdString(file_.string()) +
                   u8("を読み込めなかったため、この設定は保存されません"));
    return;
  }
  try {
    watch::save_schedule(file_, minutes_);
  } catch (const common::FileError& e) {
    if (hooks_.error) hooks_.error(QString::fromUtf8(e.what()));
  }
}

bool TrayController::hides_on_close() const {
  return minutes() > 0;
}

void TrayController::hidden_to_tray() {
  if (told_hidden_ || !notifier_) return;
  // Set before the call and whatever notify() returns, so a notification that could not be shown
  // is not tried again.
  told_hidden_ = true;
  notifier_->notify(gui::application_title(),
                    u8("ウィンドウはタスクトレイにしまわれました。自動実行は続きます。"
                       "終了するにはトレイのメニューの「終了」を選んでください。"));
}

void bring_forward(QWidget* window) {
  if (!window) return;
  // Clears only the minimised bit, so a maximised window comes back maximised.
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

void TrayController::show_window() {
  bring_forward(window_);
}

void TrayController::due() {
  if (hooks_.busy && hooks_.busy()) {
    Q_EMIT run_skipped();
    return;
  }
  start_run(true);
}

void TrayController::start_run(bool scheduled) {
  // Runs pump events; starting from a fresh turn of the loop keeps the timer's slot short, so
  // ticks that come while the run goes on arrive (and are skipped) instead of piling up.
  if (run_queued_) return;
  // At most one request waits here. If "今すぐ実行" is queued and the timer fires before it starts, the
  // tick is dropped and the run counts as not scheduled.
  run_queued_ = true;
  QTimer::singleShot(0, this, [this, scheduled] {
    // Cleared before the run, not after it: a menu request made while the run pumps events can
    // then be queued, and is reported as skipped if busy() still holds.
    run_queued_ = false;
    if (hooks_.busy && hooks_.busy()) {
      Q_EMIT run_skipped();
      return;
    }
    Q_EMIT run_started();
    if (hooks_.run) hooks_.run(scheduled);
  });
}

void TrayController::arm_timer() {
  if (!timer_) return;
  timer_->stop();
  if (minutes_ <= 0) return;
  // With the default minute, 30 minutes give 60,000 ms * 30 = 1,800,000 ms. The timer repeats, and
  // each start counts from now.
  timer_->start(std::chrono::milliseconds(timings_.minute * minutes_));
}

void TrayController::check_choice() {
  if (!choices_) return;
  for (QAction* a : choices_->actions()) a->setChecked(a->data().toInt() == minutes_);
}

}  // namespace gui
