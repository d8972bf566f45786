// A program copy for the single-instance test: single_instance_helper MARKER TITLE [NEW_TITLE].
// The copy that takes the marker prints "first", shows a window titled TITLE (then NEW_TITLE,
// as a profile would retitle it) and prints "request raised=1|0" for an activation request;
// a second copy prints "second" and ends with 0.
// single_instance_helper --program MARKER TITLE: the entry point as the programs run it, with
// a main-window factory that prints "made" and ends the program without a window.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "gui/app_setup.h"
#include "gui/single_instance.h"

namespace {

int run_as_program(int argc, char** argv) {
  const QByteArray marker = argv[2], title = argv[3];
  gui::ProgramIdentity identity{marker.constData(), title.constData(), "Helper.exe",
                                common::ripplecast_browser_mode};
  return gui::run_program(argc, argv, identity, []() -> std::unique_ptr<QWidget> {
    std::printf("made\n");
    std::fflush(stdout);
    return nullptr;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && QByteArray(argv[1]) == "--program") return run_as_program(argc, argv);
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  gui::SingleInstance instance(args[1]);
  if (!instance.acquire()) {
    if (instance.not_raised())
      std::printf("second not raised: %s\n", instance.not_raised()->toUtf8().constData());
    else
      std::printf("second\n");
    return 0;
  }
  QWidget window;
  window.setWindowTitle(args[2]);
  window.resize(200, 100);
  window.show();
  if (args.size() > 3) window.setWindowTitle(args[3]);
  instance.set_window(&window);
  QObject::connect(&instance, &gui::SingleInstance::activation_requested, &app, [](bool raised) {
    std::printf("request raised=%d\n", raised ? 1 : 0);
    std::fflush(stdout);
  });
  // Never outlives a broken test for long.
  QTimer::singleShot(20000, &app, &QCoreApplication::quit);
  std::printf("first\n");
  std::fflush(stdout);
  return app.exec();
}
