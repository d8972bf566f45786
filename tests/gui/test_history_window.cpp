// The history window over a generated year of hourly runs: the chart of a keyword, the risers
// table, choosing a riser by mouse and keyboard, typing a keyword, an empty history.
#include <QApplication>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QtCharts/QChartView>
#include <filesystem>
#include <memory>

#include "ripplecast/history/history_store.h"
#include "ripplecast/history/tfrm_history.h"
#include "support/history_year.h"

namespace fs = std::filesystem;
using ripplecast::HistoryStore;
using ripplecast::TfrmHistory;
using testsupport::kYearLast;
using testsupport::kYearRuns;
using testsupport::kYearStart;
using testsupport::year_keyword;

namespace {

QString q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Borrowed pointers into one window, valid only while that window lives. `line` and `time` stay
// null when the chart has no series or no horizontal axis, or when the first one found is of
// another type.
struct Parts {
  QLineEdit* search;
  QPushButton* show;
  QChartView* view;
  QTableWidget* risers;
  QLineSeries* line;
  QDateTimeAxis* time;
};

// Finds the widgets by object name, so renaming one in the window leaves its pointer null here.
// The tests call this once and go on reading `line` after another keyword is chosen, which works
// only if the window refills the same series instead of replacing it.
Parts parts(TfrmHistory& w) {
  Parts p{w.findChild<QLineEdit*>("eSearch"),
          w.findChild<QPushButton*>("bShow"),
          w.findChild<QChartView*>("chtHistory"),
          w.findChild<QTableWidget*>("LvRisers"),
          nullptr,
          nullptr};
  if (p.view) {
    const auto series = p.view->chart()->series();
    if (!series.isEmpty()) p.line = qobject_cast<QLineSeries*>(series.front());
    const auto axes = p.view->chart()->axes(Qt::Horizontal);
    if (!axes.isEmpty()) p.time = qobject_cast<QDateTimeAxis*>(axes.front());
  }
  return p;
}

// The point expected for a run: runs are 3600 s apart and the chart's x values are milliseconds
// since the epoch, so run 2 lies 7,200,000 ms after `kYearStart`.
QPointF at_run(int run, int64_t score) {
  return QPointF(static_cast<double>(kYearStart + run * int64_t{3600}) * 1000.0,
                 static_cast<double>(score));
}

// `visualItemRect` answers in viewport coordinates, so the click has to go to the viewport and not
// to the table itself. The row needs an item in column 0.
void click_row(QTableWidget* table, int row) {
  const QRect rect = table->visualItemRect(table->item(row, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

}  // namespace

// One generated store serves all the tests except `emptyHistory`, which opens its own. Members are
// destroyed in reverse order, so the store goes before the directory that holds its file.
class TestHistoryWindow : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  fs::path file_;
  std::unique_ptr<HistoryStore> store_;

 private Q_SLOTS:
  // Runs once before the tests; a failed check here keeps them from running on a missing store.
  // The file must be fully written before the store opens it.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    file_ = fs::path(dir_.path().toStdString()) / ripplecast::kHistoryFile;
    QElapsedTimer t;
    t.start();
    QVERIFY(testsupport::write_year(file_));
    qInfo("a year of runs written in %lld ms", static_cast<long long>(t.elapsed()));
    store_ = std::make_unique<HistoryStore>(file_, kYearLast);
    QVERIFY(store_->available());
    QCOMPARE(store_->run_count(), kYearRuns);
  }

  void chartsTheKeywordItOpensWith() {
    TfrmHistory w(*store_, q(year_keyword(5)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("履歴"));
    const Parts p = parts(w);
    // Stops the test here if a part was not found, before the pointers are used.
    QVERIFY(p.search && p.show && p.view && p.risers && p.line && p.time);
    QCOMPARE(p.search->text(), q(year_keyword(5)));
    QCOMPARE(p.view->chart()->title(), q(year_keyword(5)));
    QCOMPARE(p.line->count(), kYearRuns);
    // Samples both ends, the second run and one in between (24 * 100 + 7 = run 2407). The final
    // run is checked apart because its scores come from `year_last_score`, not `year_score`.
    for (int run : {0, 1, 24 * 100 + 7, kYearRuns - 2})
      QCOMPARE(p.line->at(run), at_run(run, testsupport::year_score(5, run)));
    QCOMPARE(p.line->at(kYearRuns - 1), at_run(kYearRuns - 1, testsupport::year_last_score(5)));
    // The time axis spans the stored runs and reads in local time (TZ=Asia/Tokyo here).
    QCOMPARE(p.time->min(), QDateTime::fromSecsSinceEpoch(kYearStart));
    QCOMPARE(p.time->max(), QDateTime::fromSecsSinceEpoch(kYearLast));
    QCOMPARE(p.time->min().timeSpec(), Qt::LocalTime);
    QCOMPARE(p.time->min().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
             QStringLiteral("2024/01/01 09:00"));
    // From 09:00 on 1 January to 08:00 on 31 December is 364 days and 23 hours, or 8759 hourly
    // steps.
    QCOMPARE(p.time->max().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
             QStringLiteral("2024/12/31 08:00"));
    auto* scores = qobject_cast<QValueAxis*>(p.view->chart()->axes(Qt::Vertical).front());
    QVERIFY(scores && scores->min() == 0 && scores->max() >= 40);
  }

  // The window is never shown: the table must be filled by the constructor alone, and without a
  // keyword to chart.
  void risersOfTheLastTwoRuns() {
    TfrmHistory w(*store_, QString());
    const Parts p = parts(w);
    QStringList headers;
    for (int c = 0; c < p.risers->columnCount(); ++c)
      headers << p.risers->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{QStringLiteral("キーワード"), QStringLiteral("前回"),
                                   QStringLiteral("今回"), QStringLiteral("差")}));
    // The row expected for a keyword: its score in the last run but one, its score in the last
    // run, and the difference.
    auto row_of = [&](int k) {
      const int64_t before = testsupport::year_score(k, kYearRuns - 2);
      const int64_t now = testsupport::year_last_score(k);
      return QStringList{q(year_keyword(k)), QString::number(before), QString::number(now),
                         QString::number(now - before)};
    };
    // Equal rises: the higher current score first, then the keyword.
    const bool three_first = testsupport::year_last_score(3) >= testsupport::year_last_score(11);
    // The new keyword has no earlier score, so its whole 12 counts as the rise (12 - 0), and it
    // still comes last.
    const QList<QStringList> expected{row_of(7),
                                      three_first ? row_of(3) : row_of(11),
                                      three_first ? row_of(11) : row_of(3),
                                      {q(testsupport::kYearNewKeyword), QStringLiteral("0"),
                                       QStringLiteral("12"), QStringLiteral("12")}};
    // Checked before the loop, which indexes `expected` by the table's rows.
    QCOMPARE(p.risers->rowCount(), static_cast<int>(expected.size()));
    for (int r = 0; r < p.risers->rowCount(); ++r) {
      QStringList got;
      for (int c = 0; c < 4; ++c) got << p.risers->item(r, c)->text();
      QCOMPARE(got, expected[r]);
    }
    // An empty keyword gives no points at all, unlike an unknown one, which gives a zero for every
    // run.
    QCOMPARE(p.line->count(), 0);
  }

