#pragma once
// What the window benchmarks share: a Ripplecast program folder with the stand-ins'
// deploy.ini and a valid profile, a secret store in memory, libcurl's body sink, and the
// run of a benchmark program under a QApplication with its own stand-ins.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "bench_services.h"
#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "support/recording.h"
#include "support/services.h"

namespace bench {

// Secrets in memory only: the benchmarks touch no keyring.
using NoSecretStore = gui::MemorySecretStore;

// A temporary Ripplecast program folder for the stand-ins, without the start-up tick, so that
// nothing but the measured work talks to the services.
struct RipplecastFolder {
  QTemporaryDir dir;
  std::filesystem::path path;
  common::DeploySettings deploy;
  RipplecastFolder() {
    path = dir.path().toStdString();
    testsupport::Services::get().write_deploy(path, "ripplecast");
    deploy = common::load_deploy(path / "deploy.ini");
    deploy.maker_base_url.clear();
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "bench";
    p.dist_account = "bench_distributor";
    p.check_char = common::profile_check_char(p.dist_account);
    common::write_file_atomic(
        path / "init.tbx",
        common::Encode(common::format_profile(p, common::ProfileLayout::Ripplecast),
                       deploy.secret_text_key, deploy.secret_text_iv));
  }
};

// The window makes its folder the working folder; leave it before the folder goes.
struct LeaveFolder {
  ~LeaveFolder() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  }
};

// The counters every run-against-floor case reports: the means of both and their ratio.
inline void report_ratio(benchmark::State& state, double run_total_ms, double floor_total_ms) {
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_total_ms / n;
  state.counters["run_ms"] = run_total_ms / n;
  state.counters["ratio"] = run_total_ms / floor_total_ms;
}

inline size_t keep_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// main() of a window benchmark: its own stand-ins unless RH_SERVICES_DIR names some, then
// `setting` (made once the stand-ins run, kept until the end: a HOME, say), the application set
// up under `title`, libcurl initialised, and the registered benchmarks.
struct NoSetting {};
template <typename Setting = NoSetting>
int run_window_benchmarks(int argc, char** argv, const char* name, const char* title) {
  try {
    ensure_services(name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  int status = 0;
  {
    [[maybe_unused]] const Setting setting;
    QApplication app(argc, argv);
    gui::setup_application(QString::fromUtf8(title));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    curl_global_cleanup();
  }
  stop_services();
  return status;
}

}  // namespace bench
