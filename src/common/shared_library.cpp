#include "common/shared_library.h"

#include <dlfcn.h>

namespace common {

SharedLibrary::SharedLibrary(const char* name) : name_(name) {
  handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    open_error_ = why ? why : name_ + ": cannot be loaded";
    return;
  }
  complete_ = true;
}

void* SharedLibrary::find(const char* symbol) const {
  return handle_ ? ::dlsym(handle_, symbol) : nullptr;
}

std::string SharedLibrary::error() const {
  if (!open_error_.empty()) return open_error_;
  // An older library without one of the functions is not used at all, so nothing half works.
  if (!complete_) return name_ + ": a function this program needs is missing";
  return {};
}

}  // namespace common
