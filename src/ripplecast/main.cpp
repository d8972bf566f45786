// Ripplecast: one running copy per user, then the main window and its message loop.
#include <QCoreApplication>
#include <filesystem>
#include <memory>

#include "common/deploy.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tfrm_main.h"

int main(int argc, char** argv) {
  // The engine's flags must be set before the application object exists; the engine itself
  // starts only when the token flow first opens a page.
  gui::prepare_browser_engine();
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  gui::KeychainStore secrets(QStringLiteral("Ripplecast"));
  return gui::run_program(argc, argv, gui::kRipplecastIdentity, [&]() -> std::unique_ptr<QWidget> {
    // Data files live beside the executable, wherever the program was started from.
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    ripplecast::MainServices services{dialogs, shell, secrets, folder,
                                      common::load_deploy(folder / "deploy.ini")};
    // The browser window (TfrmSub2) is made by the first token flow.
    auto window = std::make_unique<ripplecast::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;  // destroying it saves what was loaded
    return window;
  });
}
