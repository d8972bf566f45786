#pragma once
// Set-up of a process that runs the real browser engine against the stand-in services: a
// private HOME whose NSS database trusts (or not) the services' CA, and the engine's flags.
// Call before the QApplication exists.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "gui/browser/browser.h"
#include "gui/wait_pump.h"
#include "support/services.h"

extern char** environ;

namespace testsupport {

class BrowserHome {
 public:
  // trust_ca: whether the NSS database of the new HOME holds the stand-ins' CA.
  explicit BrowserHome(bool trust_ca) {
    char pattern[] = "/tmp/rh-browser-home-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (trust_ca) {
      const char* src = std::getenv("RH_SOURCE_DIR");
      const std::string script = std::string(src ? src : ".") + "/tools/make-nssdb.sh";
      const std::string ca = Services::get().ca_file();
      std::string bash = "bash";
      char* args[] = {bash.data(), const_cast<char*>(script.c_str()), const_cast<char*>(ca.c_str()),
                      nullptr};
      pid_t pid = 0;
      int status = 0;
      if (posix_spawnp(&pid, "bash", nullptr, nullptr, args, environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make-nssdb.sh failed");
    }
    gui::prepare_browser_engine({QStringLiteral("--disable-background-networking")});
  }
  ~BrowserHome() {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  BrowserHome(const BrowserHome&) = delete;
  BrowserHome& operator=(const BrowserHome&) = delete;

 private:
  std::string home_;
};

// Pump steps until cond() holds or ms pass; the last value of cond().
inline bool pump_until(const std::function<bool()>& cond, int ms) {
  return gui::pump_until(cond, gui::Deadline::in(std::chrono::milliseconds(ms))) ==
             gui::WaitEnd::Condition ||
         cond();
}

// The text of a file of /proc; empty when it cannot be read, as when its process has just ended
// (a stream would throw then).
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The engine's processes of one kind ("renderer", "zygote") among this process's descendants.
inline int engine_processes_of_kind(const std::string& kind) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> command;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_proc_file(entry.path() / "stat");
    // pid (name) state ppid ...: the name may hold anything, so the fields are read after it.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 3 > text.size()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    parent[pid] = static_cast<pid_t>(std::strtol(text.c_str() + name_end + 3, nullptr, 10));
    command[pid] = read_proc_file(entry.path() / "cmdline");
  }
  // Chromium's processes rewrite their command line into one string, words and all.
  const std::string type = "--type=" + kind;
  int n = 0;
  for (const auto& [pid, cmd] : command) {
    const auto at = cmd.find(type);
    if (at == std::string::npos) continue;
    const auto after = at + type.size();
    if (after < cmd.size() && cmd[after] != ' ' && cmd[after] != '\0') continue;
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == getpid()) {
        ++n;
        break;
      }
  }
  return n;
}

inline QString web(const std::string& service, const QString& path) {
  return QString::fromStdString(Services::get().base(service)) + path;
}

}  // namespace testsupport
