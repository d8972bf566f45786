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
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
#include "gui/wait_pump.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/tally.h"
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

// A Ripplecast window over a program folder of its own (its deployment adjusted first, when
// asked), without its start-up tick, shown: what every case here extracts with.
struct ExtractionWindow {
  bench::LeaveFolder leave;  // last to go: the window made the folder the working folder
  bench::RipplecastFolder folder;
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  bench::NoSecretStore secrets;
  std::unique_ptr<ripplecast::TfrmMain> window;
  QPushButton* button = nullptr;
  QTableWidget* list = nullptr;

  explicit ExtractionWindow(const std::function<void(common::DeploySettings&)>& adjust = {}) {
    if (adjust) adjust(folder.deploy);
    window = std::make_unique<ripplecast::TfrmMain>(
        ripplecast::MainServices{dialogs, shell, secrets, folder.path, folder.deploy});
    testsupport::control<QTimer>(window.get(), "timerSup")->stop();
    button = testsupport::control<QPushButton>(window.get(), "bGetAll");
    list = testsupport::control<QTableWidget>(window.get(), "LvItiran");
    window->show();
  }
};

// What one 1 ms sleep costs here and now.
double sleep_ms() {
  constexpr int kSleeps = 100;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kSleeps; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<double>(t.nsecsElapsed()) / 1e6 / kSleeps;
}

void BM_ExtractionVsFloor(benchmark::State& state) {
  ExtractionWindow w;
  auto& folder = w.folder;
  auto& dialogs = w.dialogs;
  auto* button = w.button;
  auto* list = w.list;
  const auto& services = testsupport::Services::get();
  auto extract = [&] {
    const std::size_t mark = services.mark();
    // Whole answers, as the floor downloads them.
    std::error_code ec;
    fs::remove_all(folder.path / ripplecast::kFeedCacheFolder, ec);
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
  bench::report_ratio(state, run_total, floor_total);
  state.counters["sleep_ms"] = sleep_total / n;
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["pauses"] = static_cast<double>(pauses);
  state.counters["first_run_ms"] = first_ms;
}
BENCHMARK(BM_ExtractionVsFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// --- the internet's latency ------------------------------------------------------------------

// The hosts of an extraction: the warm-ups' and the feeds'.
const char* const kLaggedHosts[] = {"login", "blogsearch", "dirsearch", "searchrank",
                                    "goo",   "nilab",      "kizasi"};

// One request of a source's own sequence: the host it goes to and how long it takes.
struct Step {
  std::string host;
  double ms;
};

// The shortest time in which these sequences can be carried out when each keeps its order, the
// sequences overlap freely, and a host serves at most `per_host` requests at once: greedy list
// scheduling, the next request always the one that can start first.
double schedule_ms(const std::vector<std::vector<Step>>& sequences, std::size_t per_host) {
  std::map<std::string, std::vector<double>> free_at;  // per host: when each slot is free
  std::vector<std::size_t> next(sequences.size(), 0);
  std::vector<double> ready(sequences.size(), 0);
  double end = 0;
  for (;;) {
    std::size_t best = sequences.size();
    double best_start = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      if (next[i] >= sequences[i].size()) continue;
      auto& slots = free_at[sequences[i][next[i]].host];
      if (slots.empty()) slots.assign(per_host, 0);
      const double start = std::max(ready[i], *std::min_element(slots.begin(), slots.end()));
      if (best == sequences.size() || start < best_start) {
        best = i;
        best_start = start;
      }
    }
    if (best == sequences.size()) return end;
    const Step& step = sequences[best][next[best]++];
    auto& slots = free_at[step.host];
    *std::min_element(slots.begin(), slots.end()) = best_start + step.ms;
    ready[best] = best_start + step.ms;
    end = std::max(end, ready[best]);
  }
}

// Each source's own requests in the last run: its warm-up, its feed, and the warm-up after a
// feed that failed, each taking the lag its host was given plus what a request costs without
// one (`base_ms`). The request log must hold exactly these.
std::vector<std::vector<Step>> run_sequences(const ripplecast::TfrmMain& window, std::size_t mark,
                                             const std::map<std::string, double>& lag_ms,
                                             double base_ms) {
  const auto& sources = window.last_run_report().sources;
  const auto& table = ripplecast::feed_table();
  std::vector<std::vector<Step>> sequences;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string service = table[i].service;
    std::vector<Step> seq = {{"login", lag_ms.at("login") + base_ms},
                             {service, lag_ms.at(service) + base_ms}};
    // A feed that was read, even without items, is followed by no warm-up.
    if (sources.at(i).outcome != report::Outcome::Success &&
        sources.at(i).failure != report::Failure::NoItems)
      seq.push_back({"login", lag_ms.at("login") + base_ms});
    expected += seq.size();
    sequences.push_back(std::move(seq));
  }
  const std::size_t logged = testsupport::Services::get().requests_since(mark).size();
  if (logged != expected)
    throw std::runtime_error("the run made " + std::to_string(logged) + " requests, " +
                             std::to_string(expected) + " expected");
  return sequences;
}

