#pragma once
// How core loops keep the window alive and how they wait, without Qt: a pump step, and a pumped
// wait that ends on its condition, a time limit or a stop request. The windows pass the real
// ones (gui/wait_pump.h); tests pass counters or plain functions. A stop request
// (std::stop_token) is how a window asks a running loop to end: the loop returns early, no
// exception crosses it.
#include <chrono>
#include <functional>
#include <stop_token>

namespace common {

// One pump step: process pending window messages, then sleep 1 ms.
using Pump = std::function<void()>;

// How a pumped wait ended.
enum class WaitEnd {
  Condition,  // the condition held
  Deadline,   // the time ran out first
  Stopped,    // a stop was requested first
};

// Pumps until condition holds, `limit` has passed or `stop` is requested.
using Wait = std::function<WaitEnd(const std::function<bool()>& condition,
                                   std::chrono::milliseconds limit, std::stop_token stop)>;

}  // namespace common
