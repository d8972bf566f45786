// Heatlist's collection run (the click on "■収集開始" until its closing message) against its
// floor in the same run: the hot-trends page's load time in a browser of its own, the fixed
// settle pause after it, and the eight ranking feeds fetched by plain libcurl. The run's time is
// the iteration time; "floor_ms" and "ratio" (run / floor) are counters. The window's browser ends
// its engine after each page and starts it anew in the next run, which its floor's browser does
// not: "restart_ms" is what that costs, the same page's load in a browser whose engine was just
// ended ("fresh_page_ms") less its load in the floor's.
//
// Needs a display (tools/test-session.sh) and the stand-in services: RH_SERVICES_DIR names a
// running set; without it the benchmark starts its own and stops it at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_window.h"
#include "browser_env.h"
#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "heatlist/core/hot_trends.h"
#include "heatlist/core/ranking.h"
#include "heatlist/tfrm_main.h"
#include "support/controls.h"
#include "support/recording.h"
#include "support/services.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  QTemporaryDir dir;
  fs::path path;
  common::DeploySettings deploy;
  Folder() {
    path = dir.path().toStdString();
    testsupport::Services::get().write_deploy(path, "heatlist");
    deploy = common::load_deploy(path / "deploy.ini");
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "bench";
    p.check_char = common::profile_check_char(p.aff_id);
    common::write_file_atomic(
        path / "init.tbx",
        common::Encode(common::format_profile(p, common::ProfileLayout::Heatlist),
                       deploy.secret_text_key, deploy.secret_text_iv));
  }
};

size_t discard(char*, size_t size, size_t n, void*) {
  return size * n;
}

// The eight feeds over one plain libcurl handle.
double fetch_feeds_ms(const common::DeploySettings& deploy) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  QElapsedTimer t;
  t.start();
  for (const heatlist::RankingFeed& feed : heatlist::ranking_feeds()) {
    const std::string url = heatlist::ranking_feed_url(feed, deploy);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_perform(curl);
  }
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  curl_easy_cleanup(curl);
  return ms;
}

// From the navigation request to the page's navigation-complete event.
double page_load_ms(gui::Browser& browser, const QString& address) {
  bool done = false;
  const auto c = QObject::connect(&browser, &gui::Browser::navigate_complete, [&] { done = true; });
  QElapsedTimer t;
  t.start();
  if (!browser.navigate(address)) throw std::runtime_error("navigation refused");
  testsupport::pump_until([&] { return done; }, heatlist::kNavigateTimeoutMs);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  QObject::disconnect(c);
  if (!done) throw std::runtime_error("page did not load");
  return ms;
}

// The window makes the program folder the working folder; leave it once the folder is gone.
struct LeaveFolder {
  ~LeaveFolder() {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
  }
};

// The slowest of the eight feeds, each fetched on a kept libcurl handle.
double slowest_feed_ms(const common::DeploySettings& deploy) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  double slowest = 0;
  for (const heatlist::RankingFeed& feed : heatlist::ranking_feeds()) {
    const std::string url = heatlist::ranking_feed_url(feed, deploy);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    QElapsedTimer t;
    t.start();
    curl_easy_perform(curl);
    slowest = std::max(slowest, static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  curl_easy_cleanup(curl);
  return slowest;
}

// A whole run against its floor; with `lag_ms`, every ranking feed answers that much later and
// the floor's feeds are the slowest one alone, since the eight go side by side.
void collection_vs_floor(benchmark::State& state, int lag_ms) {
  const LeaveFolder leave;
  Folder folder;
  if (lag_ms > 0) folder.deploy.hosts["ranking"] += "/lag/" + std::to_string(lag_ms);
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  heatlist::TfrmMain window(heatlist::MainServices{dialogs, shell, folder.path, folder.deploy});
  window.show();
  gui::Browser floor_browser;
  gui::Browser fresh_browser;
  const QString page = window.hot_trends_page();
  // Both engines started and the page cached alike before anything is measured.
  page_load_ms(floor_browser, page);
  window.b1Click();
  if (dialogs.messages() != QStringList{QString::fromUtf8(heatlist::kRunDoneMessage)}) {
    state.SkipWithError("the warm-up run did not complete");
    return;
  }
  double floor_total = 0;
  double run_total = 0;
  double fresh_total = 0;
  double restart_total = 0;
  for (auto _ : state) {
    const double page_ms = page_load_ms(floor_browser, page);
    const double fresh_ms = page_load_ms(fresh_browser, page);
    fresh_browser.end_engine();
    fresh_total += fresh_ms;
    restart_total += fresh_ms - page_ms;
    const double feeds_ms =
        lag_ms > 0 ? slowest_feed_ms(folder.deploy) : fetch_feeds_ms(folder.deploy);
    const double floor_ms = page_ms + heatlist::kSettleMs + feeds_ms;
    dialogs.calls.clear();
    // Whole answers, as the floor downloads them.
    std::error_code ec;
    fs::remove_all(folder.path / heatlist::kFeedCacheFolder, ec);
    QElapsedTimer t;
    t.start();
    window.b1Click();
    const double run_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (dialogs.messages() != QStringList{QString::fromUtf8(heatlist::kRunDoneMessage)} ||
        testsupport::control<QTreeWidget>(&window, "LvGT")->topLevelItemCount() == 0) {
      state.SkipWithError("the run did not collect the lists");
      return;
    }
    state.SetIterationTime(run_ms / 1000.0);
    floor_total += floor_ms;
    run_total += run_ms;
  }
  const double n = static_cast<double>(state.iterations());
  bench::report_ratio(state, run_total, floor_total);
  state.counters["fresh_page_ms"] = fresh_total / n;
  state.counters["restart_ms"] = restart_total / n;
}

void BM_CollectionRunVsFloor(benchmark::State& state) {
  collection_vs_floor(state, 0);
}
BENCHMARK(BM_CollectionRunVsFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CollectionRunFeedsLagged50(benchmark::State& state) {
  collection_vs_floor(state, 50);
}
BENCHMARK(BM_CollectionRunFeedsLagged50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

// The hidden browser's HOME, trusting the stand-ins' CA for the whole run.
struct TrustingHome {
  testsupport::BrowserHome home{true};
};

int main(int argc, char** argv) {
  return bench::run_window_benchmarks<TrustingHome>(argc, argv, "heatlist",
                                                    heatlist::kBuiltInTitle);
}