  void choosingARiserChartsIt() {
    TfrmHistory w(*store_, q(year_keyword(1)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Parts p = parts(w);
    QVERIFY(p.risers->rowCount() >= 4);
    // Also makes row 0 current, so the three Down presses below end on row 3, the new keyword.
    click_row(p.risers, 0);
    QCOMPARE(w.charted(), q(year_keyword(7)));
    QCOMPARE(p.search->text(), q(year_keyword(7)));
    QCOMPARE(p.line->count(), kYearRuns);
    QCOMPARE(p.line->at(kYearRuns - 1), at_run(kYearRuns - 1, testsupport::year_last_score(7)));
    // Down the table by keyboard to the new keyword: zero until the last run.
    for (int i = 0; i < 3; ++i) QTest::keyClick(p.risers, Qt::Key_Down);
    QCOMPARE(w.charted(), q(testsupport::kYearNewKeyword));
    QCOMPARE(p.line->at(kYearRuns - 2), at_run(kYearRuns - 2, 0));
    QCOMPARE(p.line->at(kYearRuns - 1), at_run(kYearRuns - 1, testsupport::kYearNewScore));
  }

  void typingAKeywordChartsIt() {
    TfrmHistory w(*store_, q(year_keyword(1)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Parts p = parts(w);
    w.activateWindow();
    // Ctrl+F must focus the box and select its whole text; the selection is what lets the commit
    // below replace the old keyword instead of adding to it.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(p.search->hasFocus());
    QCOMPARE(p.search->selectedText(), q(year_keyword(1)));
    // Japanese text arrives from the input method as a commit.
    QInputMethodEvent commit;
    // The box keeps the spaces around the keyword as typed, while the keyword charted comes out
    // without them.
    commit.setCommitString(QStringLiteral(" ") + q(year_keyword(42)) + QStringLiteral(" "));
    QApplication::sendEvent(p.search, &commit);
    QCOMPARE(p.search->text(), QStringLiteral(" ") + q(year_keyword(42)) + QStringLiteral(" "));
    QTest::keyClick(p.search, Qt::Key_Return);
    QCOMPARE(w.charted(), q(year_keyword(42)));
    QCOMPARE(p.line->at(100), at_run(100, testsupport::year_score(42, 100)));
    // A keyword never stored: zero at every run, and the title says so.
    p.search->setText(QStringLiteral("無い語"));
    // The button is the second way to chart the typed text, after Return above.
    QTest::mouseClick(p.show, Qt::LeftButton);
    QCOMPARE(w.charted(), QStringLiteral("無い語"));
    QCOMPARE(p.line->count(), kYearRuns);
    QCOMPARE(p.line->at(500).y(), 0.0);
    QVERIFY(p.view->chart()->title().contains(QStringLiteral("記録がありません")));
  }

  void escapeCloses() {
    TfrmHistory w(*store_, QString());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The key goes to the search box, so Escape must close the window even while the user is
    // typing there.
    QTest::keyClick(w.findChild<QLineEdit*>("eSearch"), Qt::Key_Escape);
    QTRY_VERIFY(!w.isVisible());
  }

  void emptyHistory() {
    QTemporaryDir empty;
    // Nothing has been written in this folder, so the store opens without a history file. It is
    // declared before the window, which therefore goes first.
    HistoryStore store(fs::path(empty.path().toStdString()) / ripplecast::kHistoryFile, kYearLast);
    TfrmHistory w(store, QStringLiteral("台風"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Parts p = parts(w);
    // The series must exist even with no runs stored, or `p.line` would be null here.
    QCOMPARE(p.line->count(), 0);
    QCOMPARE(p.risers->rowCount(), 0);
    QVERIFY(p.view->chart()->title().contains(QStringLiteral("記録がありません")));
  }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
