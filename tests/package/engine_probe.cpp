// Loads the browser engine the way the programs do (no RH_BROWSER_ENGINE), opens a page of its
// own and prints the path of the module it mapped. Exit code 0 when the page loaded.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "gui/browser/browser.h"
#include "gui/wait_pump.h"

int main(int argc, char** argv) {
  gui::prepare_browser_engine({QStringLiteral("--disable-background-networking")});
  QApplication app(argc, argv);
  gui::Browser browser;
  bool loaded = false, ended = false;
  QObject::connect(&browser, &gui::Browser::navigate_complete, [&] { loaded = true; });
  QObject::connect(&browser, &gui::Browser::download_complete, [&] { ended = true; });
  if (!browser.navigate(QStringLiteral("data:text/html,%3Cp%3Eprobe%3C/p%3E"))) return 2;
  QElapsedTimer t;
  t.start();
  while (!ended && t.elapsed() < 60000) gui::pump_step();
  std::ifstream maps("/proc/self/maps");
  std::string line, module;
  while (std::getline(maps, line))
    if (auto at = line.find('/');
        at != std::string::npos && line.find("librh_browser_engine.so") != std::string::npos)
      module = line.substr(at);
  std::printf("%s\n", module.c_str());
  return loaded && !module.empty() ? 0 : 1;
}
