#include "common/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace common {

std::optional<std::string> session_bus_override(const char* bus_address, const char* runtime_dir,
                                                unsigned uid) {
  if (bus_address && *bus_address) return std::nullopt;
  if (runtime_dir && *runtime_dir == '/') {
    struct stat st {};
    const std::string bus = std::string(runtime_dir) + "/bus";
    if (::lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == uid)
      return std::nullopt;
  }
  return std::string("disabled:");
}

void keep_to_the_desktops_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const auto value = session_bus_override(address, std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  if (value)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", value->c_str(), 1);
  else if (address && !*address)
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // empty: the libraries look for the user bus
}

}  // namespace common
