// One start of a program for the start-up benchmark: shows its window, and once the first paint
// is done prints the time since the parent's clock reading (RH_BENCH_T0, CLOCK_MONOTONIC ns) and
// the resident memory, then ends.
//   startup_probe minimal             a bare Qt window of the same size with Japanese text
//   startup_probe ripplecast FOLDER   Ripplecast's entry sequence with FOLDER as program folder
//   startup_probe_heatlist heatlist FOLDER   the same for Heatlist (built with RH_PROBE_HEATLIST)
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
#else
  if (mode == "ripplecast" && argc > 2) return ripplecast_start(argc, argv, argv[2]);
#endif
  std::fprintf(stderr, "usage: startup_probe minimal | ripplecast FOLDER | heatlist FOLDER\n");
  return 2;
}
