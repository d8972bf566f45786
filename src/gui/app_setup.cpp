#include "gui/app_setup.h"

#include "common/at_exit.h"

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/single_instance.h"

namespace gui {

QStringList japanese_fallback_families() {
  return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
          QStringLiteral("IPAGothic"),        QStringLiteral("VL PGothic"),
          QStringLiteral("TakaoPGothic"),     QStringLiteral("Droid Sans Fallback"),
          QStringLiteral("Noto Sans CJK SC")};
}

QFont ui_font(int pixel_size) {
  QFont font;
  QStringList families{QString::fromUtf8(kUiFontFamily)};
  families += japanese_fallback_families();
  font.setFamilies(families);
  font.setPixelSize(pixel_size);
  return font;
}

namespace {

// Kept here rather than as Qt's application display name: the X11 backend appends that name
// to every window title ("PIN入力 — <title>"), and each window must carry its own caption.
QString& title_slot() {
  static QString title;
  return title;
}

}  // namespace

bool debug_output_wanted() {
  const QByteArray v = qgetenv("RH_DEBUG");
  return !v.isEmpty() && v != "0";
}

namespace {

QtMessageHandler& previous_handler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

// What Qt says at every start on a display without OpenGL (the programs draw in software) or
// without XDG_RUNTIME_DIR (Qt then takes a folder of its own, the programs lock in /tmp).
constexpr const char* kOrdinaryWarnings[] = {
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    "QXcbIntegration: Cannot create platform OpenGL context",
    "No suitable graphics backend found",
};

void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg) return;
  if (type == QtWarningMsg)
    for (const char* known : kOrdinaryWarnings)
      if (text.startsWith(QLatin1String(known))) return;
  if (previous_handler()) previous_handler()(type, context, text);
}

}  // namespace

void quiet_ordinary_output() {
  if (debug_output_wanted()) return;
  // Rules of QT_LOGGING_RULES still come after these.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  previous_handler() = qInstallMessageHandler(quiet_handler);
}

void setup_application(const QString& title) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Controls that set the forms' family by name still find Japanese glyphs.
  QFont::insertSubstitutions(QString::fromUtf8(kUiFontFamily), japanese_fallback_families());
  QApplication::setFont(ui_font());
  QApplication::setApplicationName(title);
  set_application_title(title);
}

QString application_title() {
  return title_slot();
}

void set_application_title(const QString& title) {
  title_slot() = title;
}

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

void clear_system_title(QWidget* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window->windowTitle().isEmpty()) return;
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_NET_WM_NAME"),
                      intern(c, "UTF8_STRING"), 8, 0, "");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(c);
}

void set_main_title(QWidget* window, const QString& title) {
  window->setWindowTitle(title);
  set_application_title(title);
}

void place_outer(QWidget* window, int outer_width, int outer_height) {
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  if (frame.isValid() && !frame.isEmpty())
    window->resize(outer_width - frame.width(), outer_height - frame.height());
  if (QScreen* screen = window->screen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(outer_width / 2, outer_height / 2));
  }
}

int run_program(int& argc, char** argv, const ProgramIdentity& identity,
                const std::function<std::unique_ptr<QWidget>()>& make_main) {
  // Loading fontconfig's configuration and font list costs about 5 ms of CPU at the first text;
  // the application object mostly waits for the X server, so the loading runs beside it.
  quiet_ordinary_output();
  std::thread fonts([] { FcInit(); });
  QApplication app(argc, argv);
  fonts.join();
  const QString title = QString::fromUtf8(identity.title);
  SingleInstance instance(QString::fromUtf8(identity.marker));
  if (!instance.acquire()) {
    // The running copy could not come forward where this one was started: say where it is.
    if (const auto& where = instance.not_raised()) {
      setup_application(title);
      QtDialogs().message(nullptr,
                          QString::fromUtf8(kAlreadyRunningMessage) + QLatin1Char('\n') + *where,
                          Icon::None, title);
    }
    return 0;
  }
  if (identity.browser_mode)
    common::write_browser_mode(identity.value_name, identity.browser_mode());
  setup_application(title);
  // Qt asks every image plugin before its own PNG reader, loading each (about 3 ms); that
  // happens on a thread while the window is made rather than at its first paint.
  std::thread image_plugins;
  if (identity.images_at_first_paint)
    image_plugins = std::thread([] { QImageReader::supportedImageFormats(); });
  const common::AtExit join_plugins([&image_plugins] {
    if (image_plugins.joinable()) image_plugins.join();
  });
  // The entry point has no window to report through; a failure to build one is shown once.
  std::unique_ptr<QWidget> main_window;
  QtDialogs dialogs;
  std::optional<int> ended;
  const bool made = run_guarded(dialogs, nullptr, [&] {
    try {
      main_window = make_main();
    } catch (const EndProgram& end) {
      ended = end.exit_code;
    }
  });
  if (ended) return *ended;
  if (!made) return 1;
  if (!main_window) return 0;
  instance.set_window(main_window.get());
  main_window->show();
  app.exec();
  return 0;
}

}  // namespace gui
