#include "net/engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Politeness towards servers, as feed readers have it.
constexpr long kMaxHostConnections = 4;
constexpr long kMaxTotalConnections = 16;
// The longest single wait of the loop when libcurl has no timer of its own running.
constexpr long kLongestWaitMs = 1000;

}  // namespace

struct Engine::Impl {
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards the three below
  std::vector<Job*> incoming;
  std::vector<std::pair<Job*, std::uint64_t>> stopping;
  bool quit = false;
  std::uint64_t next_id = 0;

  // The engine thread's own: jobs in the multi handle, by job, with the id they started with.
  std::unordered_map<Job*, std::uint64_t> running;

  void finish(Job* job, CURLcode result, JobEnd end = JobEnd::Curl) {
    running.erase(job);
    curl_multi_remove_handle(multi, job->easy);
    // The job may be gone or reused as soon as it has been told.
    job->done(result, end);
  }

  void take_work(bool& quitting) {
    std::vector<Job*> add;
    std::vector<std::pair<Job*, std::uint64_t>> cut;
    {
      const std::lock_guard lock(mutex);
      add.swap(incoming);
      cut.swap(stopping);
      quitting = quit;
    }
    const auto now = Clock::now();
    for (Job* job : add) {
      job->last_activity = now;
      job->connected = false;
      curl_easy_setopt(job->easy, CURLOPT_PRIVATE, job);
      if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
        job->done(CURLE_FAILED_INIT, JobEnd::Curl);
        continue;
      }
      running.emplace(job, job->id);
    }
    for (const auto& [job, id] : cut) {
      const auto it = running.find(job);
      if (it != running.end() && it->second == id) finish(job, CURLE_OK, JobEnd::Stopped);
    }
    if (quitting) {
      std::vector<Job*> left;
      for (const auto& entry : running) left.push_back(entry.first);
      for (Job* job : left) finish(job, CURLE_OK, JobEnd::Stopped);
    }
  }

  void take_results() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* job = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &job);
      const CURLcode result = msg->data.result;
      if (job && running.count(static_cast<Job*>(job))) finish(static_cast<Job*>(job), result);
    }
  }

  // Ends what has been silent for its read time-out; returns how long the loop may wait before
  // the next one is due.
  long check_read_timeouts() {
    const auto now = Clock::now();
    long wait_ms = kLongestWaitMs;
    std::vector<Job*> expired;
    for (const auto& entry : running) {
      Job* job = entry.first;
      if (!job->connected || job->read_timeout_ms <= 0) continue;
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - job->last_activity).count();
      if (idle >= job->read_timeout_ms)
        expired.push_back(job);
      else
        wait_ms = std::min<long>(wait_ms, static_cast<long>(job->read_timeout_ms - idle));
    }
    for (Job* job : expired) finish(job, CURLE_OK, JobEnd::ReadTimeout);
    return wait_ms;
  }

  void loop() {
    for (;;) {
      bool quitting = false;
      take_work(quitting);
      if (quitting) return;
      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      take_results();
      long wait_ms = check_read_timeouts();
      long curl_ms = -1;
      curl_multi_timeout(multi, &curl_ms);
      if (curl_ms >= 0) wait_ms = std::min(wait_ms, curl_ms);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(wait_ms, 0)), nullptr);
    }
  }
};

std::shared_ptr<Engine> Engine::process() {
  // Made at the first request, kept for the process's life; each client holds it too, so a
  // client that outlives this one still has its engine.
  static const std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  return engine;
}

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK)
    throw std::runtime_error(std::string("libcurl: ") + curl_easy_strerror(init));
  impl_->multi = curl_multi_init();
  if (!impl_->multi) throw std::runtime_error("libcurl: cannot create the multi handle");
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxTotalConnections);
  impl_->thread = std::thread([this] { impl_->loop(); });
}

Engine::~Engine() {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->quit = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

void Engine::start(Job& job) {
  {
    const std::lock_guard lock(impl_->mutex);
    job.id = ++impl_->next_id;
    impl_->incoming.push_back(&job);
  }
  curl_multi_wakeup(impl_->multi);
}

void Engine::stop(Job& job) {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->stopping.emplace_back(&job, job.id);
  }
  curl_multi_wakeup(impl_->multi);
}

void Engine::activity(Job& job, bool connected) {
  job.last_activity = Clock::now();
  if (connected) job.connected = true;
}

}  // namespace net
