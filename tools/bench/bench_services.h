#pragma once
// Benchmarks that talk to the stand-in services start their own set unless RH_SERVICES_DIR names
// a running one. Needs RH_SOURCE_DIR defined as the source folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace bench {

inline std::string& services_started_here() {
  static std::string dir;
  return dir;
}

inline void ensure_services(const char* name) {
  if (std::getenv("RH_SERVICES_DIR")) return;
  std::string tmpl = std::string("/tmp/rh-bench-") + name + "-svc-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  services_started_here() = tmpl;
  const std::string cmd =
      "python3 '" RH_SOURCE_DIR "/tests/services/control.py' start '" + tmpl + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("stand-in services did not start");
  setenv("RH_SERVICES_DIR", tmpl.c_str(), 1);
  setenv("RH_SOURCE_DIR", RH_SOURCE_DIR, 0);
}

inline void stop_services() {
  const std::string& dir = services_started_here();
  if (dir.empty()) return;
  const std::string cmd =
      "python3 '" RH_SOURCE_DIR "/tests/services/control.py' stop '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "stand-in services not stopped\n");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace bench
