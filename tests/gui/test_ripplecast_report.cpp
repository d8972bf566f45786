// Ripplecast's "取得状況" and "前回比" in the real window against the stand-ins: a deployment
// with a 404 feed, a feed that is not XML and one that stalls past the read time-out; two
// extractions whose feeds differ; an extraction cut short by closing the window.
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "gui/app_setup.h"
#include "report_env.h"
#include "ripplecast/history/history_store.h"
#include "ripplecast/keywords/feed_table.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast_env.h"
#include "watch/watch_list.h"

using namespace rctest;
using reporttest::rows_of;

namespace {

const char* const kFeedHosts[] = {"blogsearch", "dirsearch", "searchrank",
                                  "goo",        "nilab",     "kizasi"};

// Points every feed host of the deployment at a path prefix of its stand-in.
void feeds_under(Env& env, const std::string& prefix) {
  for (const char* s : kFeedHosts) env.deploy.hosts[s] = Services::get().host(s) + prefix;
}

QStringList column(const QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : "");
  return out;
}

// "keyword marker" for every row with a marker.
QStringList marked(const QTableWidget* t) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) {
    const QTableWidgetItem* m = t->item(r, 2);
    if (m && !m->text().isEmpty()) out << t->item(r, 0)->text() + " " + m->text();
  }
  return out;
}

// The bytes of the list as the CSV export and kwd.lst write them, from the shown keywords and
// scores alone.
std::string list_bytes(const QTableWidget* t, bool header) {
  auto quoted = [](QString s) { return "\"" + s.replace("\"", "\"\"") + "\""; };
  QString text = header ? u("\"キーワード\",\"スコア\"\r\n") : QString();
  for (int r = 0; r < t->rowCount(); ++r)
    text += quoted(t->item(r, 0)->text()) + "," + quoted(t->item(r, 1)->text()) + "\r\n";
  return sj(text.toUtf8().constData());
}

// Runs `act` once the label has been painted with `text` (the feed walk repaints it at once
// for each keyword), queued so that it happens at the walk's next pump step.
class OnShown : public QObject {
 public:
  OnShown(QLabel* label, QString text, std::function<void()> act)
      : label_(label), text_(std::move(text)), act_(std::move(act)) {
    label_->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !done_ && label_->text() == text_) {
      done_ = true;
      QMetaObject::invokeMethod(label_, act_, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QLabel* label_;
  QString text_;
  std::function<void()> act_;
  bool done_ = false;
};

}  // namespace

class RipplecastReport : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void report_of_a_deployment_with_broken_feeds() {
    Env env(true, Env::Store::Memory);
    env.timings.api_read_timeout_ms = 2000;
    feeds_under(env, "/faults");
    auto w = env.open();
    w->show();
    QVERIFY(!ui(w).bReport()->isEnabled());
    QVERIFY(!w->has_run_report());
    click(ui(w).bGetAll());
    QVERIFY(ui(w).bReport()->isEnabled());

