// A tweet search in Ripplecast's window (the click on "ツイート検索" until the hundredth panel is
// filled and painted, each with its picture downloaded, loaded and deleted) against the same
// 101 requests made the same way by plain libcurl in the same run: the signed search, then the
// hundred profile pictures four at a time (a multi handle with four easy handles, each kept for
// its connection). The run's time is the iteration time; "floor_ms" and "ratio" (run / floor)
// are counters.
//
// The stand-in server answers a request on a kept-alive connection only after the client's
// delayed acknowledgement (about 40 ms), for both sides alike; "own_ms_per_panel" is what the
// window adds beyond its requests.
//
// Needs a display (tools/test-session.sh) or QT_QPA_PLATFORM=offscreen, and the stand-in
// services: RH_SERVICES_DIR names a running set; without it the benchmark starts its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_window.h"
#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/signer.h"
#include "ripplecast/twitter/statuses.h"
#include "support/controls.h"
#include "support/recording.h"
#include "support/services.h"

namespace fs = std::filesystem;

namespace {

// The stand-in API's known account; its search for "hundred" answers 100 statuses.
constexpr char kToken[] = "1000000001-TestAccessToken00000000000000001";
constexpr char kSecret[] = "TestAccessSecret00000000000000000000000001";
constexpr char kKeyword[] = "hundred";

// The search and its hundred pictures over one plain libcurl handle, bodies kept in memory.
double fetch_all_ms(const common::DeploySettings& deploy) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, bench::keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_CAINFO, deploy.ca_file.c_str());
  ripplecast::Signer signer(ripplecast::consumer_from(deploy));
  const ripplecast::TwitterHosts hosts = ripplecast::TwitterHosts::from(deploy);
  QElapsedTimer t;
  t.start();
  const std::string search = signer
                                 .sign(ripplecast::search_url(hosts, kKeyword, false), kToken,
                                       ripplecast::kMethodGet, kSecret)
                                 .address();
  curl_easy_setopt(curl, CURLOPT_URL, search.c_str());
  if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("search failed");
  const std::vector<ripplecast::Status> statuses = ripplecast::read_statuses(body);
  // The pictures four at a time, each handle taking the next address when it is done.
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles = {curl};
  std::vector<std::string> bodies(4);
  while (handles.size() < 4) handles.push_back(curl_easy_init());
  std::size_t next = 0, done = 0;
  const auto start = [&](CURL* h, std::size_t slot) {
    bodies[slot].clear();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, bench::keep_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodies[slot]);
    curl_easy_setopt(h, CURLOPT_CAINFO, deploy.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<void*>(slot));
    curl_easy_setopt(h, CURLOPT_URL, statuses[next++].profile_image_url.c_str());
    curl_multi_add_handle(multi, h);
  };
  for (std::size_t slot = 0; slot < handles.size() && next < statuses.size(); ++slot)
    start(handles[slot], slot);
  while (done < statuses.size()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      if (msg->data.result != CURLE_OK) throw std::runtime_error("picture failed");
      void* slot = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
      curl_multi_remove_handle(multi, msg->easy_handle);
      ++done;
      if (next < statuses.size()) start(msg->easy_handle, reinterpret_cast<std::size_t>(slot));
    }
    if (done < statuses.size()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  for (CURL* h : handles) curl_easy_cleanup(h);
  curl_multi_cleanup(multi);
  if (statuses.size() != 100) throw std::runtime_error("the search did not answer 100 statuses");
  return ms;
}

// One request by a plain libcurl handle that has made it once already, in ms.
double one_request_ms(const std::string& url, const std::string& ca_file) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, bench::keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Timed on the kept connection, as the window's requests go.
  if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("request failed: " + url);
  QElapsedTimer t;
  t.start();
  const CURLcode rc = curl_easy_perform(curl);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error("request failed: " + url);
  return ms;
}

