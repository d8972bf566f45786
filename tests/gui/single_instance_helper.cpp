// A program copy for the single-instance test: single_instance_helper MARKER TITLE [NEW_TITLE].
// The copy that takes the marker prints "first", shows a window titled TITLE (then NEW_TITLE,
// as a profile would retitle it) and prints "request raised=1|0" for an activation request;
// a second copy prints "second" and ends with 0.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "gui/single_instance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  gui::SingleInstance instance(args[1], args[2]);
  if (!instance.acquire()) {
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
