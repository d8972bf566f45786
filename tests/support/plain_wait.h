#pragma once
// A common::Wait for core tests without a window: polls the condition every millisecond.
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "common/pump.h"

namespace testsupport {

inline common::Wait plain_wait() {
  return [](const std::function<bool()>& condition, std::chrono::milliseconds limit,
            std::stop_token stop) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (condition()) return common::WaitEnd::Condition;
      if (stop.stop_requested()) return common::WaitEnd::Stopped;
      if (std::chrono::steady_clock::now() > end) return common::WaitEnd::Deadline;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
}

}  // namespace testsupport
