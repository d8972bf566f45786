// Notifications, the tray with automatic runs, and the watch list dialog, against the desktop
// stand-in (tests/gui/desktop_stand_in.cpp) on a session bus and X display of this test alone.
// RH_STAND_IN_ROLES names what the stand-in plays for this process ("notifications", "tray",
// "xembed"); without roles no stand-in runs.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/codepage.h"
#include "common/files.h"
#include "desktop_env.h"
#include "gui/app_setup.h"
#include "gui/source_report_dialog.h"
#include "gui/watch/notifier.h"
#include "gui/watch/tray.h"
#include "gui/watch/watch_list_dialog.h"
#include "gui/watch/watch_notices.h"
#include "gui/watch/watch_support.h"
#include "support/recording.h"
#include "watch/schedule.h"
#include "watch/watch_list.h"

namespace fs = std::filesystem;

namespace {

QString u8(const char* s) {
  return QString::fromUtf8(s);
}

// Watch list files and the result entries hold code page 932 bytes, so expected file contents and
// words go through this, while texts for widgets and notifications go through u8().
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

using desktop::call_recorder;
using desktop::notifications;
using desktop::recorder_list;
using desktop::roles;
using desktop::StandIn;
const QString kNotifications = desktop::kNotifications;

// Just the text is converted to code page 932, as the scores passed here are plain digits. The
// second and fourth fields stay empty.
watch::Entry kw(const char* text, const char* score) {
  return {sj(text), "", score, ""};
}

using Shown = gui::Notifier::Shown;

// Shows one notification and waits for the desktop's answer: whether it was shown.
bool shown(gui::Notifier& notifier, const QString& summary, const QString& body) {
  // Empty until the callback runs, which keeps "no answer yet" apart from "answered: not shown".
  std::optional<bool> answer;
  // The return value settles it when it is Yes or No. Pending means that the result comes through
  // the callback, and that needs a running event loop.
  switch (notifier.notify(summary, body, [&](bool s) { answer = s; })) {
    case Shown::Yes:
      return true;
    case Shown::No:
      return false;
    case Shown::Pending:
      break;
  }
  // A timeout counts as not shown. The && matters: the value is read only after qWaitFor has seen
  // that it is there.
  return QTest::qWaitFor([&] { return answer.has_value(); }, 10000) && *answer;
}

// Plays the window's side of the tray: it counts what the tray asks for and lets a test say that
// another operation is going on. The hooks keep a pointer to this object, so it has to outlive the
// TrayController; the tests declare it first for that reason.
struct Runs {
  int runs = 0;
  int scheduled_runs = 0;  // of them, those the timer started
  int quits = 0;
  bool busy = false;
  QStringList errors;
  // Taken out of the member before it is called, so a run started while it is still executing does
  // not enter it again.
  std::function<void()> during_run;

  // The order is fixed by TrayHooks: whether an operation is going on, start a run, quit, report
  // an error.
  gui::TrayHooks hooks() {
    return {[this] { return busy; },
            [this](bool scheduled) {
              ++runs;
              // Adds 1 for a run the timer started and 0 for one asked for from the menu.
              scheduled_runs += scheduled;
              // Once: what the run does while it goes on.
              if (auto f = std::exchange(during_run, nullptr)) f();
            },
            [this] { ++quits; }, [this](const QString& e) { errors << e; }};
  }
};

}  // namespace

// Counts signals for the ordering of a test.
class SignalCounter : public QObject {
  Q_OBJECT
 public:
  // Keeps the pointer without owning it, so the counted int must be declared before the counter
  // and outlive it.
  explicit SignalCounter(int* n) : n_(n) {}
 public Q_SLOTS:
  // Takes no arguments because the arrival of the signal is all that counts. It is a real slot
  // since the string-based D-Bus connect() needs a receiver with a named slot.
  void count() { ++*n_; }

 private:
  int* n_;
};

class WatchDesktopTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    gui::setup_application(QString::fromUtf8(gui::kRipplecastIdentity.title));
    if (!roles().isEmpty()) stand_in_.start(roles());
  }

  void cleanupTestCase() {
    if (stand_in_.running()) stand_in_.stop();
  }

  // Runs before each test. A new folder means that no schedule or watch list written by one test
  // is read by the next.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = fs::path(dir_->path().toStdString());
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(u8("ミルテオ　リプルキャスト"));
    QPixmap icon(32, 32);
    icon.fill(Qt::darkCyan);
    // Built from a filled pixmap, so the window has an icon that is not null without needing an
    // image file.
    window_->setWindowIcon(QIcon(icon));
    window_->resize(300, 200);
  }

  void cleanup() {
    // The window goes first. Connections that use it as their context end with it, and the folder,
    // removed from disk by the QTemporaryDir, is deleted last.
    window_.reset();
    dir_.reset();
  }

  // --- notifications ----------------------------------------------------------------------

  void notification_names_the_program_and_the_words() {
    gui::Notifier notifier;
    const qsizetype before = notifications().size();
    QVERIFY(shown(notifier, u8("ミルテオ　リプルキャスト"), u8("台風：台風15号（スコア 12）")));
    const QList<QJsonObject> seen = notifications();
    QCOMPARE(seen.size(), before + 1);
    const QJsonObject n = seen.back();
    QCOMPARE(n.value("app_name").toString(), u8("ミルテオ　リプルキャスト"));
    QCOMPARE(n.value("summary").toString(), u8("ミルテオ　リプルキャスト"));
    QCOMPARE(n.value("body").toString(), u8("台風：台風15号（スコア 12）"));
    // The protocol sends actions as one flat list of key and label pairs. "default" is the key a
    // service reports for a click on the notification itself.
    QCOMPARE(n.value("actions").toArray().toVariantList(),
             (QVariantList{QStringLiteral("default"), u8("表示")}));
  }

  void click_on_a_notification_raises_the_window() {
    gui::Notifier notifier;
    int activated = 0;
    connect(&notifier, &gui::Notifier::activated, window_.get(), [&] {
      ++activated;
      gui::bring_forward(window_.get());
    });
    QVERIFY(shown(notifier, u8("title"), u8("body")));
    const uint id = uint(notifications().back().value("id").toInteger());
    QVERIFY(!window_->isVisible());

    // Every ActionInvoked this process receives, whoever sent it, for ordering only.
    int seen_signals = 0;
    // Without this counter, a window that stays hidden could just mean that the signal has not
    // arrived yet. The empty service name in the connection below lets signals of any sender
    // through, the forged one included.
    SignalCounter counter(&seen_signals);
    QDBusConnection::sessionBus().connect(
        QString(), QStringLiteral("/org/freedesktop/Notifications"), kNotifications,
        QStringLiteral("ActionInvoked"), &counter, SLOT(count()));
    struct Case {
      const char* name;
      const char* method;
      uint id;
      const char* key;
    };
    // Each case has one thing wrong: the first has the right id and key but another sender, the
    // second another id, the third another key.
    const Case ignored[] = {
        {"another connection forges the click", "InvokeForeignAction", id, "default"},
        {"a notification of another program", "InvokeAction", id + 1000, "default"},
        {"an action that is not the click", "InvokeAction", id, "snooze"},
    };
    for (const Case& c : ignored) {
      const int before = seen_signals;
      call_recorder(QString::fromLatin1(c.method), {c.id, QString::fromLatin1(c.key)});
      // Waits until the signal has reached this process; only then does a hidden window show that
      // the click was ignored.
      QTRY_VERIFY2(seen_signals > before, c.name);
      // Gives anything the signal has left queued the chance to run before the window is checked.
      QCoreApplication::processEvents();
      QVERIFY2(!window_->isVisible(), c.name);
      QCOMPARE(activated, 0);
    }

    // The same notifier and the same id after the three ignored signals: turning those away must
    // not have used up the real click.
    call_recorder(QStringLiteral("InvokeAction"), {id, QStringLiteral("default")});
    QTRY_COMPARE(activated, 1);
    QTRY_VERIFY(window_->isVisible() && !window_->isMinimized());
  }

  void markup_is_escaped_only_where_the_service_reads_it() {
    const QString body = u8("R&D <b>新製品</b>");
    for (bool markup : {false, true}) {
      stand_in_.stop();
      QStringList r = roles();
      if (markup) r << QStringLiteral("markup");
      stand_in_.start(r);
      // A new notifier per round, because one notifier asks for the capabilities once and would
      // carry the first round's answer into the second.
      gui::Notifier notifier;
      QVERIFY(shown(notifier, u8("title"), body));
      QCOMPARE(notifications().back().value("body").toString(),
               markup ? body.toHtmlEscaped() : body);
    }
  }

  void no_service_means_not_delivered_and_no_box() {
    gui::Notifier notifier;
    // Stopped after the notifier was made, so the notifier has to notice that the service has
    // gone.
    stand_in_.stop();
    // Without a service the answer is there at once.
    QCOMPARE(notifier.notify(u8("title"), u8("body")), Shown::No);
    // A failed notification must not turn into a message box. The test's own window is never shown
    // either, so no top-level widget at all may be visible.
    QVERIFY(!QApplication::activeModalWidget());
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
    // The notifier that has just answered No is used again: a missing service is not remembered,
    // and once one is back the notification goes through.
    stand_in_.start(roles());
    QVERIFY(shown(notifier, u8("title"), u8("body")));
    QCOMPARE(notifications().size(), 1);
  }

  void watched_words_notify_once_per_new_hit() {
    watch::save_watch_list(folder_ / watch::kWatchListFile, {sj("台風"), sj("五輪")});
    gui::Notifier notifier;
    gui::WatchNotices notices(folder_, notifier);
    // The baseline for the first step: results of a run before, without any watched word, so that
    // what comes up in step one is new.
    notices.set_previous({kw("紅葉", "4")});
    const qsizetype start = notifications().size();

    struct Step {
      const char* name;
      std::vector<watch::Entry> results;
      QString body;  // empty: no notification
    };
    // The steps build on each other, so their order matters. In the third, 台風15号 stays while its
    // score goes from 12 to 9, and that is no new hit; 五輪代表 is. The fourth has no watched word,
    // which makes both words new again in the fifth. There the results name 五輪 first, but the body
    // follows the order of the watch list, 台風 first.
    const Step steps[] = {
        {"a watched word comes up",
         {kw("台風15号", "12"), kw("紅葉", "4")},
         u8("台風：台風15号（スコア 12）")},
        {"the same results again", {kw("台風15号", "12"), kw("紅葉", "4")}, {}},
        {"a new watched word, the old one still there",
         {kw("台風15号", "9"), kw("五輪代表", "3")},
         u8("五輪：五輪代表（スコア 3）")},
        {"nothing watched", {kw("紅葉", "1")}, {}},
        {"both at once: one notification naming both",
         {kw("五輪", "2"), kw("台風", "1")},
         u8("台風：台風（スコア 1）\n五輪：五輪（スコア 2）")},
    };
    qsizetype expected = start;
    for (const Step& s : steps) {
      // The callback writes into this variable of one step, so a step that notifies waits for the
      // answer below before the variable goes out of scope.
      std::optional<gui::WatchNotices::Outcome> answered;
      const auto outcome =
          notices.after_run(s.results, [&](const gui::WatchNotices::Outcome& o) { answered = o; });
      if (!s.body.isEmpty()) ++expected;
      // The service answers later.
      QCOMPARE(outcome.pending, !s.body.isEmpty());
      // Holds for all steps: with nothing to show nothing was delivered, and with something to
      // show the answer is still open.
      QVERIFY(!outcome.delivered);
      if (!s.body.isEmpty()) {
        QTRY_VERIFY2(answered.has_value(), s.name);
        QVERIFY(answered->delivered && !answered->pending);
        // The later answer repeats the hits of the run, so whoever receives it can name the words
        // without having kept the first outcome.
        QCOMPARE(answered->hits.size(), outcome.hits.size());
      }
      const QList<QJsonObject> seen = notifications();
      // Counted after each step, also the silent ones, so a surplus notification is blamed on the
      // step that sent it.
      QVERIFY2(seen.size() == expected, s.name);
      if (!s.body.isEmpty()) QCOMPARE(seen.back().value("body").toString(), s.body);
    }
  }

  // --- services that answer late, never, or cannot show anything ----------------------------

  // The service is asked without holding the window: what was due meanwhile happens before the
  // answer, and its capabilities are asked once.
  void late_service_is_asked_without_holding_the_window() {
    gui::Notifier notifier;
    // -1 means that the timer has not fired, which differs from 0, the count of answers that the
    // test hopes to see.
    int answered_at_tick = -1;
    // Due before notify() is called, but it can fire only when the event loop turns. Had notify()
    // waited for the service, the answer would already be counted and the tick would read 1
    // instead of 0.
    QTimer::singleShot(0, window_.get(),
                       [&] { answered_at_tick = recorder_int("CapabilitiesAnswered"); });
    notifier.notify(u8("title"), u8("遅い通知 1"));
    QTRY_VERIFY(answered_at_tick >= 0);
    QCOMPARE(answered_at_tick, 0);
    QTRY_COMPARE_WITH_TIMEOUT(desktop::notifications_with(u8("遅い通知 1")).size(), 1, 10000);
    notifier.notify(u8("title"), u8("遅い通知 2"));
    QTRY_COMPARE(desktop::notifications_with(u8("遅い通知 2")).size(), 1);
    // Two notifications, one question: the second uses the answer the first one brought.
    QCOMPARE(recorder_int("CapabilitiesAsked"), 1);
  }

  // A service that never answers, or cannot show notifications: the balloon of the XEmbed tray
  // stands in, each time; the service is asked once, and never while the window waits.
  void silent_or_deaf_service_is_passed_over_for_the_balloon() {
    // Gives a call up after one second, well within the ten seconds the test waits for the
    // balloon.
    gui::Notifier notifier(nullptr, gui::NotifierTimings{1000});
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), &notifier);
    QVERIFY(tray.available());
    // The icon has to sit in the tray before the notifier can fall back on a balloon there.
    QTRY_VERIFY(!recorder_list(QStringLiteral("XEmbedDocked")).isEmpty());
    // Starts as true so that a timer that never fired fails the check below instead of passing it.
    bool balloon_at_tick = true;
    QTimer::singleShot(0, window_.get(), [&] { balloon_at_tick = find_balloon() != nullptr; });
    notifier.notify(u8("title"), u8("一度目"));
    QTRY_VERIFY_WITH_TIMEOUT(find_balloon() != nullptr, 10000);
    QVERIFY(!balloon_at_tick);
    // find_balloon() looks at visible balloons only, so hiding the first one makes sure that the
    // next find is the second notification's.
    find_balloon()->hide();
    // Passed over: the balloon at once.
    notifier.notify(u8("title"), u8("二度目"));
    // A plain check without waiting, on purpose: the balloon has to be up when notify() returns,
    // with no second timeout in between.
    QVERIFY(find_balloon() != nullptr);
    QCOMPARE(recorder_int("CapabilitiesAsked"), 1);
    QVERIFY(desktop::notifications().isEmpty());
  }

  // Without a tray, the words a silent service never showed come into their run's report once
  // the call has been given up; the answer about a run that another has followed is dropped.
  void silent_service_is_noted_in_the_report_once_given_up() {
    // One watched word for each of the three runs, so the note shows which run it belongs to.
    watch::save_watch_list(folder_ / watch::kWatchListFile, {sj("台風"), sj("五輪"), sj("紅葉")});
    gui::RecordingDialogs dialogs;
    gui::WatchTimings timings;
    // Long enough for the second run to follow while the first call is still open, and short
    // enough for the test to wait for it.
    timings.notifier.call_timeout_ms = 1000;
    gui::WatchSupport support(window_.get(), folder_, dialogs, {}, timings);
    int changed = 0;
    connect(&support, &gui::WatchSupport::report_changed, this, [&] { ++changed; });

    // The reports are filled in after after_run() has returned, so each run has its own and all
    // three live to the end of the test.
    report::SourceReport first, second, third;
    QVERIFY(support.after_run({kw("台風15号", "12")}, first).pending);
    // Another run begins while the question about the first is still open; from here on the first
    // report must stay as it is.
    support.run_started();
    QVERIFY(support.after_run({kw("五輪代表", "3")}, second).pending);
    // One change for two unanswered runs: the second report is noted, while the first gets
    // nothing, as the next lines check.
    QTRY_COMPARE_WITH_TIMEOUT(changed, 1, 10000);
    QVERIFY(first.notes.empty());
    QCOMPARE(second.notes, std::vector<std::string>{gui::watch_note(support.outcome())});
    QVERIFY(second.notes.front().find("五輪") != std::string::npos);
    QVERIFY(!support.outcome().pending && !support.outcome().delivered);

    // Given up once: the service is not asked again, and the next run is noted at once.
    const auto& now = support.after_run({kw("紅葉狩り", "1")}, third);
    // With the service given up there is nothing to wait for, so the note is in the report as soon
    // as after_run() returns.
    QVERIFY(!now.pending);
    QCOMPARE(third.notes, std::vector<std::string>{gui::watch_note(now)});
    QCOMPARE(recorder_int("CapabilitiesAsked"), 1);
    QVERIFY(dialogs.calls.empty());
  }

  // --- no tray -----------------------------------------------------------------------------

  void without_a_tray_nothing_is_offered() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    // A stored schedule of 60 minutes that must neither take effect nor be changed while there is
    // no tray.
    watch::save_schedule(folder_ / watch::kScheduleFile, 60);
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
    QVERIFY(!tray.available());
    QVERIFY(!tray.icon());
    QVERIFY(!tray.menu());
    QCOMPARE(tray.minutes(), 0);
    QVERIFY(!tray.hides_on_close());
    // Without a tray the choice is dropped completely: minutes() stays 0 and the file still says
    // 60.
    tray.set_minutes(30);
    QCOMPARE(tray.minutes(), 0);
    QCOMPARE(common::read_file(folder_ / watch::kScheduleFile), watch::schedule_text(60));
    gui::Notifier notifier;
    QCOMPARE(notifier.notify(u8("title"), u8("body")), Shown::No);
  }

  // --- the tray ----------------------------------------------------------------------------

  void tray_icon_registers_with_the_host_and_offers_the_menu() {
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
    QVERIFY(tray.available());
    // Waits for the registration, so the menu is asked for only once the host knows the item. With
    // no schedule file in the new folder, "オフ" is the entry that is checked.
    const QString item = registered_item();
    // label, toggle state (-1: none), enabled, depth
    QCOMPARE(recorder_list(QStringLiteral("MenuEntries"), {item}).join(QLatin1Char('\n')),
             u8("ウィンドウを表示\t-1\t1\t1\n今すぐ実行\t-1\t1\t1\n自動実行\t-1\t1\t1\n"
                "オフ\t1\t1\t2\n30分ごと\t0\t1\t2\n60分ごと\t0\t1\t2\n180分ごと\t0\t1\t2\n"
                "終了\t-1\t1\t1"));
  }

  void schedule_choice_from_the_menu_is_kept_in_schedule_ini() {
    Runs runs;
    {
      gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
      call_recorder(QStringLiteral("ClickMenu"), {registered_item(), u8("60分ごと")});
      // The click travels over the bus, so the change is waited for; the file is compared after
      // it.
      QTRY_COMPARE(tray.minutes(), 60);
      QVERIFY(tray.hides_on_close());
      QCOMPARE(common::read_file(folder_ / watch::kScheduleFile), watch::schedule_text(60));
    }
    // The first tray has gone with its block, and registered_item() counts on a single item. The
    // 60 minutes can only come from the file now.
    gui::TrayController again(window_.get(), folder_, runs.hooks(), nullptr);
    QCOMPARE(again.minutes(), 60);
    QVERIFY(recorder_list(QStringLiteral("MenuEntries"), {registered_item()})
                .contains(u8("60分ごと\t1\t1\t2")));
    again.set_minutes(0);
    QVERIFY(!again.hides_on_close());
    // Switching off is stored as a schedule of 0; the file is not removed.
    QCOMPARE(common::read_file(folder_ / watch::kScheduleFile), watch::schedule_text(0));
    QVERIFY(runs.errors.isEmpty());
  }

  void icon_and_menu_bring_the_window_back() {
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
    const QString item = registered_item();
    QVERIFY(!window_->isVisible());
    call_recorder(QStringLiteral("ActivateItem"), {item});
    QTRY_VERIFY(window_->isVisible());
    // Hidden again, so that the menu entry has something to bring back.
    window_->hide();
    call_recorder(QStringLiteral("ClickMenu"), {item, u8("ウィンドウを表示")});
    QTRY_VERIFY(window_->isVisible());
  }

  void run_now_and_quit_from_the_menu() {
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
    const QString item = registered_item();
    call_recorder(QStringLiteral("ClickMenu"), {item, u8("今すぐ実行")});
    QTRY_COMPARE(runs.runs, 1);
    QCOMPARE(runs.scheduled_runs, 0);  // asked for, not scheduled
    // From here on the tray is told that an operation is going on. "今すぐ実行" is then skipped and
    // reported by run_skipped, while "終了" still gets through.
    runs.busy = true;
    int skipped = 0;
    connect(&tray, &gui::TrayController::run_skipped, this, [&] { ++skipped; });
    call_recorder(QStringLiteral("ClickMenu"), {item, u8("今すぐ実行")});
    QTRY_COMPARE(skipped, 1);
    QCOMPARE(runs.runs, 1);
    call_recorder(QStringLiteral("ClickMenu"), {item, u8("終了")});
    QTRY_COMPARE(runs.quits, 1);
  }

  void scheduled_runs_start_by_themselves_and_are_skipped_during_another_operation() {
    Runs runs;
    // Thirty scheduled minutes last 60 ms here.
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr,
                             gui::ScheduleTimings{std::chrono::milliseconds(2)});
    int started = 0, skipped = 0;
    connect(&tray, &gui::TrayController::run_started, this, [&] { ++started; });
    connect(&tray, &gui::TrayController::run_skipped, this, [&] { ++skipped; });
    // The folder has no schedule file, so nothing ticks before this call. At 2 ms a minute the
    // timer fires about every 60 ms.
    tray.set_minutes(30);
    QTRY_VERIFY(runs.runs >= 1);
    // run_started and the run hook go together, one signal for each run.
    QCOMPARE(started, runs.runs);
    QCOMPARE(runs.scheduled_runs, runs.runs);

    // A manual operation is going on: the times that come meanwhile are skipped.
    runs.busy = true;
    const int runs_before = runs.runs;
    const int skipped_before = skipped;
    // Two skips, not one, show that the timer keeps going after it has been turned away.
    QTRY_VERIFY(skipped >= skipped_before + 2);
    QCOMPARE(runs.runs, runs_before);

    // A long automatic run: ticks during it are skipped, not queued for afterwards.
    runs.busy = false;
    // Stays -1 if the wait inside the run fails, because QTRY_VERIFY then leaves the lambda early;
    // the check after it fails as well.
    int skipped_during = -1;
    // Plays a long run. The hook does not return until two more ticks have come, and the wait
    // turns the event loop, so the timer fires inside the run. Runs does not set busy by itself,
    // so it is set and cleared by hand here.
    runs.during_run = [&] {
      runs.busy = true;
      const int s = skipped;
      QTRY_VERIFY(skipped >= s + 2);
      skipped_during = skipped - s;
      runs.busy = false;
    };
    // Read before the event loop turns again, so no tick can slip in between clearing busy and
    // this count.
    const int runs_at_long = runs.runs;
    QTRY_VERIFY(skipped_during >= 2);
    // Exactly one more: had the skipped ticks been queued, they would have started further runs
    // after the long one.
    QCOMPARE(runs.runs, runs_at_long + 1);
    QVERIFY(runs.errors.isEmpty());
    tray.set_minutes(0);
  }

  void hidden_to_tray_says_so_once() {
    gui::Notifier notifier;
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), &notifier);
    const qsizetype before = notifications().size();
    tray.hidden_to_tray();
    // The second call must stay silent: the user is told once per tray that the window lives on
    // there.
    tray.hidden_to_tray();
    QTRY_COMPARE(notifications().size(), before + 1);
    const QList<QJsonObject> seen = notifications();
    QCOMPARE(seen.size(), before + 1);
    QVERIFY(seen.back().value("body").toString().contains(u8("タスクトレイ")));
  }

  void unreadable_schedule_file_is_left_alone() {
    const fs::path file = folder_ / watch::kScheduleFile;
    // A directory with something in it stands where the file should be, so it can be neither read
    // as a schedule nor replaced by one.
    fs::create_directories(file / "inside");
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), nullptr);
    QVERIFY(tray.available());
    QCOMPARE(tray.minutes(), 0);
    tray.set_minutes(30);
    // The choice holds for this session although it could not be stored.
    QCOMPARE(tray.minutes(), 30);
    // One error for both steps together, the start and the failed save, and it names the path.
    QCOMPARE(runs.errors.size(), 1);
    QVERIFY(runs.errors.front().contains(QString::fromStdString(file.string())));
    QVERIFY(fs::is_directory(file / "inside"));
  }

  // --- XEmbed tray -------------------------------------------------------------------------

  void balloon_where_only_an_xembed_tray_runs() {
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    gui::Notifier notifier;
    int activated = 0;
    connect(&notifier, &gui::Notifier::activated, window_.get(), [&] {
      ++activated;
      gui::bring_forward(window_.get());
    });
    Runs runs;
    gui::TrayController tray(window_.get(), folder_, runs.hooks(), &notifier);
    QVERIFY(tray.available());
    QTRY_VERIFY(!recorder_list(QStringLiteral("XEmbedDocked")).isEmpty());
    // The balloon path answers at once, so the result is Yes and not Pending.
    QCOMPARE(notifier.notify(u8("title"), u8("台風：台風15号（スコア 12）")), Shown::Yes);
    QWidget* balloon = nullptr;
    QTRY_VERIFY((balloon = find_balloon()) != nullptr);
    // A real mouse click on the balloon has to end in the same activated signal as a click on a
    // desktop notification.
    QTest::mouseClick(balloon, Qt::LeftButton, {}, balloon->rect().center());
    QTRY_COMPARE(activated, 1);
    QTRY_VERIFY(window_->isVisible());
  }

  // --- the dialog --------------------------------------------------------------------------

  void watch_list_dialog_round_trip() {
    const fs::path file = folder_ / watch::kWatchListFile;
    common::write_file_atomic(file, sj("台風\r\n\r\n  五輪 \r\n"));
    gui::RecordingDialogs dialogs;
    gui::WatchListDialog dialog(window_.get(), file, dialogs);
    QCOMPARE(dialog.windowTitle(), u8("ウォッチリスト"));
    auto* words = dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
    QVERIFY(words);
    // On loading, the empty line is left out and the blanks around 五輪 are trimmed.
    QCOMPARE(words->toPlainText(), u8("台風\n五輪"));
    QVERIFY(!words->accessibleName().isEmpty());
    dialog.show();
    // Empty and blank lines, blanks at both ends including a full-width one, a blank inside a
    // word, and one word in two letter cases.
    words->setPlainText(u8("台風\n\n   \nワールド カップ \n　ＮＨＫ\nｎｈｋ\n"));
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    box->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The blank inside ワールド カップ stays, those at the ends go, and of ＮＨＫ and ｎｈｋ the first spelling
    // is kept. Lines end in CR LF.
    QCOMPARE(common::read_file(file), sj("台風\r\nワールド カップ\r\nＮＨＫ\r\n"));
    QVERIFY(dialogs.calls.empty());
  }

  void watch_list_dialog_cancel_and_failures() {
    gui::RecordingDialogs dialogs;
    const fs::path file = folder_ / watch::kWatchListFile;
    common::write_file_atomic(file, sj("台風\r\n"));
    {
      gui::WatchListDialog dialog(window_.get(), file, dialogs);
      dialog.show();
      dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"))->setPlainText(u8("五輪"));
      QTest::keyClick(&dialog, Qt::Key_Escape);
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      QCOMPARE(common::read_file(file), sj("台風\r\n"));
    }
    {
      // The folder does not exist: nothing to read, and writing fails.
      gui::WatchListDialog dialog(window_.get(), folder_ / "missing" / watch::kWatchListFile,
                                  dialogs);
      dialog.show();
      dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"))->setPlainText(u8("五輪"));
      dialog.accept();
      // One message, from the failed write. Opening the dialog on a file that does not exist
      // raised none.
      QCOMPARE(dialogs.messages().size(), 1);
      QVERIFY(dialogs.messages().front().contains(u8("に書き込めません")));
      // The dialog stays open after the failure, so the typed words are not lost.
      QVERIFY(dialog.isVisible());
    }
    {
      const fs::path blocked = folder_ / "blocked";
      fs::create_directories(blocked / watch::kWatchListFile / "inside");
      QVERIFY(!gui::edit_watch_list(window_.get(), blocked, dialogs));
      // The messages add up over the blocks: the failed write before and now the failed read.
      QCOMPARE(dialogs.messages().size(), 2);
      QVERIFY(dialogs.messages().back().contains(u8("を読み込めません")));
      QVERIFY(fs::is_directory(blocked / watch::kWatchListFile / "inside"));
    }
  }

  // Bytes outside code page 932, NEC-selected IBM characters and bytes no code page has: OK
  // without an edit writes nothing; after an edit every line not touched goes back as it came.
  void watch_list_dialog_keeps_the_bytes_of_untouched_lines() {
    const fs::path file = folder_ / watch::kWatchListFile;
    const std::vector<std::string> odd = {"\x81\x39",     "\xA0", "\x82", sj("台風") + "\xED\x40",
                                          "\xFD\xFE\xFF", "x\x82"};
    std::string bytes;
    for (const std::string& line : odd) bytes += line + "\r\n";
    // The one ordinary line comes last, at index odd.size(), which is 6; the edit of the last line
    // below relies on that place.
    bytes += sj("台風\r\n");
    common::write_file_atomic(file, bytes);
    gui::RecordingDialogs dialogs;
    // Equal bytes would not show whether the file was written again; the write time does.
    const auto stamp = [&] { return fs::last_write_time(file); };
    {
      const auto before = stamp();
      gui::WatchListDialog dialog(window_.get(), file, dialogs);
      dialog.show();
      dialog.accept();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(common::read_file(file), bytes);
      QVERIFY(stamp() == before);
    }
    struct Case {
      const char* name;
      std::function<void(QTextCursor&)> edit;
      std::string written;
    };
    auto line = [](QTextCursor& c, int n) {
      c.movePosition(QTextCursor::Start);
      c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, n);
    };
    const Case cases[] = {
        {"a word added at the end",
         [](QTextCursor& c) {
           c.movePosition(QTextCursor::End);
           c.insertText(u8("\n五輪"));
         },
         bytes + sj("五輪\r\n")},
        {"the first line deleted",
         [&](QTextCursor& c) {
           line(c, 0);
           // Selects up to the start of the next line, so the line break goes too and no empty
           // line is left behind.
           c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
           c.removeSelectedText();
         },
         bytes.substr(odd[0].size() + 2)},
        {"the last line changed",
         [&](QTextCursor& c) {
           line(c, int(odd.size()));
           c.movePosition(QTextCursor::EndOfBlock);
           c.insertText(u8("15号"));
         },
         bytes.substr(0, bytes.size() - sj("台風\r\n").size()) + sj("台風15号\r\n")},
        {"a new line before the others",
         [](QTextCursor& c) {
           c.movePosition(QTextCursor::Start);
           c.insertText(u8("先頭\n"));
         },
         sj("先頭\r\n") + bytes},
    };
    for (const Case& c : cases) {
      // Each case has written its own result, so the file is set back before the next dialog reads
      // it.
      common::write_file_atomic(file, bytes);
      gui::WatchListDialog dialog(window_.get(), file, dialogs);
      dialog.show();
      auto* words = dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
      // Edits the document in place, so the other lines really stay untouched. Setting the whole
      // text anew would not test that.
      QTextCursor cursor(words->document());
      c.edit(cursor);
      dialog.accept();
      QVERIFY2(dialog.result() == int(QDialog::Accepted), c.name);
      QVERIFY2(common::read_file(file) == c.written, c.name);
    }
    QVERIFY(dialogs.calls.empty());
  }

  // A hundred thousand words: the dialog shows them all (those not in at once come in while it
  // is open), OK without an edit writes nothing, and after an edit, also one made before every
  // word was in, every word goes back.
  void watch_list_dialog_of_a_hundred_thousand_words() {
    const fs::path file = folder_ / watch::kWatchListFile;
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += sj("語") + std::to_string(i) + "\r\n";
    common::write_file_atomic(file, bytes);
    const auto before = fs::last_write_time(file);
    gui::RecordingDialogs dialogs;
    // First closed after all words are in, then closed while they are still coming in.
    for (bool wait : {true, false}) {
      // What is due while the words come in happens before the last of them is in.
      int lines_at_tick = -1;
      // Declared ahead of the timer because the timer's lambda reaches the dialog through it. The
      // lambda runs when the event loop turns, and by then the dialog is assigned.
      std::unique_ptr<gui::WatchListDialog> open;
      QTimer::singleShot(0, window_.get(), [&] {
        lines_at_tick = open->findChild<QPlainTextEdit*>()->document()->blockCount();
      });
      open = std::make_unique<gui::WatchListDialog>(window_.get(), file, dialogs);
      gui::WatchListDialog& dialog = *open;
      dialog.show();
      auto* words = dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
      QCOMPARE(words->document()->firstBlock().text(), u8("語0"));
      QCOMPARE(words->textCursor().position(), 0);
      QTRY_VERIFY(lines_at_tick >= 0);
      // Fewer than all lines at the first tick: filling gives way to the event loop instead of
      // holding the window until the end.
      QVERIFY2(lines_at_tick < 100000, qPrintable(QString::number(lines_at_tick)));
      if (wait) {
        QTRY_VERIFY(dialog.filled());
        QCOMPARE(words->document()->blockCount(), 100000);
        QCOMPARE(words->document()->lastBlock().text(), u8("語99999"));
        // Filling must not count as an edit, or an undo would take the words out again.
        QVERIFY(!words->document()->isUndoAvailable());
      }
      dialog.accept();
      // In the round that does not wait, accept() itself has to see to the remaining words; after
      // it the dialog is complete and the file unwritten.
      QVERIFY(dialog.filled());
      QVERIFY(fs::last_write_time(file) == before);
    }
    gui::WatchListDialog dialog(window_.get(), file, dialogs);
    dialog.show();
    auto* words = dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
    // Typed at position 0 while words are still missing. It extends the first line to "new 語0", so
    // the number of lines stays at 100000.
    QTest::keyClicks(words, QStringLiteral("new "));
    QTRY_VERIFY(dialog.filled());
    QCOMPARE(words->document()->blockCount(), 100000);
    QTextCursor cursor(words->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(u8("\n新語"));
    dialog.accept();
    // Both edits and all the words between them are in the file, the early edit in front and the
    // late one as a line of its own.
    QVERIFY(common::read_file(file) == "new " + bytes + sj("新語\r\n"));
    QVERIFY(dialogs.calls.empty());
  }

  void source_report_notes_what_the_watch_list_could_not_do() {
    watch::Hit hit{sj("台風"), kw("台風15号", "12"), 0};
    struct Case {
      const char* name;
      gui::WatchNotices::Outcome outcome;
      QString note;  // empty: none
    };
    // An outcome lists the hits, whether they were delivered, whether the list was unreadable and,
    // last, whether the answer is pending. A pending one gets no note. The note of failure names
    // the watched words, 台風 and 五輪, and not the text found, 台風15号.
    const Case cases[] = {
        {"nothing new", {}, {}},
        {"shown", {{hit}, true, false}, {}},
        {"the desktop has not answered yet", {{hit}, false, false, true}, {}},
        {"no service",
         {{hit, {sj("五輪"), kw("五輪", "1"), 0}}, false, false},
         u8("通知サービスがないため、デスクトップ通知を出せませんでした：台風、五輪")},
        {"watch.lst unreadable",
         {{}, false, true},
         u8("ウォッチリスト（watch.lst）を読み込めないため、ウォッチリストの語は調べていません")},
    };
    for (const Case& c : cases) {
      report::SourceReport r;
      r.sources.push_back({"feed", report::Outcome::Success, report::Failure::None, 200, 3, 10});
      // Taken before the note is added, so the comparison at the end shows that the note stays out
      // of the copied table.
      const std::string table = report::copy_text(r);
      gui::add_watch_note(r, c.outcome);
      gui::SourceReportDialog dialog;
      dialog.set_report(r);
      auto* notes = dialog.findChild<QLabel*>(QStringLiteral("lblReportNotes"));
      QVERIFY2(notes, c.name);
      QCOMPARE(notes->text(), c.note);
      // The dialog is never shown, so isVisible() would be false in all cases; isVisibleTo() tells
      // whether the label would appear with it.
      QCOMPARE(notes->isVisibleTo(&dialog), !c.note.isEmpty());
      // The copied table stays the table.
      QCOMPARE(dialog.copy_text().toStdString(), table);
    }
  }

 private:
  static int recorder_int(const char* method) {
    // A reply without arguments gives -1, which no test can mistake for a count of 0.
    return call_recorder(QString::fromLatin1(method)).arguments().value(0, -1).toInt();
  }

  // The tray item this process has registered, once the host has it.
  QString registered_item() {
    // On failure QTRY_COMPARE returns from the function it stands in without a value, which this
    // function cannot do; the lambda around it takes that return.
    QStringList items;
    [&] { QTRY_COMPARE((items = recorder_list(QStringLiteral("TrayItems"))).size(), 1); }();
    // After a failed wait the list may be empty; value(0) then gives an empty string where an
    // index would be out of range.
    return items.value(0);
  }

  // QBalloonTip is a class internal to Qt, so it is recognised by its name. Hidden balloons are
  // passed over, as one may linger after it was closed.
  static QWidget* find_balloon() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QBalloonTip") && w->isVisible()) return w;
    return nullptr;
  }

  // One for the whole process. A test that stops it must start it again, or the tests that follow
  // find no service.
  StandIn stand_in_;
  std::unique_ptr<QTemporaryDir> dir_;
  fs::path folder_;
  std::unique_ptr<QWidget> window_;
};

QTEST_MAIN(WatchDesktopTest)
#include "test_watch_desktop.moc"
