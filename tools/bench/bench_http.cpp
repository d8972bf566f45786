// An https request after 5 s of idleness, through HttpClient (the process's network engine)
// against the same request by a bare libcurl program that kept its easy handle, in the same
// run: each side makes a first request, waits 5 s, and the second request is timed. Both go to
// the same stand-in https service with its CA, so both keep their connection and TLS session.
//
// Needs the stand-in services: RH_SERVICES_DIR names a running set; without it the benchmark
// starts its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_services.h"
#include "net/http_client.h"
#include "support/services.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdle = std::chrono::seconds(5);

size_t keep_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The bare program: one easy handle, kept.
double bare_after_idle(const std::string& url, const std::string& ca_file) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("bare request failed");
  std::this_thread::sleep_for(kIdle);
  const auto t0 = Clock::now();
  if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("bare request failed");
  const double s = seconds_since(t0);
  curl_easy_cleanup(curl);
  return s;
}

double client_after_idle(const std::string& url, const std::string& ca_file) {
  net::HttpSettings settings;
  settings.ca_file = ca_file;
  net::HttpClient client(settings);
  client.get(url);
  std::this_thread::sleep_for(kIdle);
  const auto t0 = Clock::now();
  client.get(url);
  return seconds_since(t0);
}

void BM_HttpsAfterIdle(benchmark::State& state) {
  try {
    bench::ensure_services("http");
    const auto& services = testsupport::Services::get();
    const std::string url = services.base("generic_tls") + "/status/200";
    double floor = 0, ours = 0;
    for (auto _ : state) {
      floor += bare_after_idle(url, services.ca_file());
      const double s = client_after_idle(url, services.ca_file());
      ours += s;
      state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["ms"] = ours / n * 1000;
    state.counters["ratio"] = ours / floor;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_HttpsAfterIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::stop_services();
  return 0;
}