    gui::SourceReportDialog* dialog = reporttest::open_report(w.get(), ui(w).bReport());
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u("取得状況"));
    const char* want[][3] = {
        {"成功", "200", "6"},
        {"成功", "200", "3"},
        {"成功", "200", "4"},
        {"成功", "200", "3"},
        {"成功", "200", "2"},
        {"成功", "200", "3"},
        {"失敗（HTTPエラー）", "404", "0"},
        {"成功", "200", "5"},
        {"失敗（項目なし）", "200", "0"},
        {"失敗（項目なし）", "200", "0"},
        {"成功", "200", "3"},
        {"失敗（XMLではない）", "200", "0"},
        {"成功", "200", "1"},
        {"成功", "200", "5"},
        {"成功", "200", "5"},
        {"失敗（項目なし）", "200", "0"},
        {"成功", "200", "3"},
        {"失敗（タイムアウト）", "", "0"},
        {"成功", "200", "2"},
        {"成功", "200", "2"},
    };
    const std::vector<QStringList> rows = rows_of(dialog->table());
    QCOMPARE(rows.size(), ripplecast::feed_table().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const QStringList expected{
          QString::fromStdString(ripplecast::feed_source_name(ripplecast::feed_table()[i])),
          u(want[i][0]), u(want[i][1]), u(want[i][2])};
      QCOMPARE(rows[i], expected);
      // Every source was started, so every one has its time.
      QVERIFY(!dialog->table()->item(static_cast<int>(i), 4)->text().isEmpty());
    }
    QVERIFY(dialog->table()->item(17, 1)->toolTip().contains(u("応答")));
    QVERIFY(reporttest::copy_matches_table(dialog));
    // The window keeps the same report as a plain value.
    QCOMPARE(w->last_run_report(), dialog->shown_report());
  }

  void changes_after_two_extractions() {
    Env env(true, Env::Store::Memory);
    // The known set at the first extraction, the second set at the next.
    feeds_under(env, "/rotate/" + fresh_tag());
    put(env.folder / "kwd.lst", sj("\"台風\",\"9\"\r\n\"古い語\",\"1\"\r\n"));
    auto w = env.open();
    w->show();
    QTableWidget* list = ui(w).LvItiran();
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->horizontalHeaderItem(2)->text(), u("前回比"));
    QCOMPARE(marked(list), QStringList{});  // a loaded list has nothing to compare with

    // The first extraction against the list loaded from kwd.lst.
    click(ui(w).bGetAll());
    const QStringList first = column(list, 0);
    QVERIFY(first.size() > 10);
    for (int r = 0; r < list->rowCount(); ++r)
      QCOMPARE(list->item(r, 2)->text(), first[r] == u("台風") ? u("↓2") : u("NEW"));

    // The second against the first.
    click(ui(w).bGetAll());
    QCOMPARE(marked(list), (QStringList{u("大谷翔平 ↑1"), u("台風 ↓1"), u("雪まつり NEW")}));
    QCOMPARE(column(list, 0).size(), first.size() + 1);
    QCOMPARE(w->risen_keywords(), (std::vector<common::Text>{sj("大谷翔平"), sj("雪まつり")}));

    // Copy, the CSV export and kwd.lst see the two columns only.
    const int fresh = column(list, 0).indexOf(u("雪まつり"));
    list->selectRow(fresh);
    click(ui(w).SpeedButton6());
    QCOMPARE(QApplication::clipboard()->text(), u("雪まつり"));
    const fs::path csv = env.folder / "out.csv";
    env.dialogs.save_answers = {QString::fromStdString(csv.string())};
    click(ui(w).bSave());
    QCOMPARE(slurp(csv), list_bytes(list, true));
    QVERIFY(slurp(csv).find("NEW") == std::string::npos);
    const std::string kwd = list_bytes(list, false);
    w.reset();
    QCOMPARE(slurp(env.folder / "kwd.lst"), kwd);
  }

  void extraction_cut_short_by_closing() {
    Env env(true, Env::Store::Memory);
    auto w = env.open();
    w->show();
    // The window is closed once the third feed has given its last keyword.
    const OnShown close_at(ui(w).lblIngKWD(), u("①番人気"), [&] { w->close(); });
    click(ui(w).bGetAll());
    QVERIFY(w->closing());
    QVERIFY(w->has_run_report());
    const report::SourceReport& r = w->last_run_report();
    QCOMPARE(r.sources.size(), std::size_t{20});
    QCOMPARE(report::outcome_text(r.sources[0]), std::string("成功"));
    QCOMPARE(report::outcome_text(r.sources[1]), std::string("成功"));
    QCOMPARE(report::outcome_text(r.sources[2]), std::string("中断"));
    QCOMPARE(r.sources[2].items, std::optional<std::size_t>(4));
    for (std::size_t i = 3; i < r.sources.size(); ++i) {
      QCOMPARE(report::outcome_text(r.sources[i]), std::string("中断"));
      QVERIFY(!r.sources[i].items && !r.sources[i].elapsed);
    }
    QTRY_VERIFY(!w->isVisible());
  }

  // An extraction in which every feed failed fetched nothing: the list, its marks and kwd.lst
  // stay as they were, the user is told, and neither the history nor the watch list hears of
  // it. One in which some feeds failed is an extraction as ever (the first case above).
  void extraction_in_which_every_feed_failed_keeps_the_list() {
    Env env(true, Env::Store::Memory);
    // Every feed answers 503 at the first, third... extraction, the known set at the others.
    feeds_under(env, "/flaky/" + fresh_tag());
    const std::string loaded = "\"\x81\x7f\xff\",\"3\"\r\n" + sj("\"台風\",\"9\"\r\n");
    put(env.folder / "kwd.lst", loaded);
    watch::save_watch_list(env.folder / watch::kWatchListFile, {sj("台風")});
    const QString nothing = u(ripplecast::kNothingFetchedMessage);
    const fs::path history = env.folder / ripplecast::kHistoryFile;
    auto runs_kept = [&] { return ripplecast::HistoryStore(history, 0).run_count(); };
    {
      auto w = env.open();
      w->show();
      const QStringList shown = column(ui(w).LvItiran(), 0);
      click(ui(w).bGetAll());
      QCOMPARE(env.dialogs.messages(), QStringList{nothing});
      QCOMPARE(column(ui(w).LvItiran(), 0), shown);
      QCOMPARE(column(ui(w).LvItiran(), 1), (QStringList{u("3"), u("9")}));
      QVERIFY(w->last_run_report().all_failed());
      QCOMPARE(w->last_run_report().notes, std::vector<std::string>{nothing.toStdString()});
      QVERIFY(ui(w).bReport()->isEnabled());
      QCOMPARE(runs_kept(), 0);
    }
    QCOMPARE(slurp(env.folder / "kwd.lst"), loaded);

    auto w = env.open();
    w->show();
    QTableWidget* list = ui(w).LvItiran();
    click(ui(w).bGetAll());
    QCOMPARE(env.dialogs.messages().size(), 1);
    QVERIFY(list->rowCount() > 10);
    // Some feeds of the known set fail: an extraction as ever.
    QVERIFY(w->last_run_report().failed_count() > 0 && !w->last_run_report().all_failed());
    QCOMPARE(runs_kept(), 1);
    const QStringList keywords = column(list, 0), scores = column(list, 1), marks = column(list, 2);
    QVERIFY(marks.contains(u("NEW")));

    click(ui(w).bGetAll());
    QCOMPARE(env.dialogs.messages(), (QStringList{nothing, nothing}));
    QCOMPARE(column(list, 0), keywords);
    QCOMPARE(column(list, 1), scores);
    QCOMPARE(column(list, 2), marks);
    QCOMPARE(runs_kept(), 1);

    // The next extraction is compared with the list shown before it, not with nothing: "台風"
    // was there, so the watch list has nothing new.
    click(ui(w).bGetAll());
    QCOMPARE(env.dialogs.messages().size(), 2);
    QVERIFY(column(list, 0).contains(u("台風")));
    QVERIFY(w->watch_outcome().hits.empty());
    QCOMPARE(runs_kept(), 2);
    const std::string kwd = list_bytes(list, false);
    w.reset();
    QCOMPARE(slurp(env.folder / "kwd.lst"), kwd);
  }

  void report_by_keyboard() {
    Env env(true, Env::Store::Memory);
    auto w = env.open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    click(ui(w).bGetAll());
    // Tab from the run button reaches "取得状況"; Space opens its dialog.
    ui(w).bGetAll()->setFocus();
    QTRY_VERIFY(ui(w).bGetAll()->hasFocus());
    QTest::keyClick(ui(w).bGetAll(), Qt::Key_Tab);
    QTRY_VERIFY(ui(w).bReport()->hasFocus());
    QTest::keyClick(ui(w).bReport(), Qt::Key_Space);
    gui::SourceReportDialog* dialog = gui::source_report_dialog(w.get());
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->table()->rowCount(), 20);
    QCOMPARE(ui(w).bReport()->accessibleName(), u("取得状況"));
    // The window keeps its size with the new button and column.
    QCOMPARE(w->frameGeometry().size(), QSize(930, 710));
  }
};

QTEST_MAIN(RipplecastReport)
#include "test_ripplecast_report.moc"
