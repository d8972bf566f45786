#pragma once
// Runs a function when the scope ends, however it ends: what an operation sets for its duration
// (a disabled button, a busy caption) is put back on every way out.
#include <functional>
#include <utility>

namespace common {

class AtExit {
 public:
  explicit AtExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~AtExit() {
    if (fn_) fn_();
  }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> fn_;
};

}  // namespace common
