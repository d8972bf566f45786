// Which session bus a program may use: the one the environment names, the user bus of the
// runtime folder, or none ("disabled:"), so no D-Bus library launches one of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/session_bus.h"

namespace fs = std::filesystem;

namespace {

struct RuntimeFolder {
  RuntimeFolder() {
    char pattern[] = "/tmp/rh-session-bus-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~RuntimeFolder() {
    if (socket_fd >= 0) ::close(socket_fd);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  void bind_bus() {
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = (path / "bus").string();
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  fs::path path;
  int socket_fd = -1;
};

}  // namespace

TEST(SessionBus, TheDesktopsBusOrNone) {
  enum class Bus { None, Socket, File };
  struct Case {
    const char* name;
    const char* address;  // DBUS_SESSION_BUS_ADDRESS, nullptr: unset
    bool runtime;         // XDG_RUNTIME_DIR set (to the temporary folder)
    Bus bus;              // what stands at $XDG_RUNTIME_DIR/bus
    unsigned uid_delta;   // 0: the socket is ours
    const char* wanted;   // nullptr: left as it is
  };
  const Case cases[] = {
      {"an address set stays", "unix:path=/run/user/1000/bus", true, Bus::None, 0, nullptr},
      {"an address set stays, whatever it names", "autolaunch:", false, Bus::None, 0, nullptr},
      {"the user bus is found by the libraries", nullptr, true, Bus::Socket, 0, nullptr},
      {"an empty address counts as unset", "", true, Bus::Socket, 0, nullptr},
      {"an empty address without a user bus", "", true, Bus::None, 0, "disabled:"},
      {"no runtime folder: no bus", nullptr, false, Bus::None, 0, "disabled:"},
      {"a runtime folder without a bus", nullptr, true, Bus::None, 0, "disabled:"},
      {"a file in place of the socket", nullptr, true, Bus::File, 0, "disabled:"},
      {"another user's socket", nullptr, true, Bus::Socket, 1, "disabled:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFolder runtime;
    if (c.bus == Bus::Socket) runtime.bind_bus();
    if (c.bus == Bus::File) std::ofstream(runtime.path / "bus") << "x";
    const std::string dir = runtime.path.string();
    const auto got = common::session_bus_override(c.address, c.runtime ? dir.c_str() : nullptr,
                                                  ::getuid() + c.uid_delta);
    if (c.wanted)
      EXPECT_EQ(got.value_or("(unchanged)"), c.wanted);
    else
      EXPECT_FALSE(got.has_value()) << *got;
  }
}
