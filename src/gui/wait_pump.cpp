#include "gui/wait_pump.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace gui {

void pump_step() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_pump(uint32_t ms) {
  // A 64-bit steady clock: no wrap, and wall-clock changes do not shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    pump_step();
  } while (std::chrono::steady_clock::now() <= deadline);
}

}  // namespace gui
