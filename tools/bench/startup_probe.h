#pragma once
// Shared by the start-up probes: the clock, resident memory, the first-paint reporter and the
// bare window every start is compared with. Each probe prints "key=value" lines on stdout.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

namespace probe {

inline constexpr int kSettleMs = 300;

// How long after the first paint the resident memory is read: RH_BENCH_SETTLE_MS, else kSettleMs.
inline int settle_ms() {
  const char* v = std::getenv("RH_BENCH_SETTLE_MS");
  return v && *v ? std::atoi(v) : kSettleMs;
}

inline long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Process start as the parent read it (RH_BENCH_T0, CLOCK_MONOTONIC ns); now when run alone.
inline long long start_ns() {
  const char* t0 = std::getenv("RH_BENCH_T0");
  return t0 ? std::atoll(t0) : now_ns();
}

// CPU time of the calling thread.
inline long long thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long process_rss_kb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The probe's own resident memory (the benchmark reads that of its whole process tree itself).
inline long rss_kb() {
  return process_rss_kb("self");
}

inline void report(const char* key, long long value) {
  std::printf("%s=%lld\n", key, value);
  std::fflush(stdout);
}

// Reports once the window's first paint has been handled and flushed, and the resident memory
// once what start-up set going (the start-up tick, late paints) has settled. Then runs `then`,
// or quits without one.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> then = {}, std::function<void()> painted = {})
      : then_(std::move(then)), painted_(std::move(painted)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [this] {
        report("paint_ns", now_ns() - start_ns());
        report("paint_cpu_ns", thread_cpu_ns());
        if (painted_) painted_();
        QTimer::singleShot(settle_ms(), [this] {
          report("rss_kb", rss_kb());
          if (then_)
            then_();
          else
            QCoreApplication::quit();
        });
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
  std::function<void()> painted_;
  bool seen_ = false;
};

// A bare Qt window of Ripplecast's size with Japanese text. `fill` may add to its layout before
// it is shown; `then` runs after the reports (the probe quits without one); `painted` right
// after the first paint.
inline int bare_window(int argc, char** argv, const std::function<void(QVBoxLayout&)>& fill = {},
                       std::function<void()> then = {}, std::function<void()> painted = {}) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QWidget w;
  w.resize(930, 710);
  auto* layout = new QVBoxLayout(&w);
  layout->addWidget(new QLabel(QString::fromUtf8("ミルテオ　リプルキャスト"), &w));
  if (fill) fill(*layout);
  FirstPaint probe(std::move(then), std::move(painted));
  w.installEventFilter(&probe);
  w.show();
  return app.exec();
}

}  // namespace probe