// Parse, walk and tally of the bodies the feeds answer: the work left once every answer is in.
double tally_of_bodies_ms(const common::DeploySettings& deploy) {
  std::vector<std::pair<const ripplecast::FeedEntry*, std::string>> bodies;
  for (const ripplecast::FeedEntry& entry : ripplecast::feed_table()) {
    double ignored = 0;
    Request r = get_fresh(ripplecast::feed_url(entry, deploy), deploy, ignored);
    if (r.ok) bodies.emplace_back(&entry, std::move(r.body));
  }
  const ripplecast::KeywordCollator collator;
  QElapsedTimer t;
  t.start();
  std::vector<common::Text> merged;
  xml::XmlDocument doc;
  for (const auto& [entry, body] : bodies) {
    try {
      doc.load(body);
    } catch (const std::exception&) {
      continue;
    }
    for (common::Text& title : ripplecast::walk_feed(doc, entry->shape, {}, {}))
      merged.push_back(std::move(title));
    doc.clear();
  }
  ripplecast::tally(merged, {}, collator);
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Today's extraction of the same data, as the window made it until now: one source after
// another on IdHTTP1, a pause of 1 ms at every node and line.
double sequential_ms(const common::DeploySettings& deploy) {
  ripplecast::ApiClient api(deploy);
  xml::XmlDocument doc;
  ripplecast::FeedReader reader(api, doc, deploy, gui::pump_step, {});
  const ripplecast::KeywordCollator collator;
  QElapsedTimer t;
  t.start();
  std::vector<common::Text> merged;
  for (const ripplecast::FeedEntry& entry : ripplecast::feed_table())
    for (common::Text& line : common::split_lines(reader.fetch(entry))) merged.push_back(line);
  ripplecast::tally(merged, gui::pump_step, collator);
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// What one request costs the stand-ins and libcurl without a lag, on a kept connection.
double base_request_ms(const common::DeploySettings& deploy) {
  double ms = 0;
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i)
    get_fresh("http://" + deploy.host("nilab") + "/buzztube/buzztube.xml", deploy, ms);
  return ms / kRequests;
}

// Every response 50 ms late (`slow_host` empty), or one source's host 2 s late and the rest
// 50 ms: the extraction against the schedule its requests allow.
void lagged_extraction(benchmark::State& state, const std::string& slow_host) {
  common::DeploySettings plain;
  ExtractionWindow w([&](common::DeploySettings& deploy) {
    plain = deploy;
    for (const char* host : kLaggedHosts)
      deploy.hosts[host] += host == slow_host ? "/lag/2000" : "/lag/50";
  });
  auto& folder = w.folder;
  auto& dialogs = w.dialogs;
  auto& window = *w.window;
  auto* button = w.button;
  auto* list = w.list;
  const auto& services = testsupport::Services::get();
  double run_total = 0, floor_total = 0, sequential_total = 0;
  try {
    // The window's own warm-ups at creation, the collator and the fonts, before anything is
    // measured.
    button->click();
    for (auto _ : state) {
      std::error_code ec;
      fs::remove_all(folder.path / ripplecast::kFeedCacheFolder, ec);
      const double base = base_request_ms(plain);
      const std::size_t mark = services.mark();
      QElapsedTimer t;
      t.start();
      button->click();
      const double run_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      if (list->rowCount() != kRows || !dialogs.calls.empty())
        throw std::runtime_error("the extraction did not fill the list");
      std::map<std::string, double> lag;
      for (const char* host : kLaggedHosts) lag[host] = host == slow_host ? 2000 : 50;
      double floor_ms = 0;
      if (slow_host.empty()) {
        floor_ms =
            schedule_ms(run_sequences(window, mark, lag, base), 4) + tally_of_bodies_ms(plain);
        sequential_total += sequential_ms(folder.deploy);
      } else {
        // That source's own requests: its warm-up and its feed.
        floor_ms = lag["login"] + lag[slow_host] + 2 * base;
      }
      state.SetIterationTime(run_ms / 1000.0);
      run_total += run_ms;
      floor_total += floor_ms;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double n = static_cast<double>(state.iterations());
  bench::report_ratio(state, run_total, floor_total);
  if (sequential_total > 0) {
    state.counters["sequential_ms"] = sequential_total / n;
    state.counters["speed_up"] = sequential_total / run_total;
  }
}

void BM_ExtractionLagged50(benchmark::State& state) {
  lagged_extraction(state, {});
}
BENCHMARK(BM_ExtractionLagged50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractionOneSourceSlow(benchmark::State& state) {
  lagged_extraction(state, "nilab");  // feed 14 is the only one of its host
}
BENCHMARK(BM_ExtractionOneSourceSlow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The second of two extractions, every feed unchanged: the bodies that come (none: every
// feed that answered whole the first time answers 304) and the list, the same.
void BM_ExtractionAllUnchanged(benchmark::State& state) {
  ExtractionWindow w;
  auto& folder = w.folder;
  auto& window = *w.window;
  auto* button = w.button;
  auto* list = w.list;
  const auto rows = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < list->rowCount(); ++r)
      out.push_back(list->item(r, 0)->text().toStdString() + "," +
                    list->item(r, 1)->text().toStdString());
    return out;
  };
  double bodies = 0, same = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(folder.path / ripplecast::kFeedCacheFolder, ec);
    button->click();
    const auto first = rows();
    QElapsedTimer t;
    t.start();
    button->click();
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    std::size_t whole = 0;
    for (const auto& source : window.last_run_report().sources) whole += source.http_status == 200;
    bodies += static_cast<double>(whole);
    same += rows() == first ? 1 : 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["whole_bodies"] = bodies / n;
  state.counters["same_list"] = same / n;
}
BENCHMARK(BM_ExtractionAllUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_window_benchmarks(argc, argv, "extraction", ripplecast::kBuiltInTitle);
}
