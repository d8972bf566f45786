// Heatlist: one running copy per user, then the main window and its message loop.
#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <memory>

#include "common/deploy.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/shell.h"
#include "heatlist/tfrm_main.h"

int main(int argc, char** argv) {
  // The engine reads its flags when it starts, so they are set before anything of Qt exists.
  gui::prepare_browser_engine();
  gui::QtDialogs dialogs;
  gui::QtShell shell;
  return gui::run_program(argc, argv, gui::kHeatlistIdentity, [&]() -> std::unique_ptr<QWidget> {
    // Data files live beside the executable, wherever the program was started from.
    const std::filesystem::path folder =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    heatlist::MainServices services{dialogs, shell, folder,
                                    common::load_deploy(folder / "deploy.ini")};
    auto window = std::make_unique<heatlist::TfrmMain>(std::move(services));
    if (window->quit_requested()) return nullptr;  // destroying it saves what was loaded
    return window;
  });
}
