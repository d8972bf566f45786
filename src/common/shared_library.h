#pragma once
// A system library opened by name at run time (RTLD_LOCAL, for the process's lifetime), for the
// libraries the programs open only at their first use (libcrypto, libgcrypt).
#include <string>
#include <type_traits>

namespace common {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* name);

  // Sets fn to the library's symbol of that name; a missing one makes complete() false.
  template <typename Fn>
  void bind(Fn& fn, const char* symbol) {
    fn = reinterpret_cast<Fn>(find(symbol));
    if (!fn) complete_ = false;
  }
  // Opened, and every bound symbol found.
  bool complete() const { return complete_; }
  // Why not: the loader's reason, or a missing symbol; empty when complete.
  std::string error() const;

 private:
  void* find(const char* symbol) const;

  std::string name_;
  void* handle_ = nullptr;
  std::string open_error_;
  bool complete_ = false;
};

}  // namespace common
