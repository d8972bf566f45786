// Ripplecast's main window with the watch list: one notification per run for the words that
// came up, the "ウォッチリスト" button, automatic runs from the tray (without a box, skipped
// during a manual run), the window hidden in the tray and brought back by a click, and the
// window as before where the desktop has neither tray nor notification service. Against the
// stand-in feeds and the desktop stand-in on a bus and display of this process group alone.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "desktop_env.h"
#include "gui/app_setup.h"
#include "gui/watch/watch_list_dialog.h"
#include "ripplecast_env.h"
#include "watch/schedule.h"
#include "watch/watch_list.h"

using namespace rctest;
using desktop::notifications;
using desktop::notifications_with;

namespace {

const char* const kFeedHosts[] = {"blogsearch", "dirsearch", "searchrank",
                                  "goo",        "nilab",     "kizasi"};

// The feed hosts of the deployment below a prefix of the stand-in ("/set2", "/faults").
void use_feed_set(Env& env, const std::string& prefix) {
  for (const char* host : kFeedHosts) env.deploy.hosts[host] = Services::get().host(host) + prefix;
}

void watch_words(Env& env, std::initializer_list<const char*> words) {
  std::vector<common::Text> list;
  for (const char* w : words) list.push_back(sj(w));
  watch::save_watch_list(env.folder / watch::kWatchListFile, list);
}

// Thirty scheduled minutes last 60 ms in these windows.
void short_schedule(Env& env) {
  env.timings.watch.schedule.minute = std::chrono::milliseconds(2);
}

QStringList keywords(ripplecast::TfrmMain& w) {
  QStringList out;
  for (int r = 0; r < ui(w).LvItiran()->rowCount(); ++r)
    out << ui(w).LvItiran()->item(r, 0)->text();
  return out;
}

}  // namespace

class WatchRipplecastTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    gui::setup_application(QString::fromUtf8(ripplecast::kBuiltInTitle));
    if (!desktop::roles().isEmpty()) stand_in_.start(desktop::roles());
  }
  void cleanupTestCase() {
    if (stand_in_.running()) stand_in_.stop();
  }

  // --- notifications --------------------------------------------------------------------------

  void watched_words_notify_once_per_new_hit() {
    Env env(true, Env::Store::Memory);
    // "m-1" finds "M-1グランプリ" as the lists compare; "雪まつり" is only in the second set.
    watch_words(env, {"紅白", "m-1", "雪まつり"});
    const qsizetype start = notifications().size();
    {
      auto w = env.open();
      ui(w).timerSup()->stop();
      ui(w).bGetAll()->click();
      QVERIFY(keywords(*w).contains(u("紅白歌合戦")));
      QTRY_COMPARE(notifications().size(), start + 1);
      const QJsonObject n = notifications().back();
      QCOMPARE(n.value("summary").toString(), u(kProfileTitle));
      const QString body = n.value("body").toString();
      QVERIFY2(body.contains(u("紅白：紅白歌合戦（スコア ")), qPrintable(body));
      QVERIFY2(body.contains(u("m-1：M-1グランプリ（スコア ")), qPrintable(body));
      QVERIFY2(body.contains(u("NEW")), qPrintable(body));
      QVERIFY(!body.contains(u("雪まつり")));
      QTRY_VERIFY(w->watch_outcome().delivered);

      // The same feeds again: nothing new, no notification.
      ui(w).bGetAll()->click();
      QCOMPARE(notifications().size(), start + 1);
      QVERIFY(w->watch_outcome().hits.empty());
      QVERIFY(env.dialogs.calls.empty());
    }
    // The next start compares with the list it loads; the second set brings a new word.
    use_feed_set(env, "/set2");
    auto w = env.open();
    ui(w).timerSup()->stop();
    ui(w).bGetAll()->click();
    QVERIFY(keywords(*w).contains(u("雪まつり")));
    QTRY_COMPARE(notifications().size(), start + 2);
    QVERIFY(notifications().back().value("body").toString().startsWith(u("雪まつり：雪まつり")));
    QCOMPARE(notifications_with(u("雪まつり")).size(), 1);
  }

  void watch_list_button_opens_the_dialog() {
    Env env(true, Env::Store::Memory);
    watch_words(env, {"台風"});
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    QString caption, shown;
    QTimer::singleShot(0, w.get(), [&] {
      [&] { QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget())); }();
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      caption = dialog->windowTitle();
      auto* words = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
      shown = words->toPlainText();
      words->setPlainText(u("台風\n  ワールド カップ\n\n"));
      dialog->accept();
    });
    ui(w).bWatch()->click();
    QCOMPARE(caption, u("ウォッチリスト"));
    QCOMPARE(shown, u("台風"));
    QCOMPARE(slurp(env.folder / watch::kWatchListFile), sj("台風\r\nワールド カップ\r\n"));
    QVERIFY(env.dialogs.calls.empty());
  }

  // --- automatic runs -------------------------------------------------------------------------

  void scheduled_run_extracts_without_a_box() {
    Env env(true, Env::Store::Memory);
    watch_words(env, {"紅白"});
    watch::save_schedule(env.folder / watch::kScheduleFile, 30);
    short_schedule(env);
    auto w = env.open();
    ui(w).timerSup()->stop();
    QVERIFY(w->watch()->tray().available());
    int started = 0;
    connect(&w->watch()->tray(), &gui::TrayController::run_started, w.get(), [&] { ++started; });
    // The run happens inside the loop that sees it start, so it is over once this holds.
    QTRY_VERIFY_WITH_TIMEOUT(started >= 1, 20000);
    QVERIFY(keywords(*w).contains(u("紅白歌合戦")));
    QVERIFY(ui(w).bGetAll()->isEnabled());
    QVERIFY(env.dialogs.calls.empty());
    QTRY_COMPARE(notifications_with(u("紅白：紅白歌合戦")).size(), 1);
    w->watch()->tray().set_minutes(0);
  }

  void scheduled_run_is_skipped_during_a_manual_run() {
    Env env(true, Env::Store::Memory);
    // Feed 18 stalls past the read time-out, far longer than the schedule's interval.
    use_feed_set(env, "/faults");
    env.timings.api_read_timeout_ms = 1000;
    short_schedule(env);
    auto w = env.open();
    ui(w).timerSup()->stop();
    gui::TrayController& tray = w->watch()->tray();
    int started = 0, skipped = 0;
    connect(&tray, &gui::TrayController::run_started, w.get(), [&] { ++started; });
    connect(&tray, &gui::TrayController::run_skipped, w.get(), [&] { ++skipped; });
    // Automatic runs are switched on once the manual run is under way.
    QTimer::singleShot(0, w.get(), [&] { tray.set_minutes(30); });
    ui(w).bGetAll()->click();
    QVERIFY(skipped >= 1);
    QCOMPARE(started, 0);
    QVERIFY(!keywords(*w).isEmpty());
    tray.set_minutes(0);
  }

  // --- the tray -------------------------------------------------------------------------------

  // With the window in the tray and automatic runs on, a word that starts trending notifies
  // once, and a click on the notification brings the window back; the tray's "終了" ends it.
  void hidden_in_the_tray_a_new_word_notifies_and_the_click_brings_it_back() {
    Env env(true, Env::Store::Memory);
    use_feed_set(env, "/set2");
    put(env.folder / "kwd.lst", sj("\"紅白歌合戦\",\"3\"\r\n"));
    watch_words(env, {"雪まつり", "紅白"});
    short_schedule(env);
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    desktop::click_tray_menu(u("60分ごと"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 60);
    QCOMPARE(slurp(env.folder / watch::kScheduleFile), watch::schedule_text(60));

    w->close();
    QVERIFY(!w->isVisible());
    QTRY_COMPARE(notifications_with(u("タスクトレイ")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!notifications_with(u("雪まつり")).isEmpty(), 20000);
    const QJsonObject hit = notifications_with(u("雪まつり")).front();
    QVERIFY(!hit.value("body").toString().contains(u("紅白")));
    QVERIFY(!w->isVisible());

    desktop::click_tray_menu(u("オフ"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 0);
    QCOMPARE(notifications_with(u("雪まつり")).size(), 1);
    // Hidden again the notice does not come twice.
    desktop::click_notification(hit);
    QTRY_VERIFY(w->isVisible() && !w->isMinimized());
    desktop::click_tray_menu(u("60分ごと"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 60);
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(notifications_with(u("タスクトレイ")).size(), 1);
    desktop::click_tray_menu(u("ウィンドウを表示"));
    QTRY_VERIFY(w->isVisible());

    // The tray's "終了" ends the program as the close button does: the window closes for good.
    // (No run is to be under way then: a close ends it early, and its list goes empty.)
    desktop::click_tray_menu(u("オフ"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 0);
    desktop::click_tray_menu(u("終了"));
    QTRY_VERIFY(!w->isVisible());
    w.reset();
    QVERIFY(slurp(env.folder / "kwd.lst").find(sj("雪まつり")) != std::string::npos);
  }

  void end_button_closes_for_good_with_automatic_runs_on() {
    Env env(true, Env::Store::Memory);
    watch::save_schedule(env.folder / watch::kScheduleFile, 180);
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->watch()->tray().hides_on_close());
    const qsizetype before = notifications().size();
    ui(w).bEnd()->click();
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(notifications().size(), before);
    // Closed, not hidden: a second close is not turned into hiding either.
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
  }

  // --- no tray, no service --------------------------------------------------------------------

  void without_tray_or_service_the_window_behaves_as_before() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    Env env(true, Env::Store::Memory);
    watch_words(env, {"紅白"});
    watch::save_schedule(env.folder / watch::kScheduleFile, 30);
    short_schedule(env);
    auto w = env.open();
    ui(w).timerSup()->stop();
    QVERIFY(!w->watch()->tray().available());
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    ui(w).bGetAll()->click();
    // The word came up, but nothing could show it: no box, a note for the run's report.
    QCOMPARE(w->watch_outcome().hits.size(), size_t{1});
    QVERIFY(!w->watch_outcome().delivered);
    QVERIFY(env.dialogs.calls.empty());
    const std::string note = gui::watch_note(w->watch_outcome());
    QVERIFY2(note.find("通知サービスがない") != std::string::npos, note.c_str());
    QVERIFY(note.find("紅白") != std::string::npos);
    QCOMPARE(w->last_run_report().notes, std::vector<std::string>{note});
    // Shown under the report's table.
    ui(w).bReport()->click();
    auto* notes = w->findChild<QLabel*>(QStringLiteral("lblReportNotes"));
    QVERIFY(notes && notes->isVisible());
    QCOMPARE(notes->text(), QString::fromStdString(note));
    // Closing closes.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(slurp(env.folder / watch::kScheduleFile), watch::schedule_text(30));
  }

 private:
  desktop::StandIn stand_in_;
};

QTEST_MAIN(WatchRipplecastTest)
#include "test_watch_ripplecast.moc"
