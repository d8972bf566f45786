/*
 * Keeps Qt events flowing while the caller waits. pump_until does the looping, and wait_pump and
 * pumped_wait turn a duration into a Deadline for it. Deadlines are set and tested through one
 * shared clock pointer, so the clock must not change in the middle of a wait.
 */
#include "gui/wait_pump.h"

#include <QCoreApplication>
#include <thread>

namespace gui {

namespace {

class SteadyClock : public WaitClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

const SteadyClock kSteady;
const WaitClock* current_clock = &kSteady;

}  // namespace

const WaitClock& wait_clock() {
  return *current_clock;
}

// Only the address is kept, so the clock must outlive this object, and nested scopes must end in
// reverse order.
ScopedWaitClock::ScopedWaitClock(const WaitClock& clock) : previous_(current_clock) {
  current_clock = &clock;
}

ScopedWaitClock::~ScopedWaitClock() {
  current_clock = previous_;
}

Deadline Deadline::in(std::chrono::milliseconds span) {
  Deadline d;
  d.at_ = wait_clock().now() + span;
  return d;
}

bool Deadline::passed() const {
  return at_ && wait_clock().now() > *at_;
}

void pump_step() {
  pump_events();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void pump_events() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

WaitEnd pump_until(const std::function<bool()>& condition, Deadline deadline,
                   std::stop_token stop) {
  const auto holds = [&] { return condition && condition(); };
  if (holds()) return WaitEnd::Condition;
  for (;;) {
    pump_step();
    if (holds()) return WaitEnd::Condition;
    if (stop.stop_requested()) return WaitEnd::Stopped;
    if (deadline.passed()) return WaitEnd::Deadline;
  }
}

void wait_pump(uint32_t ms) {
  pump_until({}, Deadline::in(std::chrono::milliseconds(ms)));
}

common::Wait pumped_wait() {
  // The limit counts from the call of this function, not from pumped_wait().
  return [](const std::function<bool()>& condition, std::chrono::milliseconds limit,
            std::stop_token stop) { return pump_until(condition, Deadline::in(limit), stop); };
}

}  // namespace gui
