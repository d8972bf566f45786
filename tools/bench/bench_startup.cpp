// Start-up of Ripplecast and of a window holding the embedded browser (process start to the
// window's first paint, and resident memory then) against a bare Qt window of the same size,
// started in the same run. Each iteration starts fresh processes of the probes. In the first
// cases the warm-up requests go to a closed local port, so network waits are not measured.
//
// The live cases (BM_StartupRipplecastLive, BM_StartupHeatlistLive) start each program against
// the stand-in services (Ripplecast's two creation warm-ups to the https login page, Heatlist's
// advertisement picture, the start-up tick's ping and update check); their floor is a bare Qt
// Widgets window (a program of its own, linking nothing else) showing one line of Japanese text
// in the programs' font. The memory cases (BM_MemoryRipplecastLive, BM_MemoryHeatlistLive) read
// the resident memory of the program's whole process tree (the process and every descendant)
// from outside: its peak over the first 5 s and its value at 30 s, idle; their floor is the same
// bare window after one https request by libcurl with a kept handle (startup_probe_bare_https),
// measured the same way. They need the stand-ins: RH_SERVICES_DIR names a running set, else the
// benchmark starts its own.
//
// Run under a display (tools/test-session.sh) or with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_services.h"
#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "process_tree.h"
#include "support/services.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kKey[] = "BenchKey1234";
const std::string kIv("\x11\x22\x33\x44\x55\x66\x77\x88", 8);

