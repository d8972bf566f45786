// The memory of Heatlist before and after its collection runs, as the user's system counts it:
// the resident memory of the program's process and of every descendant (the browser engine's
// zygotes, renderers and utility processes). The program is one of its own
// (startup_probe_heatlist heatlist-runs, which starts as the program starts and runs a
// collection for each "run" it reads on stdin), against the stand-in services.
//
// BM_MemoryAfterRun reads the tree idle 30 s after the start, then 30 s after each of three runs
// in the same program; "ratio" is the largest reading after a run over the one before the first.
// Each run's time is a counter ("run1_ms" includes the engine's first start, the later ones its
// start anew); the log shows every process of the tree at each reading, with its anonymous,
// file-mapped and shared memory.
//
// Needs a display (tools/test-session.sh) and the stand-ins: RH_SERVICES_DIR names a running
// set, else the benchmark starts its own.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_services.h"
#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "process_tree.h"
#include "support/services.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A Heatlist program folder for the stand-ins, with a folder of its own for the program's lock.
struct Folder {
  QTemporaryDir dir;
  fs::path path;
  fs::path runtime;
  Folder() {
    path = dir.path().toStdString();
    testsupport::Services::get().write_deploy(path, "heatlist");
    const common::DeploySettings deploy = common::load_deploy(path / "deploy.ini");
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "bench";
    p.check_char = common::profile_check_char(p.aff_id);
    common::write_file_atomic(
        path / "init.tbx",
        common::Encode(common::format_profile(p, common::ProfileLayout::Heatlist),
                       deploy.secret_text_key, deploy.secret_text_iv));
    runtime = path / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  }
};

fs::path probe_path() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "startup_probe_heatlist";
}

// A Heatlist program of its own, started as the program starts and driven over its stdin.
class DrivenProgram {
 public:
  explicit DrivenProgram(const Folder& folder) {
    int in[2], out[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
    // A lock of its own, so that a running copy of the program does not take part.
    env.push_back("XDG_RUNTIME_DIR=" + folder.runtime.string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = probe_path().string(), mode = "heatlist-runs", where = folder.path.string();
    char* argv[] = {exe.data(), mode.data(), where.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    started_ = std::chrono::steady_clock::now();
    if (rc != 0) {
      pid_ = 0;
      close(to_);
      close(from_);
      throw std::runtime_error("cannot start " + exe);
    }
  }
  ~DrivenProgram() {
    // "quit", then the end of its input; a program that does not end in 10 s is killed.
    const std::string quit = "quit\n";
    [[maybe_unused]] const ssize_t n = write(to_, quit.data(), quit.size());
    close(to_);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(from_);
  }
  DrivenProgram(const DrivenProgram&) = delete;
  DrivenProgram& operator=(const DrivenProgram&) = delete;

  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

  void send(const std::string& line) {
    const std::string l = line + "\n";
    if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
      throw std::runtime_error("the program does not listen");
  }

  // The value of the next line "key=value" it prints; `tick` runs every 10 ms meanwhile.
  long long await(const std::string& key, int ms, const std::function<void()>& tick = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (std::size_t nl; (nl = text_.find('\n')) != std::string::npos;) {
        const std::string line = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        if (line.rfind(key + "=", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
      }
      if (std::chrono::steady_clock::now() > end)
        throw std::runtime_error("the program did not print " + key);
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[512];
        const ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the program ended before it printed " + key);
        text_.append(buf, static_cast<size_t>(n));
      }
      if (tick) tick();
    }
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string text_;
  std::chrono::steady_clock::time_point started_;
};

double mb(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

// Every process of the tree with its resident, anonymous, file-mapped and shared MB, for the log.
std::string tree_summary(pid_t root) {
  std::string out;
  for (const bench::TreeProcess& p : bench::process_tree(root)) {
    char part[160];
    std::snprintf(part, sizeof part, "%s%s %.1f (anon %.1f, file %.1f, shm %.1f)",
                  out.empty() ? "" : "; ", p.kind.c_str(), mb(p.rss_kb), mb(p.anon_kb),
                  mb(p.file_kb), mb(p.shmem_kb));
    out += part;
  }
  return out;
}

constexpr auto kIdleAfter = std::chrono::seconds(30);
constexpr int kRuns = 3;

void BM_MemoryAfterRun(benchmark::State& state) {
  if (!fs::exists(probe_path())) {
    state.SkipWithError("startup_probe_heatlist not built");
    return;
  }
  for (auto _ : state) {
    try {
      const Folder folder;
      DrivenProgram program(folder);
      program.await("ready", 30000);
      std::this_thread::sleep_until(program.started() + kIdleAfter);
      const double before = mb(bench::tree_rss_kb(program.pid()));
      std::fprintf(stderr, "30 s after the start: %s\n", tree_summary(program.pid()).c_str());
      double worst = 0;
      long peak = 0;
      for (int run = 1; run <= kRuns; ++run) {
        program.send("run");
        const long long ms = program.await(
            "run_ms", 120000, [&] { peak = std::max(peak, bench::tree_rss_kb(program.pid())); });
        const bool done = program.await("run_done", 1000) == 1;
        const auto ended = std::chrono::steady_clock::now();
        if (!done) {
          state.SkipWithError("a run did not complete");
          return;
        }
        std::this_thread::sleep_until(ended + kIdleAfter);
        const double after = mb(bench::tree_rss_kb(program.pid()));
        std::fprintf(stderr, "30 s after run %d: %s\n", run, tree_summary(program.pid()).c_str());
        worst = std::max(worst, after);
        state.counters["run" + std::to_string(run) + "_ms"] = static_cast<double>(ms);
        state.counters["after" + std::to_string(run) + "_mb"] = after;
      }
      state.counters["before_mb"] = before;
      state.counters["run_peak_mb"] = mb(peak);
      state.counters["processes_after"] =
          static_cast<double>(bench::process_tree(program.pid()).size());
      state.counters["ratio"] = worst / before;
      state.SetIterationTime(1);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(BM_MemoryAfterRun)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  try {
    bench::ensure_services("heatlist-memory");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    status = 1;
  else
    benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::stop_services();
  return status;
}
