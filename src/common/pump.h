#pragma once
#include <functional>

namespace common {

// One pump step: process pending window messages, then sleep 1 ms. Core loops call it; the
// windows pass the real one (gui/wait_pump.h), tests a no-op or a counter.
using Pump = std::function<void()>;

}  // namespace common
