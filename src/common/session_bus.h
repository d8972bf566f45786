#pragma once
// The session bus a program may talk to. The D-Bus libraries under the programs (libdbus under
// Qt D-Bus, GDBus under libsecret, the browser engine's own) start a bus of their own
// ("autolaunch:", dbus-launch on the X display) when DBUS_SESSION_BUS_ADDRESS is unset and no
// user bus runs at $XDG_RUNTIME_DIR/bus; that bus, and the keyring it then starts, outlive the
// program and write into the user's HOME. The programs use the desktop's bus or none.
#include <optional>
#include <string>

namespace common {

// What DBUS_SESSION_BUS_ADDRESS is to become, or nothing when it stays as it is: a value that is
// set (an empty one counts as unset), or a user bus (a socket of this user at runtime_dir/bus),
// which the libraries find themselves; otherwise "disabled:", which every one of them refuses to
// connect to.
std::optional<std::string> session_bus_override(const char* bus_address, const char* runtime_dir,
                                                unsigned uid);

// Applies session_bus_override to this process's environment. Call first thing in main, before
// any thread or library could read the environment.
void keep_to_the_desktops_bus();

}  // namespace common
