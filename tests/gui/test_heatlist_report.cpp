// Heatlist's "取得状況" and NEW badges in the real window with the real browser engine against
// the stand-ins: a deployment with a feed of no items, one not XML, a 404 and one stalling past
// the read time-out; a second run whose sources differ; a stopped run; a page that fails.
#include <QAccessible>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

#include "browser_env.h"
#include "gui/new_badge.h"
#include "heatlist/core/ranking.h"
#include "heatlist_env.h"
#include "report_env.h"
#include "watch/watch_list.h"

using namespace hltest;
using heatlist::TfrmMain;

namespace {

const QString kDone = QString::fromUtf8(heatlist::kRunDoneMessage);
const QString kStopped = QString::fromUtf8(heatlist::kRunStoppedMessage);

bool run_ends(Env& env, int ms = 30000) {
  return testsupport::pump_until([&] { return !env.dialogs.messages().isEmpty(); }, ms);
}

QStringList row(const char* name, const char* result, const char* status, const char* items) {
  return {u(name), u(result), u(status), u(items)};
}

// Entries of a list that carry "NEW" as their description.
QStringList new_in(const QListWidget* box) {
  QStringList out;
  for (int r = 0; r < box->count(); ++r)
    if (box->item(r)->data(Qt::AccessibleDescriptionRole).toString() == u("NEW"))
      out << box->item(r)->text();
  return out;
}
QStringList new_in(const QTreeWidget* view) {
  QStringList out;
  for (int r = 0; r < view->topLevelItemCount(); ++r)
    if (view->topLevelItem(r)->data(0, Qt::AccessibleDescriptionRole).toString() == u("NEW"))
      out << view->topLevelItem(r)->text(0);
  return out;
}

// Rows of a shown list on whose line the badge is drawn.
QList<int> badged_rows(QListWidget* box) {
  const QImage image = box->viewport()->grab().toImage();
  const QRgb badge = gui::new_badge_colour().rgb();
  QList<int> out;
  for (int r = 0; r < box->count(); ++r) {
    const QRect line = box->visualItemRect(box->item(r)).intersected(image.rect());
    bool found = false;
    for (int y = line.top(); y <= line.bottom() && !found; ++y)
      for (int x = line.left(); x <= line.right() && !found; ++x)
        found = image.pixel(x, y) == badge;
    if (found) out << r;
  }
  return out;
}

// The run's own copy of the feeds and page: the first run gets the known set, every later one
// the second set.
QString rotating_page(Env& env, const std::string& tag) {
  env.deploy.hosts["ranking"] = Services::get().host("ranking") + "/rotate/" + tag;
  return QString::fromStdString("https://" + Services::get().host("trends") + "/rotate/" + tag +
                                "/trends/hottrends#pn=p4");
}

}  // namespace

class HeatlistReportTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(QString::fromUtf8(heatlist::kBuiltInTitle)); }

  void report_of_a_deployment_with_broken_feeds() {
    Env env;
    env.deploy.hosts["ranking"] = Services::get().host("ranking") + "/faults";
    auto w = env.open();
    w->show();
    QVERIFY(!ui(w).bReport()->isEnabled());
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    gui::SourceReportDialog* dialog = reporttest::open_report(w.get(), ui(w).bReport());
    QVERIFY(dialog);
    const std::vector<QStringList> want = {
        row("ホットトレンド", "成功", "", "2"),
        row("デイリー", "成功", "200", "3"),
        row("ピックアップ", "成功", "200", "4"),
        row("総合デイリー", "成功", "200", "4"),
        row("人物デイリー", "失敗（項目なし）", "200", "0"),
        row("総合ウイークリー", "失敗（XMLではない）", "200", "0"),
        row("人物ウイークリー", "失敗（HTTPエラー）", "404", "0"),
        row("総合マンスリー", "成功", "200", "3"),
        row("人物マンスリー", "失敗（タイムアウト）", "", "0"),
    };
    QCOMPARE(reporttest::rows_of(dialog->table()), want);
    QVERIFY(reporttest::copy_matches_table(dialog));
    QCOMPARE(w->last_run_report(), dialog->shown_report());
  }

  void second_run_marks_exactly_the_new_entries() {
    Env env;
    const QString page = rotating_page(env, "hlr" + std::to_string(next_serial()) + "p" +
                                                std::to_string(QCoreApplication::applicationPid()));
    env.put("01.dat", sj("大谷翔平\r\n"));
    auto w = env.open(Env::quick(), page);
    w->show();
    QCOMPARE(new_in(ui(w).ListBox1()), QStringList{});  // loaded lists carry no marks

    // The first run against the lists loaded at start.
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(new_in(ui(w).ListBox1()), (QStringList{u("台風"), u("紅白歌合戦")}));
    QCOMPARE(new_in(ui(w).LvGT()), (QStringList{u("天気"), u("Trend B")}));
    QCOMPARE(new_in(ui(w).ListBox8()), (QStringList{u("佐藤一郎"), u("田中次郎"), u("高橋三郎")}));

    // The second run, whose page and feeds 1 and 7 differ.
    env.dialogs.calls.clear();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QCOMPARE(new_in(ui(w).LvGT()), QStringList{u("初雪")});
    QCOMPARE(new_in(ui(w).ListBox1()), QStringList{u("初雪")});
    QCOMPARE(new_in(ui(w).ListBox7()), QStringList{u("運動会")});
    for (unsigned n : {2u, 3u, 4u, 5u, 6u, 8u}) QCOMPARE(new_in(w->list_box(n)), QStringList{});
    QCOMPARE(w->new_entries()[1], std::vector<common::Text>{sj("初雪")});
    QCOMPARE(w->new_entries()[0], std::vector<common::Text>{sj("初雪")});

    // The badge is drawn on that line only; the text, copy and the files stay as they were.
    ui(w).PageControl1()->setCurrentIndex(1);
    QTRY_VERIFY(ui(w).ListBox1()->isVisible());
    QCOMPARE(badged_rows(ui(w).ListBox1()), QList<int>{1});
    QCOMPARE(rows_of(ui(w).ListBox1()), (QStringList{u("紅白歌合戦"), u("初雪"), u("大谷翔平")}));
    ui(w).bCopy()->click();
    QCOMPARE(QApplication::clipboard()->text(), u("紅白歌合戦\r\n初雪\r\n大谷翔平\r\n"));
    w.reset();
    QCOMPARE(env.slurp("01.dat"), sj("紅白歌合戦\r\n初雪\r\n大谷翔平\r\n"));
    QCOMPARE(env.slurp("07.dat"), sj("花火大会\r\n運動会\r\nお盆\r\n"));
  }

  void stopped_run_report() {
    Env env;
    auto w = env.open();
    w->show();
    // "中断" while the third list gets its first title.
    connect(ui(w).ListBox3()->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
      QMetaObject::invokeMethod(
          ui(w).b2(), [&] { ui(w).b2()->click(); }, Qt::QueuedConnection);
    });
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kStopped});
    gui::SourceReportDialog* dialog = reporttest::open_report(w.get(), ui(w).bReport());
    QVERIFY(dialog);
    std::vector<QStringList> want = {
        row("ホットトレンド", "成功", "", "2"),
        row("デイリー", "成功", "200", "3"),
        row("ピックアップ", "成功", "200", "4"),
        row("総合デイリー", "中断", "200", "1"),
    };
    for (const char* caption : {"人物デイリー", "総合ウイークリー", "人物ウイークリー",
                                "総合マンスリー", "人物マンスリー"})
      want.push_back(row(caption, "中断", "", ""));
    QCOMPARE(reporttest::rows_of(dialog->table()), want);
    QVERIFY(reporttest::copy_matches_table(dialog));
  }

  // A run in which every source failed fetched nothing: every list, its marks and its file stay
  // as they were, the user is told so instead of "収集完了しました.", and the watch list does
  // not hear of it. One in which some failed (here the page) is a run as ever.
  void run_in_which_every_source_failed_keeps_the_lists() {
    Env env;
    // Nothing listens for the page; every feed answers 503 at the first, third... run.
    const QString page = QStringLiteral("https://127.0.0.1:1/trends/hottrends#pn=p4");
    env.deploy.hosts["ranking"] = Services::get().host("ranking") + "/flaky/hlf" +
                                  std::to_string(next_serial()) + "p" +
                                  std::to_string(QCoreApplication::applicationPid());
    const std::string trends = "\"\x81\x7f\",\"" + sj("見出し\",\"https://news.example.jp/x\"\r\n");
    const std::string list1 = sj("台風\r\n") + "\x81\x39 odd\r\n";
    env.put("gt.dat", trends);
    env.put("01.dat", list1);
    watch::save_watch_list(env.folder / watch::kWatchListFile, {sj("台風")});
    const QString nothing = QString::fromUtf8(heatlist::kNothingFetchedMessage);
    {
      auto w = env.open(Env::quick(), page);
      w->show();
      const QStringList shown = rows_of(ui(w).ListBox1());
      ui(w).b1()->click();
      QVERIFY(run_ends(env));
      QCOMPARE(env.dialogs.messages(), QStringList{nothing});
      QVERIFY(w->last_run_report().all_failed());
      QCOMPARE(w->last_run_report().notes, std::vector<std::string>{nothing.toStdString()});
      QCOMPARE(rows_of(ui(w).ListBox1()), shown);
      QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 1);
      QCOMPARE(ui(w).PageControl1()->currentIndex(), 0);
      QVERIFY(ui(w).b1()->isEnabled());
    }
    QCOMPARE(env.slurp("gt.dat"), trends);
    QCOMPARE(env.slurp("01.dat"), list1);

    auto w = env.open(Env::quick(), page);
    w->show();
    env.dialogs.calls.clear();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QCOMPARE(rows_of(ui(w).ListBox1()), (QStringList{u("大谷翔平"), u("台風"), u("紅白歌合戦")}));
    QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 0);
    const QStringList marked = new_in(ui(w).ListBox1());
    QCOMPARE(marked, (QStringList{u("大谷翔平"), u("紅白歌合戦")}));
    QStringList lists[9];
    for (unsigned n = 1; n <= 8; ++n) lists[n] = rows_of(w->list_box(n));

    env.dialogs.calls.clear();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{nothing});
    for (unsigned n = 1; n <= 8; ++n) QCOMPARE(rows_of(w->list_box(n)), lists[n]);
    QCOMPARE(new_in(ui(w).ListBox1()), marked);

    // The next run is compared with the lists shown before it, not with nothing: "台風" was
    // there, so the watch list has nothing new.
    env.dialogs.calls.clear();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QVERIFY(w->watch_outcome().hits.empty());
    w.reset();
    QCOMPARE(env.slurp("01.dat"), sj("大谷翔平\r\n台風\r\n紅白歌合戦\r\n"));
  }

  void page_failures() {
    struct Case {
      const char* name;
      QString page;
      int navigate_timeout_ms;
      const char* result;
    };
    const Case cases[] = {
        {"nothing listens", QStringLiteral("https://127.0.0.1:1/trends/hottrends#pn=p4"), 10000,
         "失敗（ページ読込失敗）"},
        {"never completes", testsupport::web("twitter_web", "/test/never"), 1500,
         "失敗（タイムアウト）"},
    };
    for (const Case& c : cases) {
      Env env;
      heatlist::MainTimings t = Env::quick();
      t.navigate_timeout_ms = c.navigate_timeout_ms;
      auto w = env.open(t, c.page);
      w->show();
      ui(w).b1()->click();
      QVERIFY2(run_ends(env), c.name);
      const report::SourceResult& first = w->last_run_report().sources.at(0);
      QCOMPARE(QString::fromStdString(report::outcome_text(first)), u(c.result));
      QCOMPARE(first.items, std::optional<std::size_t>(0));
      // The feeds are read all the same.
      QCOMPARE(report::outcome_text(w->last_run_report().sources.at(1)), std::string("成功"));
    }
  }
};

int main(int argc, char** argv) {
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  HeatlistReportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_heatlist_report.moc"
