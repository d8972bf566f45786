#pragma once
// Every wait of the windows: pump steps (pending window messages, then 1 ms sleep) until a
// condition holds, a deadline passes or a stop is requested. The deadline is read on one
// clock, the steady clock unless a test puts its own in place.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "common/pump.h"

namespace gui {

using common::WaitEnd;

class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual time_point now() const = 0;
};

// The clock waits read now.
const WaitClock& wait_clock();
// Puts a clock in place for the life of this object (tests).
class ScopedWaitClock {
 public:
  explicit ScopedWaitClock(const WaitClock& clock);
  ~ScopedWaitClock();
  ScopedWaitClock(const ScopedWaitClock&) = delete;
  ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;

 private:
  const WaitClock* previous_;
};

// When a wait gives up: a moment on the wait clock, or never.
class Deadline {
 public:
  static Deadline never() { return Deadline(); }
  // `span` from now.
  static Deadline in(std::chrono::milliseconds span);
  // Whether the clock is past it.
  bool passed() const;

 private:
  std::optional<WaitClock::time_point> at_;
};

// One pump step: pending events of every kind, then 1 ms sleep.
void pump_step();
// Pending events of every kind, without a pause: what a loop that has work of its own between
// its steps (a feed's walk, the tally's count) needs to keep the window answering.
void pump_events();

// A condition that holds already ends the wait at once. Otherwise pump steps, each followed by
// the checks in this order: the condition, the stop request, the deadline. An empty condition
// never holds.
WaitEnd pump_until(const std::function<bool()>& condition, Deadline deadline,
                   std::stop_token stop = {});

// `wait_pump`: pump steps until ms have passed, at least one.
void wait_pump(uint32_t ms);

// pump_until as the core's common::Wait.
common::Wait pumped_wait();

}  // namespace gui
