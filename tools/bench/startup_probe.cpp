// One start of a program for the start-up benchmark: shows its window, and once the first paint
// is done prints the time since the parent's clock reading (RH_BENCH_T0, CLOCK_MONOTONIC ns) and
// the resident memory, then ends.
//   startup_probe minimal             a bare Qt window of the same size with Japanese text
//   startup_probe ripplecast FOLDER   Ripplecast's entry sequence with FOLDER as program folder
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
#include <memory>
#include <string>

#include "common/deploy.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tfrm_main.h"
#ifdef RH_PROBE_BROWSER
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/twitter/hosts.h"
#endif

namespace {

constexpr int kSettleMs = 300;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Reports once the window's first paint has been handled and flushed, then quits.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        const char* t0 = std::getenv("RH_BENCH_T0");
        const long long start = t0 ? std::atoll(t0) : now_ns();
        std::printf("paint_ns=%lld\n", now_ns() - start);
        // Memory once what start-up set going (the start-up tick, late paints) has settled.
        QTimer::singleShot(kSettleMs, [] {
          std::printf("rss_kb=%ld\n", rss_kb());
          std::fflush(stdout);
          QCoreApplication::quit();
        });
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

int minimal(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QWidget w;
  w.resize(930, 710);
  auto* layout = new QVBoxLayout(&w);
  layout->addWidget(new QLabel(QString::fromUtf8("ミルテオ　リプルキャスト"), &w));
  FirstPaint probe;
  w.installEventFilter(&probe);
  w.show();
  return app.exec();
}

int ripplecast_start(int argc, char** argv, const std::string& folder) {
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  gui::KeychainStore secrets(QStringLiteral("RipplecastBench"));
  FirstPaint probe;
  return gui::run_program(argc, argv, gui::kRipplecastIdentity, [&]() -> std::unique_ptr<QWidget> {
    ripplecast::MainServices services{
        dialogs, shell, secrets, folder,
        common::load_deploy(std::filesystem::path(folder) / "deploy.ini")};
    auto window = std::make_unique<ripplecast::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;
#ifdef RH_PROBE_BROWSER
    // Linked and ready, as a program that makes the browser window itself; never made here.
    window->set_sub2_factory([](ripplecast::TfrmMain& main) -> std::unique_ptr<QWidget> {
      return std::make_unique<ripplecast::TfrmSub2>(
          ripplecast::TwitterHosts::from(main.deploy()).home_url());
    });
#endif
    window->installEventFilter(&probe);
    return window;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "minimal") return minimal(argc, argv);
  if (mode == "ripplecast" && argc > 2) return ripplecast_start(argc, argv, argv[2]);
  std::fprintf(stderr, "usage: startup_probe minimal | ripplecast FOLDER\n");
  return 2;
}
