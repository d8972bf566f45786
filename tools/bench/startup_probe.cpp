// One start of a program for the start-up benchmark: shows its window, and once the first paint
// is done prints the time since the parent's clock reading (RH_BENCH_T0, CLOCK_MONOTONIC ns) and
// the resident memory, then ends.
//   startup_probe minimal             a bare Qt window of the same size with Japanese text
//   startup_probe ripplecast FOLDER   Ripplecast's entry sequence with FOLDER as program folder
//   startup_probe_heatlist heatlist FOLDER   the same for Heatlist (built with RH_PROBE_HEATLIST)
//   startup_probe_heatlist heatlist-runs FOLDER   Heatlist as the program starts, then a
//                                collection run for each line "run" on stdin, each answered with
//                                "run_ms=" once it has ended (and "run_done=0" when it did not
//                                complete); ends at "quit" or at the end of stdin
#include <cstdio>
#include <memory>
#include <string>

#include "startup_probe.h"

#include "common/deploy.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#ifdef RH_PROBE_HEATLIST
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include "gui/browser/browser.h"
#include "heatlist/tfrm_main.h"
#else
#include "ripplecast/tfrm_main.h"
#endif
#ifdef RH_PROBE_BROWSER
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/twitter/hosts.h"
#endif

namespace {

#ifdef RH_PROBE_HEATLIST
int heatlist_start(int argc, char** argv, const std::string& folder) {
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  probe::FirstPaint probe;
  return gui::run_program(argc, argv, gui::kHeatlistIdentity, [&]() -> std::unique_ptr<QWidget> {
    heatlist::MainServices services{
        dialogs, shell, folder, common::load_deploy(std::filesystem::path(folder) / "deploy.ini")};
    auto window = std::make_unique<heatlist::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;
    window->installEventFilter(&probe);
    return window;
  });
}

// Message boxes kept instead of shown, so that a run ends without a click.
class NotedDialogs : public gui::QtDialogs {
 public:
  QString last;
  void message(QWidget*, const QString& text, gui::Icon, const QString&) override { last = text; }
};

int heatlist_runs(int argc, char** argv, const std::string& folder) {
  // As the program itself does before anything of Qt exists.
  gui::prepare_browser_engine();
  NotedDialogs dialogs;
  gui::QtShell shell;
  heatlist::TfrmMain* main = nullptr;
  std::unique_ptr<QSocketNotifier> input;
  std::string pending;
  auto on_input = [&] {
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "quit") {
        QCoreApplication::quit();
        return;
      }
      if (line != "run" || !main) continue;
      input->setEnabled(false);
      dialogs.last.clear();
      QElapsedTimer t;
      t.start();
      main->b1Click();
      probe::report("run_ms", t.elapsed());
      probe::report("run_done", dialogs.last == QString::fromUtf8(heatlist::kRunDoneMessage));
      input->setEnabled(true);
    }
  };
  probe::FirstPaint probe([&] {
    input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, on_input);
    probe::report("ready", 1);
  });
  return gui::run_program(argc, argv, gui::kHeatlistIdentity, [&]() -> std::unique_ptr<QWidget> {
    heatlist::MainServices services{
        dialogs, shell, folder, common::load_deploy(std::filesystem::path(folder) / "deploy.ini")};
    gui::set_browser_ca_file(QFile::decodeName(services.deploy.ca_file.c_str()));
    auto window = std::make_unique<heatlist::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;
    main = window.get();
    window->installEventFilter(&probe);
    return window;
  });
}
#else
int ripplecast_start(int argc, char** argv, const std::string& folder) {
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  gui::KeychainStore secrets(QStringLiteral("RipplecastBench"));
  probe::FirstPaint probe;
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
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "minimal") return probe::bare_window(argc, argv);
#ifdef RH_PROBE_HEATLIST
  if (mode == "heatlist" && argc > 2) return heatlist_start(argc, argv, argv[2]);
  if (mode == "heatlist-runs" && argc > 2) return heatlist_runs(argc, argv, argv[2]);
#else
  if (mode == "ripplecast" && argc > 2) return ripplecast_start(argc, argv, argv[2]);
#endif
  std::fprintf(stderr,
               "usage: startup_probe minimal | ripplecast FOLDER | heatlist FOLDER | heatlist-runs "
               "FOLDER\n");
  return 2;
}