std::string probe_path(const char* name = "startup_probe") {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// A program folder whose outside hosts are a closed local port.
const fs::path& program_folder() {
  static const fs::path folder = [] {
    char tmpl[] = "/tmp/rh-bench-startup-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    fs::path f(tmpl);
    // Removed again when the benchmark ends.
    static const struct Remover {
      fs::path path;
      ~Remover() {
        std::error_code ec;
        fs::remove_all(path, ec);
      }
    } remover{f};
    const std::string closed = "127.0.0.1:1";
    std::string ini = "[cipher]\r\nsecret_text_key=" + std::string(kKey) +
                      "\r\nsecret_text_iv=1122334455667788\r\n[maker]\r\nmaker_base_url=http://" +
                      closed + "\r\n[hosts]\r\nlogin=" + closed + "\r\n";
    common::write_file_atomic(f / "deploy.ini", ini);
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "bench";
    p.dist_account = "bench_account";
    p.check_char = common::profile_check_char(p.dist_account);
    p.profile_title = common::utf8_to_cp932("ベンチマーク");
    common::write_file_atomic(
        f / "init.tbx",
        common::Encode(common::format_profile(p, common::ProfileLayout::Ripplecast), kKey, kIv));
    std::string list;
    for (int i = 0; i < 300; ++i)
      list += "\"" + common::utf8_to_cp932("キーワード") + std::to_string(i) + "\",\"" +
              std::to_string(300 - i) + "\"\r\n";
    common::write_file_atomic(f / "kwd.lst", list);
    fs::create_directory(f / "runtime");
    fs::permissions(f / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return f;
  }();
  return folder;
}

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Start {
  double seconds = 0;      // process start to first paint
  double cpu_seconds = 0;  // the main thread's CPU time by then
  double rss_mb = 0;
  double load_seconds = 0;  // the probe's first page, when it opens one
  double loaded_rss_mb = 0;
};

// How long after the first paint the live cases read the resident memory.
constexpr int kLiveSettleMs = 3000;

// A program folder against the stand-in services: deploy.ini, init.tbx and, for Ripplecast,
// a keyword list.
std::map<std::string, fs::path>& live_folders() {
  static std::map<std::string, fs::path> folders;
  return folders;
}

const fs::path& live_folder(const std::string& program) {
  auto& folders = live_folders();
  if (auto it = folders.find(program); it != folders.end()) return it->second;
  bench::ensure_services("startup");
  char tmpl[] = "/tmp/rh-bench-startup-live-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  fs::path f(tmpl);
  const auto& services = testsupport::Services::get();
  services.write_deploy(f, program);
  const common::DeploySettings deploy = common::load_deploy(f / "deploy.ini");
  common::Profile p;
  p.aff_type = 1;
  p.aff_id = "bench";
  if (program == "ripplecast") {
    p.dist_account = "bench_account";
    p.check_char = common::profile_check_char(p.dist_account);
  } else {
    p.check_char = common::profile_check_char(p.aff_id);
    p.ad_img_url = services.base("ad") + "/ad/demo.png";
    p.ad_link_url = "http://ad.example.jp/landing";
  }
  p.profile_title = common::utf8_to_cp932("ベンチマーク");
  const auto layout =
      program == "ripplecast" ? common::ProfileLayout::Ripplecast : common::ProfileLayout::Heatlist;
  common::write_file_atomic(
      f / "init.tbx", common::Encode(common::format_profile(p, layout), deploy.secret_text_key,
                                     deploy.secret_text_iv));
  if (program == "ripplecast") {
    std::string list;
    for (int i = 0; i < 300; ++i)
      list += "\"" + common::utf8_to_cp932("キーワード") + std::to_string(i) + "\",\"" +
              std::to_string(300 - i) + "\"\r\n";
    common::write_file_atomic(f / "kwd.lst", list);
  }
  fs::create_directory(f / "runtime");
  fs::permissions(f / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  return folders.emplace(program, f).first->second;
}

void remove_live_folders() {
  std::error_code ec;
  for (const auto& [program, folder] : live_folders()) fs::remove_all(folder, ec);
}

// A probe started with the benchmark's environment (its own lock folder, RH_BENCH_T0 read just
// before the start, the settle time when given, `extra_env`), its standard output in `out`.
struct Spawned {
  pid_t pid = 0;
  int out = -1;
  std::chrono::steady_clock::time_point started;
};

Spawned spawn_probe(const std::vector<std::string>& args, const char* probe, int settle_ms,
                    const std::vector<std::string>& extra_env = {}, bool wrap = true) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("RH_BENCH_T0=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        v.rfind("RH_BENCH_SETTLE_MS=", 0) == 0)
      continue;
    env_store.push_back(v);
  }
  if (settle_ms > 0) env_store.push_back("RH_BENCH_SETTLE_MS=" + std::to_string(settle_ms));
  // A lock of the probe's own, so a running copy of the program does not take part.
  env_store.push_back("XDG_RUNTIME_DIR=" + (program_folder() / "runtime").string());
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    env_store.push_back("QT_QPA_PLATFORM=offscreen");
  for (const std::string& v : extra_env) env_store.push_back(v);
  env_store.push_back("RH_BENCH_T0=" + std::to_string(now_ns()));
  std::vector<char*> envp;
  for (auto& v : env_store) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = args;
  argv_store.insert(argv_store.begin(), probe_path(probe));
  // RH_BENCH_WRAP="strace -f -tt -o /tmp/trace" runs each probe under a tool, for profiling.
  if (const char* tool = std::getenv("RH_BENCH_WRAP"); wrap && tool && *tool) {
    std::vector<std::string> words;
    std::istringstream in(tool);
    for (std::string w; in >> w;) words.push_back(w);
    argv_store.insert(argv_store.begin(), words.begin(), words.end());
  }
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  Spawned child;
  child.started = std::chrono::steady_clock::now();
  const int rc = posix_spawnp(&child.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv_store[0]);
  }
  child.out = out[0];
  return child;
}

// Everything the probe writes until it ends; then it is reaped.
std::string read_to_end(Spawned& child) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(child.out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return text;
}

Start run_probe(const std::vector<std::string>& args, const char* probe = "startup_probe",
                int settle_ms = 0) {
  Spawned child = spawn_probe(args, probe, settle_ms);
  const std::string text = read_to_end(child);
  Start s;
  const auto paint = text.find("paint_ns=");
  const auto rss = text.find("rss_kb=");
  if (paint == std::string::npos || rss == std::string::npos)
    throw std::runtime_error("probe reported nothing: " + text);
  s.seconds = std::atof(text.c_str() + paint + 9) / 1e9;
  if (const auto cpu = text.find("paint_cpu_ns="); cpu != std::string::npos)
    s.cpu_seconds = std::atof(text.c_str() + cpu + 13) / 1e9;
  s.rss_mb = std::atof(text.c_str() + rss + 7) / 1024.0;
  const auto load = text.find("load_ns=");
  const auto loaded_rss = text.find("loaded_rss_kb=");
  if (load != std::string::npos) s.load_seconds = std::atof(text.c_str() + load + 8) / 1e9;
  if (loaded_rss != std::string::npos)
    s.loaded_rss_mb = std::atof(text.c_str() + loaded_rss + 14) / 1024.0;
  return s;
}

struct Memory {
  double peak_mb = 0;  // over the first 5 s after the start
  double idle_mb = 0;  // 30 s after the start
};

constexpr auto kPeakWindow = std::chrono::seconds(5);
constexpr auto kIdleAt = std::chrono::seconds(30);

// Starts a probe that stays 31 s after its first paint and reads its process tree's memory
// from outside as it goes.
Memory run_memory_probe(const std::vector<std::string>& args, const char* probe,
                        const std::vector<std::string>& extra_env = {}) {
  Spawned child = spawn_probe(args, probe, 31000, extra_env, false);
  const pid_t pid = child.pid;
  const auto t0 = child.started;
  std::string text;
  std::thread reader([&] { text = read_to_end(child); });
  Memory m;
  long peak = 0;
  while (std::chrono::steady_clock::now() - t0 < kPeakWindow) {
    peak = std::max(peak, bench::tree_rss_kb(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_until(t0 + kIdleAt);
  m.idle_mb = static_cast<double>(bench::tree_rss_kb(pid)) / 1024.0;
  m.peak_mb = static_cast<double>(peak) / 1024.0;
  reader.join();
  if (text.find("paint_ns=") == std::string::npos)
    throw std::runtime_error("probe reported nothing: " + text);
  return m;
}

void BM_StartupMinimalWindow(benchmark::State& state) {
  double rss = 0;
  for (auto _ : state) {
    const Start s = run_probe({"minimal"});
    state.SetIterationTime(s.seconds);
    rss += s.rss_mb;
  }
  state.counters["rss_mb"] = rss / static_cast<double>(state.iterations());
}

// Each iteration also starts the bare window, so the ratios compare runs made side by side.
// The floor is startup_probe's "minimal" window unless `floor` names another probe.
void side_by_side(benchmark::State& state, const std::vector<std::string>& args, const char* probe,
                  const char* floor = nullptr, int settle_ms = 0) {
  for (const char* p : {probe, floor}) {
    if (p && !fs::exists(probe_path(p))) {
      state.SkipWithError((std::string(p) + " not built").c_str());
      return;
    }
  }
  double base_s = 0, base_rss = 0, s_sum = 0, rss = 0, load_s = 0, loaded_rss = 0, cpu = 0,
         base_cpu = 0;
  for (auto _ : state) {
    const Start b = floor ? run_probe({}, floor, settle_ms) : run_probe({"minimal"});
    const Start s = run_probe(args, probe, settle_ms);
    state.SetIterationTime(s.seconds);
    base_s += b.seconds;
    base_cpu += b.cpu_seconds;
    cpu += s.cpu_seconds;
    base_rss += b.rss_mb;
    s_sum += s.seconds;
    rss += s.rss_mb;
    load_s += s.load_seconds;
    loaded_rss += s.loaded_rss_mb;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = base_s / n * 1000;
  state.counters["ms"] = s_sum / n * 1000;
  state.counters["time_ratio"] = s_sum / base_s;
  // Less noisy than the wall clock, and blind to what runs beside the main thread.
  state.counters["cpu_ms"] = cpu / n * 1000;
  state.counters["baseline_cpu_ms"] = base_cpu / n * 1000;
  state.counters["baseline_rss_mb"] = base_rss / n;
  state.counters["rss_mb"] = rss / n;
  state.counters["rss_ratio"] = rss / base_rss;
  if (load_s > 0) {
    state.counters["first_page_ms"] = load_s / n * 1000;
    state.counters["first_page_rss_mb"] = loaded_rss / n;
  }
}

void BM_StartupRipplecast(benchmark::State& state) {
  side_by_side(state, {"ripplecast", program_folder().string()}, "startup_probe");
}

// Ripplecast with the browser window linked in (never made): what linking TfrmSub2 into the
// program directly costs at every start. Qt WebEngine is not part of it: the engine module is
// loaded at the first navigation only.
void BM_StartupRipplecastBrowserLinked(benchmark::State& state) {
  side_by_side(state, {"ripplecast", program_folder().string()}, "startup_probe_browser");
}

// The bare window with the embedded browser in it, never navigating.
void BM_StartupBrowserWidgetIdle(benchmark::State& state) {
  side_by_side(state, {"idle"}, "startup_probe_widget");
}

// The same, then its first page (about:blank): where the engine's cost went.
void BM_StartupBrowserWidgetFirstPage(benchmark::State& state) {
  side_by_side(state, {"blank"}, "startup_probe_widget");
}

// Ripplecast's entry sequence against the stand-ins, with its two creation warm-ups to the
// https login page; memory 3 s after the first paint.
void BM_StartupRipplecastLive(benchmark::State& state) {
  try {
    side_by_side(state, {"ripplecast", live_folder("ripplecast").string()}, "startup_probe",
                 "startup_probe_bare", kLiveSettleMs);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// Heatlist's entry sequence against the stand-ins, its advertisement picture included.
void BM_StartupHeatlistLive(benchmark::State& state) {
  try {
    side_by_side(state, {"heatlist", live_folder("heatlist").string()}, "startup_probe_heatlist",
                 "startup_probe_bare", kLiveSettleMs);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The memory of the program's processes against the bare window after one https request.
void memory_side_by_side(benchmark::State& state, const std::vector<std::string>& args,
                         const char* probe) {
  for (const char* p : {probe, "startup_probe_bare_https"}) {
    if (!fs::exists(probe_path(p))) {
      state.SkipWithError((std::string(p) + " not built").c_str());
      return;
    }
  }
  const auto& services = testsupport::Services::get();
  const std::vector<std::string> https_env = {
      "RH_BENCH_HTTPS_URL=" + services.base("generic_tls") + "/status/200",
      "RH_BENCH_CA_FILE=" + services.ca_file()};
  double base_peak = 0, base_idle = 0, peak = 0, idle = 0;
  for (auto _ : state) {
    const Memory b = run_memory_probe({}, "startup_probe_bare_https", https_env);
    const Memory m = run_memory_probe(args, probe);
    base_peak += b.peak_mb;
    base_idle += b.idle_mb;
    peak += m.peak_mb;
    idle += m.idle_mb;
    state.SetIterationTime(1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["baseline_peak_mb"] = base_peak / n;
  state.counters["baseline_idle_mb"] = base_idle / n;
  state.counters["peak_mb"] = peak / n;
  state.counters["idle_mb"] = idle / n;
  state.counters["peak_ratio"] = peak / base_peak;
  state.counters["idle_ratio"] = idle / base_idle;
}

void BM_MemoryRipplecastLive(benchmark::State& state) {
  try {
    const fs::path& folder = live_folder("ripplecast");
    memory_side_by_side(state, {"ripplecast", folder.string()}, "startup_probe");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_MemoryHeatlistLive(benchmark::State& state) {
  try {
    const fs::path& folder = live_folder("heatlist");
    memory_side_by_side(state, {"heatlist", folder.string()}, "startup_probe_heatlist");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_StartupMinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupRipplecast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupRipplecastBrowserLinked)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StartupBrowserWidgetIdle)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_StartupBrowserWidgetFirstPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_StartupRipplecastLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartupHeatlistLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MemoryRipplecastLive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_MemoryHeatlistLive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_live_folders();
  bench::stop_services();
  return 0;
}
