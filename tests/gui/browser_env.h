#pragma once
// Set-up of a process that runs the real browser engine against the stand-in services: a
// private HOME whose NSS database trusts (or not) the services' CA, and the engine's flags.
// Call before the QApplication exists.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

inline QString web(const std::string& service, const QString& path) {
  return QString::fromStdString(Services::get().base(service)) + path;
}

}  // namespace testsupport
