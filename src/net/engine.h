#pragma once
// The process's one network engine: a libcurl multi handle driven by a thread of its own, so
// that every request of the program, from any thread, shares its connection pool, its DNS cache
// and its decoded CA store. Callers hand in a prepared easy handle and are told when it is done.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace net {

// How a request ended: by itself (libcurl's result says how), by a stop, or by its read
// time-out.
enum class JobEnd { Curl, Stopped, ReadTimeout };

// One request under way: what the engine needs to run it and what it reports back.
struct Job {
  CURL* easy = nullptr;
  long read_timeout_ms = 0;  // no data for this long ends the request; 0 none
  // Called on the engine's thread when the request has ended and its handle is out of the
  // multi handle again; `result` is libcurl's when `end` is JobEnd::Curl.
  std::function<void(CURLcode result, JobEnd end)> done;

  // Set by the engine when the job starts, so that a late stop never ends a later request.
  std::uint64_t id = 0;
  // The engine's bookkeeping, touched on its thread only.
  std::chrono::steady_clock::time_point last_activity{};
  bool connected = false;  // the request was sent on a connection: the read time-out applies
};

class Engine {
 public:
  // The process's engine, made at the first request; it ends with the last client.
  static std::shared_ptr<Engine> process();

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs the job; returns at once. The job must stay alive until its `done` has been called.
  void start(Job& job);
  // Ends the job as stopped if it is still under way; its `done` is called either way (at
  // most once). Returns at once.
  void stop(Job& job);

  // Marks activity for the read time-out; for the easy handle's callbacks (engine thread).
  static void activity(Job& job, bool connected);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
