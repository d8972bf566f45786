#pragma once
// Application set-up shared by both programs: look, UI font and the application title, plus the
// entry-point sequence (single instance, browser mode, windows, message loop).
#include <QFont>
#include <QString>
#include <functional>
#include <memory>

#include "common/browser_mode.h"

class QApplication;
class QWidget;

namespace gui {

// Built-in names of a program.
struct ProgramIdentity {
  const char* marker;      // instance marker, e.g. "EX_Ripplecast"
  const char* title;       // application title (UTF-8), also the main window's built-in caption
  const char* value_name;  // browser-mode value name, e.g. "Ripplecast.exe"
  common::BrowserMode (*browser_mode)();
  // The first paint loads a picture by its file name (Fusion's group-box frame), for which Qt
  // first loads every installed image plugin: they are loaded beside the window's creation.
  bool images_at_first_paint = false;
};

inline constexpr ProgramIdentity kRipplecastIdentity{"EX_Ripplecast", "ミルテオ　リプルキャスト",
                                                     "Ripplecast.exe",
                                                     common::ripplecast_browser_mode, true};
inline constexpr ProgramIdentity kHeatlistIdentity{"EX_Heatlist", "ヒートリスト「フレアボード」",
                                                   "Heatlist.exe",
                                                   common::heatlist_installed_browser_mode};

// The windows' font family as the forms name it.
inline constexpr const char* kUiFontFamily = "ＭＳ Ｐゴシック";
inline constexpr int kUiFontPixels = 12;

// Families with Japanese glyphs that stand in for the UI font, best first.
QStringList japanese_fallback_families();
// The UI font at a pixel size (12 for the windows, 13 for the big lists), with the fallbacks.
QFont ui_font(int pixel_size = kUiFontPixels);
// Fusion style, the UI font (also as a substitution, so controls that name the family find
// glyphs), application name and application title = title. Qt's application display name is
// left unset, so that no window title gets it appended. Needs the QApplication.
void setup_application(const QString& title);
// The application title: the caption of message boxes that name none.
QString application_title();
void set_application_title(const QString& title);
// A window that shows no title text: Qt's X11 backend puts the application name in place of an
// empty title, so the X server's title is made empty as well. Call once the window is shown.
void clear_system_title(QWidget* window);
// A main window's caption and the application title become `title` together.
void set_main_title(QWidget* window, const QString& title);
// Gives a window its outer size (the frame, if any, comes off the client area) and centres it
// on its screen; for the first show.
void place_outer(QWidget* window, int outer_width, int outer_height);

// Whether the session asked for debugging output (RH_DEBUG set to anything but "" or "0"):
// then Qt's and the browser engine's messages of an ordinary start are printed as they come.
bool debug_output_wanted();
// Keeps an ordinary start quiet on the terminal: debug lines (the pages' console), the engine's
// report of its graphics set-up and the warnings Qt gives at every start under a display without
// OpenGL or a runtime folder are dropped; everything else is printed as before. Nothing is
// dropped when debug_output_wanted(). Call before the QApplication is made.
void quiet_ordinary_output();

// Thrown by make_main to end the program without a window and without a message loop, once the
// user has been told why: run_program returns exit_code.
struct EndProgram {
  int exit_code;
};

// The entry point: creates the QApplication, takes the single-instance marker (a second copy
// asks the running one to come forward and returns 0), applies the browser mode, sets up the
// application and calls make_main. make_main creates the windows and returns the main window,
// or nullptr when the program is to end without a message loop (the window has done its
// closing work by then), or throws EndProgram. The main window is shown, raised on activation
// requests, and the loop runs until it closes. Returns the exit code.
int run_program(int& argc, char** argv, const ProgramIdentity& identity,
                const std::function<std::unique_ptr<QWidget>()>& make_main);

}  // namespace gui
