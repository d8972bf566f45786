// Ripplecast: one running copy per user, then the main window and its message loop.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <filesystem>
#include <iostream>
#include <memory>

#include "common/command_line.h"
#include "common/deploy.h"
#include "common/program_folder.h"
#include "common/session_bus.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tfrm_main.h"

int main(int argc, char** argv) {
  // Answered before anything of the window system or the running copy is touched.
  if (auto code = common::answer_command_line(argc, argv, common::kRipplecastHelp, std::cout))
    return *code;
  // The desktop's session bus or none: never one launched for this program, which would outlive
  // it (and start a keyring prompting in the user's HOME).
  common::keep_to_the_desktops_bus();
  // The engine's flags must be set before the application object exists; the engine itself
  // starts only when the token flow first opens a page.
  gui::prepare_browser_engine();
#ifdef RH_DESKTOP_ID
  // Lets the desktop match the windows with the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(RH_DESKTOP_ID));
#endif
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  gui::KeychainStore secrets(QStringLiteral("Ripplecast"));
  return gui::run_program(argc, argv, gui::kRipplecastIdentity, [&]() -> std::unique_ptr<QWidget> {
    // Beside the executable for a portable copy, the user's own folder for an installed one.
    const common::ProgramFolder place = common::program_folder(
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), "ripplecast");
    gui::refuse_without_distribution(place, dialogs);
    ripplecast::MainServices services{dialogs, shell, secrets, place.folder,
                                      common::load_deploy(place.deploy_file)};
    services.profile_file = place.profile_file;
    gui::set_browser_ca_file(QFile::decodeName(services.deploy.ca_file.c_str()));
    // The browser window (TfrmSub2) is made by the first token flow.
    auto window = std::make_unique<ripplecast::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;  // destroying it saves what was loaded
    return window;
  });
}
