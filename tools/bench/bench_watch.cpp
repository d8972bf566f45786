// The watch list at a hundred thousand lines: what a run's end costs the window (the run's
// results against the words, watch.lst read anew after a change or not), and opening the
// "ウォッチリスト" dialog until its first paint. The goal for both is under 100 ms.
//
// Floors measured in the same run: reading watch.lst and splitting it into lines (a run after a
// change), folding the run's entries alone (a run without one), and a bare QPlainTextEdit in a
// dialog given the same text at once, already converted, until its first paint (the dialog,
// which shows its first lines at once and takes in the rest while open: "filled_ms", with the
// longest step of that in "longest_step_ms").
//
// Needs a display (tools/test-session.sh) or QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "common/text.h"
#include "gui/app_setup.h"
#include "gui/qtext.h"
#include "gui/watch/notifier.h"
#include "gui/watch/watch_list_dialog.h"
#include "gui/watch/watch_notices.h"
#include "support/recording.h"
#include "watch/watch_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWords = 100000;
constexpr int kEntries = 2000;  // a long keyword list of one extraction
constexpr double kGoalMs = 100;

fs::path g_folder;
std::string g_bytes;  // watch.lst
std::vector<watch::Entry> g_previous, g_current;

std::string sj(const std::string& utf8) {
  return common::utf8_to_cp932(utf8);
}

// Words as users keep them: names, products, places, in kana, kanji and Latin letters.
void make_data() {
  const char* stems[] = {"台風",     "新型スマホ", "ワールドカップ", "株価",     "iPhone",
                         "地震速報", "紅白歌合戦", "ＮＨＫ",         "花火大会", "選挙"};
  for (int i = 0; i < kWords; ++i)
    g_bytes += sj(std::string(stems[i % 10]) + std::to_string(i)) + "\r\n";
  for (int i = 0; i < kEntries; ++i) {
    // Titles of a feed; every hundredth holds a watched word.
    std::string title = "今日の話題 " + std::to_string(i) + " について各地の反応まとめ";
    if (i % 100 == 0) title += " 台風" + std::to_string(i * 37);
    const std::string score = std::to_string(kEntries - i);
    g_current.push_back({sj(title), "", score, ""});
    if (i % 200 != 0) g_previous.push_back(g_current.back());
  }
}

double ms_since(const QElapsedTimer& t) {
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void put_watch_list() {
  common::write_file_atomic(g_folder / watch::kWatchListFile, g_bytes);
}

// A run's end in the window: the results against the words. `changed`: watch.lst has been
// written since the last run.
void BM_RunMatching(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  gui::Notifier notifier(nullptr, {}, false);
  gui::WatchNotices notices(g_folder, notifier);
  put_watch_list();
  notices.set_previous(g_previous);
  notices.after_run(g_current);
  double run_total = 0, floor_total = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    if (changed) put_watch_list();
    QElapsedTimer floor;
    floor.start();
    if (changed) {
      const std::vector<common::Text> lines =
          common::split_lines(common::read_file(g_folder / watch::kWatchListFile));
      benchmark::DoNotOptimize(lines.data());
    } else {
      // What any comparison after case folding does: the entries folded.
      const watch::Matcher none({});
      for (const watch::Entry& e : g_current) benchmark::DoNotOptimize(none.same(e.text, e.text));
    }
    const double f = ms_since(floor);
    notices.set_previous(g_previous);
    QElapsedTimer t;
    t.start();
    const gui::WatchNotices::Outcome out = notices.after_run(g_current);
    const double run = ms_since(t);
    hits = out.hits.size();
    state.SetIterationTime(run / 1000.0);
    run_total += run;
    floor_total += f;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["run_ms"] = run_total / n;
  state.counters["floor_ms"] = floor_total / n;
  state.counters["ratio"] = run_total / floor_total;
  state.counters["goal_ms"] = kGoalMs;
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_RunMatching)
    ->ArgName("changed")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
  while (!probe.seen) QApplication::processEvents(QEventLoop::AllEvents, 5);
  painted_part.removeEventFilter(&probe);
}

struct Opened {
  double painted_ms = 0;       // the dialog on screen with its first lines: what the user waits for
  double filled_ms = 0;        // every word in the box, the dialog answering meanwhile
  double longest_step_ms = 0;  // the longest the dialog did not answer while the words came in
};

Opened open_dialog(gui::Dialogs& dialogs) {
  QElapsedTimer t;
  t.start();
  gui::WatchListDialog dialog(nullptr, g_folder / watch::kWatchListFile, dialogs);
  auto* words = dialog.findChild<QPlainTextEdit*>(QStringLiteral("memWords"));
  if (!words) throw std::runtime_error("the dialog has no word box");
  show_until_painted(dialog, *words->viewport());
  Opened o;
  o.painted_ms = ms_since(t);
  while (!dialog.filled()) {
    QElapsedTimer step;
    step.start();
    QApplication::processEvents();
    o.longest_step_ms = std::max(o.longest_step_ms, ms_since(step));
  }
  o.filled_ms = ms_since(t);
  if (words->document()->blockCount() != kWords)
    throw std::runtime_error("the dialog does not show the words");
  return o;
}

double bare_dialog(const QString& text) {
  QElapsedTimer t;
  t.start();
  QDialog dialog;
  dialog.resize(360, 320);
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(edit);
  edit->setPlainText(text);
  show_until_painted(dialog, *edit->viewport());
  return ms_since(t);
}

void BM_OpenWatchListDialog(benchmark::State& state) {
  put_watch_list();
  gui::RecordingDialogs dialogs;
  QString text;
  try {
    std::string joined;
    for (const common::Text& w : watch::parse_watch_list(g_bytes)) joined += w + "\n";
    joined.pop_back();
    text = gui::to_q(joined);
    open_dialog(dialogs);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double run_total = 0, filled_total = 0, floor_total = 0, longest_step = 0;
  for (auto _ : state) {
    Opened o;
    double f = 0;
    try {
      f = bare_dialog(text);
      o = open_dialog(dialogs);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(o.painted_ms / 1000.0);
    run_total += o.painted_ms;
    filled_total += o.filled_ms;
    longest_step = std::max(longest_step, o.longest_step_ms);
    floor_total += f;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = run_total / n;
  state.counters["floor_ms"] = floor_total / n;
  state.counters["ratio"] = run_total / floor_total;
  state.counters["goal_ms"] = kGoalMs;
  state.counters["filled_ms"] = filled_total / n;
  state.counters["longest_step_ms"] = longest_step;
}
BENCHMARK(BM_OpenWatchListDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::setup_application(QString::fromUtf8(gui::kRipplecastIdentity.title));
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  g_folder = fs::path(dir.path().toStdString());
  make_data();
  std::printf("watch.lst: %d lines, %zu bytes; a run of %d entries\n", kWords, g_bytes.size(),
              kEntries);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
