#pragma once
// The dialog "ウォッチリスト": the watched words, one a line, kept in watch.lst of the program
// folder.
#include <QDialog>
#include <filesystem>
#include <memory>

namespace Ui {
class WatchListDialog;
}  // namespace Ui

namespace gui {

class Dialogs;

class WatchListDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the file first; throws FileError when it exists but cannot be read (it is then left
  // alone and the dialog is not shown).
  WatchListDialog(QWidget* parent, std::filesystem::path file, Dialogs& dialogs);
  ~WatchListDialog() override;

  // OK writes the words; when that fails the message is shown and the dialog stays open.
  void accept() override;

 private:
  std::unique_ptr<Ui::WatchListDialog> ui;
  std::filesystem::path file_;
  Dialogs& dialogs_;
};

// Opens the dialog modally; a file that cannot be read is reported with a message instead.
// True when the words were saved.
bool edit_watch_list(QWidget* parent, const std::filesystem::path& folder, Dialogs& dialogs);

}  // namespace gui
