// One start of the bare window with the embedded browser in its layout, for the start-up
// benchmark (see startup_probe.h for what it prints).
//   startup_probe_widget idle    the browser is made and shown but never navigates
//   startup_probe_widget blank   after the reports it opens about:blank and also prints the time
//                                that took (load_ns) and the resident memory then (loaded_rss_kb)
#include <QString>
#include <cstdio>
#include <string>

#include "gui/browser/browser.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "idle" && mode != "blank") {
    std::fprintf(stderr, "usage: startup_probe_widget idle | blank\n");
    return 2;
  }
  gui::prepare_browser_engine();
  gui::Browser* browser = nullptr;
  auto fill = [&browser](QVBoxLayout& layout) {
    browser = new gui::Browser;
    layout.addWidget(browser, 1);
  };
  if (mode == "idle") return probe::bare_window(argc, argv, fill);
  return probe::bare_window(argc, argv, fill, [&browser] {
    const long long t = probe::now_ns();
    QObject::connect(browser, &gui::Browser::download_complete, [t] {
      probe::report("load_ns", probe::now_ns() - t);
      probe::report("loaded_rss_kb", probe::rss_kb());
      QCoreApplication::quit();
    });
    if (!browser->navigate(QStringLiteral("about:blank"))) QCoreApplication::exit(1);
  });
}
