// Heatlist's main window with the watch list: one notification per run for the words that came
// up in any of the nine lists, automatic runs from the tray (no "収集完了しました.", skipped
// during a manual run), the window hidden in the tray and brought back by a click, and the
// window as before without tray or notification service. The real browser engine against the
// stand-in services, and the desktop stand-in on a bus and display of this process group alone.
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>

#include "browser_env.h"
#include "desktop_env.h"
#include "heatlist_env.h"
#include "watch/schedule.h"
#include "watch/watch_list.h"

using namespace hltest;
using desktop::notifications;
using desktop::notifications_with;
using heatlist::TfrmMain;

namespace {

const QString kDone = QString::fromUtf8(heatlist::kRunDoneMessage);

void watch_words(Env& env, std::initializer_list<const char*> words) {
  std::vector<common::Text> list;
  for (const char* w : words) list.push_back(sj(w));
  watch::save_watch_list(env.folder / watch::kWatchListFile, list);
}

// Thirty scheduled minutes last 60 ms here, far less than the page's settle pause.
heatlist::MainTimings timings() {
  heatlist::MainTimings t = Env::quick();
  t.watch.schedule.minute = std::chrono::milliseconds(2);
  return t;
}

}  // namespace

class WatchHeatlistTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    gui::setup_application(QString::fromUtf8(heatlist::kBuiltInTitle));
    if (!desktop::roles().isEmpty()) stand_in_.start(desktop::roles());
  }
  void cleanupTestCase() {
    if (stand_in_.running()) stand_in_.stop();
  }

  void watched_words_notify_once_per_new_hit() {
    Env env;
    // "初雪" is only in the second set's first list.
    watch_words(env, {"台風", "初雪", "trend b"});
    const qsizetype start = notifications().size();
    {
      auto w = env.open(timings());
      ui(w).timStartUp()->stop();
      ui(w).b1()->click();
      QCOMPARE(env.dialogs.messages(), QStringList{kDone});
      QTRY_COMPARE(notifications().size(), start + 1);
      const QString body = notifications().back().value("body").toString();
      QVERIFY2(body.contains(u("台風：デイリー「台風」（NEW）")), qPrintable(body));
      QVERIFY2(body.contains(u("trend b：Googleトレンド「Trend B」（NEW）")), qPrintable(body));
      QVERIFY(!body.contains(u("初雪")));
      QTRY_VERIFY(w->watch_outcome().delivered);

      ui(w).b1()->click();
      QCOMPARE(env.dialogs.messages(), (QStringList{kDone, kDone}));
      QCOMPARE(notifications().size(), start + 1);
    }
    // The next start compares with the lists it loads; the second set brings "初雪".
    env.deploy.hosts["ranking"] = Services::get().host("ranking") + "/set2";
    auto w = env.open(timings());
    ui(w).timStartUp()->stop();
    ui(w).b1()->click();
    QTRY_COMPARE(notifications().size(), start + 2);
    QCOMPARE(notifications().back().value("body").toString(), u("初雪：デイリー「初雪」（NEW）"));
  }

  void scheduled_run_collects_without_a_box() {
    Env env;
    watch_words(env, {"台風"});
    watch::save_schedule(env.folder / watch::kScheduleFile, 30);
    auto w = env.open(timings());
    ui(w).timStartUp()->stop();
    QVERIFY(w->watch()->tray().available());
    int started = 0;
    connect(&w->watch()->tray(), &gui::TrayController::run_started, w.get(), [&] { ++started; });
    // The run happens inside the loop that sees it start, so it is over once this holds.
    QTRY_VERIFY_WITH_TIMEOUT(started >= 1, 30000);
    w->watch()->tray().set_minutes(0);
    QCOMPARE(rows_of(ui(w).ListBox1()), (QStringList{u("大谷翔平"), u("台風"), u("紅白歌合戦")}));
    QVERIFY(ui(w).b1()->isEnabled());
    QVERIFY(env.dialogs.calls.empty());
    QTRY_COMPARE(notifications_with(u("台風：デイリー「台風」")).size(), 1);
  }

  void scheduled_run_is_skipped_during_a_manual_run() {
    Env env;
    auto w = env.open(timings());
    ui(w).timStartUp()->stop();
    gui::TrayController& tray = w->watch()->tray();
    int started = 0, skipped = 0;
    connect(&tray, &gui::TrayController::run_started, w.get(), [&] { ++started; });
    connect(&tray, &gui::TrayController::run_skipped, w.get(), [&] { ++skipped; });
    // Automatic runs are switched on once the manual run is under way; its page wait lasts
    // far longer than their interval.
    QTimer::singleShot(0, w.get(), [&] { tray.set_minutes(30); });
    ui(w).b1()->click();
    QVERIFY(skipped >= 1);
    QCOMPARE(started, 0);
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    tray.set_minutes(0);
  }

  // With the window in the tray and automatic runs on, an entry that starts trending notifies
  // once, and a click on the notification brings the window back; the tray's "終了" ends it.
  void hidden_in_the_tray_a_new_word_notifies_and_the_click_brings_it_back() {
    Env env;
    env.deploy.hosts["ranking"] = Services::get().host("ranking") + "/set2";
    env.put("01.dat", sj("大谷翔平\r\n台風\r\n紅白歌合戦\r\n"));
    watch_words(env, {"初雪", "大谷"});
    auto w = env.open(timings());
    ui(w).timStartUp()->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    desktop::click_tray_menu(u("30分ごと"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 30);
    w->close();
    QVERIFY(!w->isVisible());
    QTRY_COMPARE(notifications_with(u("タスクトレイ")).size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!notifications_with(u("初雪")).isEmpty(), 30000);
    desktop::click_tray_menu(u("オフ"));
    QTRY_COMPARE(w->watch()->tray().minutes(), 0);
    const QList<QJsonObject> hits = notifications_with(u("初雪"));
    QCOMPARE(hits.size(), 1);
    QVERIFY(!hits.front().value("body").toString().contains(u("大谷")));
    QVERIFY(env.dialogs.calls.empty());
    QVERIFY(!w->isVisible());
    desktop::click_notification(hits.front());
    QTRY_VERIFY(w->isVisible() && !w->isMinimized());

    desktop::click_tray_menu(u("終了"));
    QTRY_VERIFY(!w->isVisible());
    w.reset();
    QCOMPARE(env.slurp("01.dat"), sj("紅白歌合戦\r\n初雪\r\n大谷翔平\r\n"));
  }

  void without_tray_or_service_the_window_behaves_as_before() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    Env env;
    watch_words(env, {"台風"});
    watch::save_schedule(env.folder / watch::kScheduleFile, 30);
    auto w = env.open(timings());
    ui(w).timStartUp()->stop();
    QVERIFY(!w->watch()->tray().available());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    QString caption;
    QTimer::singleShot(0, w.get(), [&] {
      [&] { QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget())); }();
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      caption = dialog->windowTitle();
      dialog->reject();
    });
    ui(w).bWatch()->click();
    QCOMPARE(caption, u("ウォッチリスト"));

    ui(w).b1()->click();
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QCOMPARE(w->watch_outcome().hits.size(), size_t{1});
    QVERIFY(!w->watch_outcome().delivered);
    const std::string note = gui::watch_note(w->watch_outcome());
    QVERIFY(note.find("台風") != std::string::npos);
    QCOMPARE(w->last_run_report().notes, std::vector<std::string>{note});
    w->close();
    QVERIFY(!w->isVisible());
  }

 private:
  desktop::StandIn stand_in_;
};

int main(int argc, char** argv) {
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  WatchHeatlistTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_watch_heatlist.moc"
