#pragma once
// The wait pump: process pending window messages, sleep 1 ms, until ms have passed (at least
// one pass). pump_step() is one such pass, the common::Pump the core loops call.
#include <cstdint>

namespace gui {

void wait_pump(uint32_t ms);
void pump_step();

}  // namespace gui
