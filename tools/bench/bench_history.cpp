// Opening the history window over a year of hourly runs of fifty keywords (8,760 runs): the
// store opened (with its pruning), the risers read, one keyword charted, until the chart's
// first paint. The floor is a bare chart view painting the same points from memory in the
// same run. "first_ms" is the very first open in the process (Qt Charts' own start-up
// included); the iterations are later opens. "store_ms" is the store's part of an open.
//
// Needs a display (tools/test-session.sh) or QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtCharts/QChartView>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "gui/app_setup.h"
#include "ripplecast/history/history_store.h"
#include "ripplecast/history/tfrm_history.h"
#include "support/history_year.h"

namespace fs = std::filesystem;

namespace {

fs::path g_file;
const QString g_keyword = QString::fromStdString(testsupport::year_keyword(7));

// Seen once a paint event of the watched widget has been handled.
class Painted : public QObject {
 public:
  bool seen = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen = true;
    return QObject::eventFilter(watched, event);
  }
};

void show_until_painted(QWidget& window, QWidget& painted_part) {
  Painted probe;
  painted_part.installEventFilter(&probe);
  window.show();
  // The paint event is over once processEvents returns after it was seen.
  while (!probe.seen) QApplication::processEvents(QEventLoop::AllEvents, 5);
  painted_part.removeEventFilter(&probe);
}

struct Open {
  double store_ms = 0;
  double total_ms = 0;
};

Open open_window() {
  QElapsedTimer t;
  t.start();
  ripplecast::HistoryStore store(g_file, testsupport::kYearLast);
  Open o;
  o.store_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  ripplecast::TfrmHistory window(store, g_keyword);
  auto* view = window.findChild<QChartView*>(QStringLiteral("chtHistory"));
  if (!view) throw std::runtime_error("no chart view");
  show_until_painted(window, *view->viewport());
  o.total_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (window.charted() != g_keyword) throw std::runtime_error("keyword not charted");
  return o;
}

// A bare chart view of the window's chart size with the same points, already in memory.
double floor_ms(const QList<QPointF>& points) {
  QElapsedTimer t;
  t.start();
  QWidget window;
  window.resize(960, 540);
  auto* view = new QChartView(&window);
  view->setGeometry(0, 0, 560, 500);
  auto* chart = new QChart();
  auto* line = new QLineSeries(chart);
  line->replace(points);
  chart->addSeries(line);
  auto* x = new QDateTimeAxis(chart);
  auto* y = new QValueAxis(chart);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  line->attachAxis(x);
  line->attachAxis(y);
  x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.front().x())),
              QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.back().x())));
  y->setRange(0, 80);
  view->setChart(chart);
  view->setRenderHint(QPainter::Antialiasing);
  show_until_painted(window, *view->viewport());
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void BM_OpenHistoryWindow(benchmark::State& state) {
  QList<QPointF> points;
  double first = 0;
  try {
    ripplecast::HistoryStore store(g_file, testsupport::kYearLast);
    for (const auto& p : store.series(g_keyword.toStdString()))
      points.append(QPointF(static_cast<double>(p.at) * 1000.0, static_cast<double>(p.score)));
    if (points.size() != testsupport::kYearRuns) throw std::runtime_error("year not stored");
    first = open_window().total_ms;
    floor_ms(points);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double run_total = 0, store_total = 0, floor_total = 0;
  for (auto _ : state) {
    Open o;
    double f = 0;
    try {
      f = floor_ms(points);
      o = open_window();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(o.total_ms / 1000.0);
    run_total += o.total_ms;
    store_total += o.store_ms;
    floor_total += f;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first;
  state.counters["run_ms"] = run_total / n;
  state.counters["store_ms"] = store_total / n;
  state.counters["floor_ms"] = floor_total / n;
  state.counters["ratio"] = run_total / floor_total;
}
BENCHMARK(BM_OpenHistoryWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::setup_application(QString::fromUtf8(gui::kRipplecastIdentity.title));
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  g_file = fs::path(dir.path().toStdString()) / ripplecast::kHistoryFile;
  QElapsedTimer t;
  t.start();
  if (!testsupport::write_year(g_file)) {
    std::fprintf(stderr, "the year of runs could not be written\n");
    return 1;
  }
  std::printf("year of runs written in %lld ms (%lld bytes)\n", static_cast<long long>(t.elapsed()),
              static_cast<long long>(fs::file_size(g_file)));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
