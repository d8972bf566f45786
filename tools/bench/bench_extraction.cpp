// One whole keyword extraction in Ripplecast's window (the click on "トレンドキーワード抽出" until
// the list is filled) against its floor, built in the same iteration: the same requests made
// back to back by plain libcurl, each on a fresh connection (the warm-up before every feed, the
// feed, the extra warm-up after a feed that fails), plus the mandated pauses (one per visited
// node and one per merged line), each priced at what a 1 ms sleep costs in that iteration.
// "floor_ms", "run_ms" and "ratio" (run / floor) are counters; the run's time is the
// iteration time.
//
// Needs a display (tools/test-session.sh) or QT_QPA_PLATFORM=offscreen, and the stand-in
// services: RH_SERVICES_DIR names a running set; without it the benchmark starts its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "common/text.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"
#include "ripplecast/tfrm_main.h"
#include "support/controls.h"
#include "support/recording.h"
#include "support/services.h"
#include "xml/xml_document.h"

namespace fs = std::filesystem;

namespace {

// The known set of stand-in feeds gives this many rows.
constexpr int kRows = 23;

struct Request {
  bool ok = false;
  std::string body;
};

// One GET on a connection of its own; the time it took is added to `ms`.
Request get_fresh(const std::string& url, const common::DeploySettings& deploy, double& ms) {
  Request r;
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, bench::keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_CAINFO, deploy.ca_file.c_str());
  QElapsedTimer t;
  t.start();
  const CURLcode rc = curl_easy_perform(curl);
  ms += static_cast<double>(t.nsecsElapsed()) / 1e6;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  r.ok = rc == CURLE_OK && status >= 200 && status <= 299;
  return r;
}

struct Floor {
  double request_ms = 0;
  std::size_t requests = 0;
  std::size_t pauses = 0;
};

// The requests of one extraction with their times, and the number of mandated pauses.
Floor extraction_floor(const common::DeploySettings& deploy) {
  Floor f;
  const std::string warm_up = "https://" + deploy.host("login") + "/config/login";
  std::vector<common::Text> merged;
  xml::XmlDocument doc;
  for (const ripplecast::FeedEntry& entry : ripplecast::feed_table()) {
    get_fresh(warm_up, deploy, f.request_ms);
    const Request feed = get_fresh(ripplecast::feed_url(entry, deploy), deploy, f.request_ms);
    f.requests += 2;
    bool parsed = false;
    if (feed.ok) {
      try {
        doc.load(feed.body);
        parsed = true;
      } catch (const std::exception&) {
      }
    }
    if (!parsed) {
      get_fresh(warm_up, deploy, f.request_ms);
      ++f.requests;
      continue;
    }
    // Counting only: one pause per child visited at every level.
    std::size_t nodes = 0;
    const std::vector<common::Text> titles =
        ripplecast::walk_feed(doc, entry.shape, [&nodes] { ++nodes; }, {});
    f.pauses += nodes;
    for (common::Text& line : common::split_lines(common::join_lines(titles)))
      merged.push_back(std::move(line));
    doc.clear();
  }
  f.pauses += merged.size();
  return f;
}

// What one 1 ms sleep costs here and now.
double sleep_ms() {
  constexpr int kSleeps = 100;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kSleeps; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<double>(t.nsecsElapsed()) / 1e6 / kSleeps;
}

void BM_ExtractionVsFloor(benchmark::State& state) {
  const bench::LeaveFolder leave;
  bench::RipplecastFolder folder;
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  bench::NoSecretStore secrets;
  ripplecast::TfrmMain window(
      ripplecast::MainServices{dialogs, shell, secrets, folder.path, folder.deploy});
  testsupport::control<QTimer>(&window, "timerSup")->stop();
  auto* button = testsupport::control<QPushButton>(&window, "bGetAll");
  auto* list = testsupport::control<QTableWidget>(&window, "LvItiran");
  window.show();
  const auto& services = testsupport::Services::get();
  auto extract = [&] {
    const std::size_t mark = services.mark();
    button->click();
    if (list->rowCount() != kRows || !dialogs.calls.empty())
      throw std::runtime_error("the extraction did not fill the list");
    return services.requests_since(mark).size();
  };
  double first_ms = 0;
  try {
    // The collator, the fonts and the connections' first costs, before anything is measured.
    QElapsedTimer t;
    t.start();
    extract();
    first_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double floor_total = 0, run_total = 0, sleep_total = 0;
  std::size_t requests = 0, pauses = 0;
  for (auto _ : state) {
    double run_ms = 0;
    Floor f;
    double one_sleep = 0;
    try {
      one_sleep = sleep_ms();
      f = extraction_floor(folder.deploy);
      QElapsedTimer t;
      t.start();
      const std::size_t asked = extract();
      run_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      if (asked != f.requests)
        throw std::runtime_error("the window made " + std::to_string(asked) +
                                 " requests, the floor " + std::to_string(f.requests));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(run_ms / 1000.0);
    floor_total += f.request_ms + static_cast<double>(f.pauses) * one_sleep;
    run_total += run_ms;
    sleep_total += one_sleep;
    requests = f.requests;
    pauses = f.pauses;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_total / n;
  state.counters["run_ms"] = run_total / n;
  state.counters["ratio"] = run_total / floor_total;
  state.counters["sleep_ms"] = sleep_total / n;
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["pauses"] = static_cast<double>(pauses);
  state.counters["first_run_ms"] = first_ms;
}
BENCHMARK(BM_ExtractionVsFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_window_benchmarks(argc, argv, "extraction", ripplecast::kBuiltInTitle);
}