// Ripplecast's window over a program folder of its own, its start-up tick stopped, on the tweet
// tab with the stand-in API's known account and `keyword` in the search box.
struct SearchWindow {
  bench::LeaveFolder leave;  // last to go: the window made the folder the working folder
  bench::RipplecastFolder folder;
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  bench::NoSecretStore secrets;
  ripplecast::TfrmMain window{
      ripplecast::MainServices{dialogs, shell, secrets, folder.path, folder.deploy}};

  explicit SearchWindow(const std::string& keyword) {
    using testsupport::control;
    control<QTimer>(&window, "timerSup")->stop();
    window.show();
    control<QTabWidget>(&window, "PageControl1")
        ->setCurrentWidget(control<QWidget>(&window, "TabSheet2"));
    control<QLineEdit>(&window, "eID")->setText(QStringLiteral("bench"));
    control<QLineEdit>(&window, "ePASS")->setText(QStringLiteral("bench"));
    control<QLineEdit>(&window, "eAT")->setText(QString::fromLatin1(kToken));
    control<QLineEdit>(&window, "eATS")->setText(QString::fromLatin1(kSecret));
    window.read_stored_secrets();
    control<QLineEdit>(&window, "eKwd")->setText(QString::fromStdString(keyword));
  }
  // The click on "ツイート検索" until the hundredth panel is filled.
  void search() {
    window.bKensakuClick();
    if (window.tweet_panels()->shown_count() != 100 || !dialogs.calls.empty())
      throw std::runtime_error("the search did not fill 100 panels");
  }
};

void BM_SearchHundredVsCurl(benchmark::State& state) {
  SearchWindow w(kKeyword);
  auto& folder = w.folder;
  const auto search = [&w] { w.search(); };
  try {
    // Connections, TLS sessions and the picture decoder ready alike before anything is measured.
    fetch_all_ms(folder.deploy);
    search();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double floor_total = 0;
  double run_total = 0;
  for (auto _ : state) {
    double floor_ms = 0;
    double run_ms = 0;
    try {
      floor_ms = fetch_all_ms(folder.deploy);
      QElapsedTimer t;
      t.start();
      search();
      run_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(run_ms / 1000.0);
    floor_total += floor_ms;
    run_total += run_ms;
  }
  const double n = static_cast<double>(state.iterations());
  bench::report_ratio(state, run_total, floor_total);
  // What the window adds to each panel beyond its request.
  state.counters["own_ms_per_panel"] = (run_total - floor_total) / n / 100;
}
BENCHMARK(BM_SearchHundredVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same search with every picture answered 50 ms late, as on the internet, against the
// search request and 25 rounds of four pictures side by side (each round one lagged picture's
// request, measured by libcurl on a kept connection in the same iteration).
void BM_SearchHundredLaggedPictures(benchmark::State& state) {
  constexpr int kLagMs = 50;
  const std::string keyword = "hundred-lag" + std::to_string(kLagMs);
  SearchWindow w(keyword);
  auto& folder = w.folder;
  ripplecast::Signer signer(ripplecast::consumer_from(folder.deploy));
  const ripplecast::TwitterHosts hosts = ripplecast::TwitterHosts::from(folder.deploy);
  const auto search_ms = [&] {
    return one_request_ms(signer
                              .sign(ripplecast::search_url(hosts, keyword, false), kToken,
                                    ripplecast::kMethodGet, kSecret)
                              .address(),
                          folder.deploy.ca_file);
  };
  const std::string picture = "https://" + folder.deploy.host("twitter_api") + "/lag/" +
                              std::to_string(kLagMs) + "/profile_images/" + keyword + "/avatar.gif";
  const auto search = [&w] { w.search(); };
  double floor_total = 0, run_total = 0;
  try {
    search();
    for (auto _ : state) {
      const double floor_ms = search_ms() + 25 * one_request_ms(picture, folder.deploy.ca_file);
      QElapsedTimer t;
      t.start();
      search();
      const double run_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      state.SetIterationTime(run_ms / 1000.0);
      floor_total += floor_ms;
      run_total += run_ms;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  bench::report_ratio(state, run_total, floor_total);
}
BENCHMARK(BM_SearchHundredLaggedPictures)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_window_benchmarks(argc, argv, "tweets", ripplecast::kBuiltInTitle);
}
