// Ripplecast's keyword history and tweet counter in the main window, against the stand-in
// feeds: every extraction is kept, "履歴" charts the keyword selected in the list and shows the
// risers, the history is pruned at start, a damaged or locked file never costs an extraction,
// and the counter follows the tweet box.
#include <sqlite3.h>

#include <QApplication>
#include <QLineSeries>
#include <QTableWidget>
#include <QtCharts/QChartView>
#include <map>
#include <set>

#include "ripplecast/history/history_store.h"
#include "ripplecast/history/history_view.h"
#include "ripplecast_env.h"

using namespace rctest;
using ripplecast::HistoryRun;
using ripplecast::HistoryStore;

namespace {

using Scores = std::map<QString, int64_t>;

// The keyword feed hosts of the deployment, with a path prefix that picks a feed set.
void use_feeds(Env& env, const std::string& prefix) {
  for (const char* host : {"blogsearch", "dirsearch", "searchrank", "goo", "nilab", "kizasi"})
    env.deploy.hosts[host] = Services::get().host(host) + prefix;
}

// The list as keyword -> score; a spelling in two rows counts both, as the history does.
Scores scores_of(QTableWidget* list) {
  Scores out;
  for (int r = 0; r < list->rowCount(); ++r)
    out[list->item(r, 0)->text()] += list->item(r, 1)->text().toLongLong();
  return out;
}

// A keyword missing from a run counts as 0, which is how the riser table treats one that has just
// appeared.
int64_t score(const Scores& s, const QString& keyword) {
  auto it = s.find(keyword);
  return it == s.end() ? 0 : it->second;
}

void select_keyword(QTableWidget* list, const QString& keyword) {
  for (int r = 0; r < list->rowCount(); ++r)
    if (list->item(r, 0)->text() == keyword) {
      list->selectRow(r);
      return;
    }
  // QFAIL normally records the failure and returns from this helper alone, so the calling test
  // goes on to its next line.
  QFAIL(qPrintable("no row " + keyword));
}

struct HistoryView {
  QWidget* window = nullptr;
  ripplecast::HistoryView* view = nullptr;
  QLineSeries* line = nullptr;
  QTableWidget* risers = nullptr;
};

// Gathers the parts of the history window for the checks. Null members stand for no window, or for
// one that is not a child of the main window, so that a test's QVERIFY on the window fails in both
// cases.
HistoryView history_of(const ripplecast::TfrmMain* main_window) {
  HistoryView v;
  v.view = main_window->history_window();
  if (!v.view) return v;
  v.window = v.view->widget();
  if (v.window->parent() != main_window) return {};
  // The chart and the table are found by object name, and the keyword's line is the first series
  // of the chart.
  auto* view = v.window->findChild<QChartView*>("chtHistory");
  v.line = qobject_cast<QLineSeries*>(view->chart()->series().front());
  v.risers = v.window->findChild<QTableWidget*>("LvRisers");
  return v;
}

std::vector<int64_t> ys(const QLineSeries* line) {
  std::vector<int64_t> out;
  // Chart points are doubles; scores are whole numbers, so the cast loses nothing.
  for (const QPointF& p : line->points()) out.push_back(static_cast<int64_t>(p.y()));
  return out;
}

// The members follow the table's columns 0 to 3. The defaulted comparison lets whole vectors be
// compared, row order included.
struct Riser {
  QString keyword;
  int64_t previous, current, difference;
  bool operator==(const Riser&) const = default;
};

std::vector<Riser> risers_of(const QTableWidget* table) {
  std::vector<Riser> out;
  for (int r = 0; r < table->rowCount(); ++r)
    out.push_back({table->item(r, 0)->text(), table->item(r, 1)->text().toLongLong(),
                   table->item(r, 2)->text().toLongLong(), table->item(r, 3)->text().toLongLong()});
  return out;
}

fs::path history_file(const Env& env) {
  return env.folder / ripplecast::kHistoryFile;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and the first one depends on that. Each
// slot has an Env of its own, so the files of one test do not reach the next.
class RipplecastHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // First: the window's module, once loaded, stays for the process.
  void without_its_module_the_history_window_is_refused_with_a_message() {
    qputenv("RH_HISTORY_MODULE", "/nonexistent/libripplecast_history.so");
    Env env(true, Env::Store::Memory);
    auto w = env.open();
    // The start-up tick contacts the maker's server and looks for updates. Stopping it keeps those
    // requests, and a dialog they might raise, out of the checks below.
    ui(w).timerSup()->stop();
    w->show();
    click(ui(w).bHistory());
    // Unset before the second click, so that the same window looks for the module at its normal
    // place.
    qunsetenv("RH_HISTORY_MODULE");
    QVERIFY(!w->history_window());
    QCOMPARE(env.dialogs.messages(), QStringList{u("履歴ウィンドウを開けませんでした。")});
    // Found again, the next click opens it.
    click(ui(w).bHistory());
    QVERIFY(history_of(w.get()).window);
  }

  void every_extraction_is_charted_with_its_risers() {
    Env env(true, Env::Store::Memory);
    use_feeds(env, "/turn/" + fresh_tag());
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    std::vector<Scores> runs;
    for (int i = 0; i < 3; ++i) {
      click(ui(w).bGetAll());
      runs.push_back(scores_of(ui(w).LvItiran()));
      QVERIFY(!runs.back().empty());
    }
    // Equal runs would let a chart that repeats one value pass, and would leave no risers to
    // check.
    QVERIFY(runs[0] != runs[1] && runs[1] != runs[2]);

    const QString typhoon = u("台風");
    select_keyword(ui(w).LvItiran(), typhoon);
    click(ui(w).bHistory());
    HistoryView h = history_of(w.get());
    QVERIFY(h.window && h.line && h.risers);
    QVERIFY(QTest::qWaitForWindowExposed(h.window));
    QCOMPARE(h.window->windowTitle(), u("履歴"));
    QCOMPARE(h.view->charted(), typhoon);
    // Oldest run first, one point for each of the three extractions.
    QCOMPARE(ys(h.line), (std::vector<int64_t>{score(runs[0], typhoon), score(runs[1], typhoon),
                                               score(runs[2], typhoon)}));
    // The risers: exactly the keywords that rose from the second-last run to the last.
    std::set<QString> rose;
    // Strictly greater: an unchanged score is no rise. A keyword new in the last run is compared
    // with 0 and so counts as risen, while one that dropped out is not visited at all.
    for (const auto& [k, s] : runs[2])
      if (s > score(runs[1], k)) rose.insert(k);
    const std::vector<Riser> shown = risers_of(h.risers);
    // Equal sizes together with the membership check below rule out both missing and extra
    // keywords.
    QCOMPARE(shown.size(), rose.size());
    for (const Riser& r : shown) {
      QVERIFY2(rose.count(r.keyword), qPrintable(r.keyword));
      QCOMPARE(r.previous, score(runs[1], r.keyword));
      QCOMPARE(r.current, score(runs[2], r.keyword));
      QCOMPARE(r.difference, r.current - r.previous);
    }

    // Another extraction while the window is open: it follows.
    click(ui(w).bGetAll());
    runs.push_back(scores_of(ui(w).LvItiran()));
    // The series object fetched before is read again, so the open window has to extend that line
    // and not replace it.
    QCOMPARE(h.line->count(), 4);
    QCOMPARE(ys(h.line).back(), score(runs[3], typhoon));
    // "履歴" again with another row selected: the same window charts that keyword.
    const QString other = ui(w).LvItiran()->item(0, 0)->text();
    ui(w).LvItiran()->selectRow(0);
    click(ui(w).bHistory());
    QCOMPARE(history_of(w.get()).window, h.window);
    QCOMPARE(h.view->charted(), other);
    QCOMPARE(ys(h.line).back(), score(runs[3], other));
    QVERIFY(env.dialogs.calls.empty());
    // It closes with the main window.
    QPointer<QWidget> gone = h.window;
    w->close();
    w.reset();
    QVERIFY(gone.isNull());
  }

  void second_feed_set_after_a_restart_and_pruning_at_start() {
    Env env(true, Env::Store::Memory);
    {
      // A run of long ago, gone at the next start.
      HistoryStore old(history_file(env), 0);
      QVERIFY(old.append(HistoryRun{1000, {{sj("古い話題"), "5"}}}));
    }
    Scores first;
    {
      auto w = env.open();
      ui(w).timerSup()->stop();
      click(ui(w).bGetAll());
      first = scores_of(ui(w).LvItiran());
    }
    use_feeds(env, "/set2");
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    click(ui(w).bGetAll());
    const Scores second = scores_of(ui(w).LvItiran());
    const QString otani = u("大谷翔平");
    select_keyword(ui(w).LvItiran(), otani);
    click(ui(w).bHistory());
    HistoryView h = history_of(w.get());
    QVERIFY(h.window);
    QCOMPARE(ys(h.line), (std::vector<int64_t>{score(first, otani), score(second, otani)}));
    QCOMPARE(score(second, otani), score(first, otani) + 1);
    // Both keywords rise by 1. The second is absent from the first feed set and so rises from 0.
    // Rows are compared in order, so this also fixes which of two equal rises comes first.
    const std::vector<Riser> expected{
        {otani, score(first, otani), score(first, otani) + 1, 1},
        {u("雪まつり"), 0, 1, 1},
    };
    QCOMPARE(risers_of(h.risers), expected);
    QVERIFY(env.dialogs.calls.empty());
    // The window goes first, then the file is read by a separate store. Three runs were written
    // and two remain: the run stamped 1000 was pruned and the two extractions stayed.
    w.reset();
    HistoryStore store(history_file(env), 0);
    QCOMPARE(store.run_count(), int64_t{2});
  }

  void damaged_history_is_reported_once_and_the_extraction_kept() {
    Env env(true, Env::Store::Memory);
    put(history_file(env), "this is no database\r\n");
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    // The message may come from the event loop after open() has returned, hence the waiting form.
    QTRY_COMPARE(env.dialogs.messages().size(), 1);
    const QString text = env.dialogs.messages().front();
    QVERIFY2(text.contains(QString::fromStdString(history_file(env).string())), qPrintable(text));
    QVERIFY2(text.contains(u("history.sqlite.damaged")), qPrintable(text));
    // The damaged file is set aside with its bytes unchanged, and a fresh database takes its place
    // for the run below.
    QCOMPARE(QString::fromStdString(slurp(env.folder / "history.sqlite.damaged")),
             u("this is no database\r\n"));
    click(ui(w).bGetAll());
    QVERIFY(ui(w).LvItiran()->rowCount() > 10);
    // Gives a late second message its chance to appear; without it the count of 1 would prove
    // little.
    QCoreApplication::processEvents();
    QCOMPARE(env.dialogs.messages().size(), 1);
    HistoryStore reader(history_file(env), 0);
    QCOMPARE(reader.run_count(), int64_t{1});
  }

  void locked_history_never_costs_the_extraction() {
    Env env(true, Env::Store::Memory);
    { HistoryStore made(history_file(env), 0); }
    // Another program holds the write lock.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(history_file(env).c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. Other
    // connections can still read, but their writes are refused as busy.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    click(ui(w).bGetAll());
    QVERIFY(ui(w).LvItiran()->rowCount() > 10);
    QTRY_COMPARE(env.dialogs.messages().size(), 1);
    QVERIFY(env.dialogs.messages().front().contains(
        QString::fromStdString(history_file(env).string())));
    // A busy file must not be mistaken for a damaged one and moved away.
    QVERIFY(!fs::exists(env.folder / "history.sqlite.damaged"));
    // Once the lock is gone the next run is kept, and nothing more is said.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    click(ui(w).bGetAll());
    QCoreApplication::processEvents();
    QCOMPARE(env.dialogs.messages().size(), 1);
    HistoryStore reader(history_file(env), 0);
    // Two extractions ran but one is stored: the run made under the lock filled the list and is
    // missing from the history.
    QCOMPARE(reader.run_count(), int64_t{1});
  }

  void counter_beside_the_tweet_box() {
    Env env(true, Env::Store::Memory);
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    // The counter is on the second tab, and isVisible() is false for widgets on a tab that is not
    // in front.
    ui(w).PageControl1()->setCurrentWidget(ui(w).TabSheet2());
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QLabel* left = ui(w).lblTweetLeft();
    QPlainTextEdit* box = ui(w).memTweet();
    QCOMPARE(left->text(), u("残り 140 文字"));
    QVERIFY(left->isVisible());
    // Beside the box, right of it.
    QVERIFY(left->mapTo(w.get(), QPoint(0, 0)).x() >=
            box->mapTo(w.get(), QPoint(box->width(), 0)).x());
    const QColor normal = left->palette().color(QPalette::WindowText);
    box->setFocus();
    // Leading blanks count as well: 2 + 5 = 7 characters, so 140 - 7 = 133.
    QTest::keyClicks(box, "  hello");
    QCOMPARE(left->text(), u("残り 133 文字"));
    QString long_text;
    for (int i = 0; i < 15; ++i) long_text += u("今日は台風です。");  // 120 characters
    // The 25 kana bring the text to 145 characters, 5 over the limit. The marked part must be
    // exactly the last five, so the limit falls after the 20th kana.
    box->setPlainText(long_text + u("あいうえおかきくけこさしすせそたちつてとなにぬねの"));
    QCOMPARE(left->text(), u("残り -5 文字"));
    QCOMPARE(left->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(box->extraSelections().size(), 1);
    QCOMPARE(box->extraSelections().front().cursor.selectedText(), u("なにぬねの"));
    // Emptying the box has to bring back the colour noted before typing, not just the number.
    box->clear();
    QCOMPARE(left->text(), u("残り 140 文字"));
    QCOMPARE(left->palette().color(QPalette::WindowText), normal);
  }
};

QTEST_MAIN(RipplecastHistoryTest)
#include "test_ripplecast_history.moc"
