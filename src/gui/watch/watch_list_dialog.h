#pragma once
// The dialog "ウォッチリスト": the watched words, one a line, kept in watch.lst of the program
// folder.
#include <QDialog>
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/text.h"

class QTimer;

namespace Ui {
class WatchListDialog;
}  // namespace Ui

namespace gui {

class Dialogs;

class WatchListDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the file first; throws FileError when it exists but cannot be read (it is then left
  // alone and the dialog is not shown). The first lines are in the box at once, the rest come
  // in while the dialog is open, in steps that keep it answering.
  WatchListDialog(QWidget* parent, std::filesystem::path file, Dialogs& dialogs);
  ~WatchListDialog() override;

  // Every word is in the box.
  bool filled() const { return filled_ >= shown_.size(); }

  // OK writes the words, unless nothing was edited; a line the user did not touch goes back as
  // it came, byte for byte (also bytes code page 932 cannot show). When the write fails the
  // message is shown and the dialog stays open.
  void accept() override;

 private:
  // Appends up to `count` more lines of the words to the box.
  void fill(qsizetype count);
  void fill_all();
  // The lines as they are to be written: the kept bytes of each untouched line.
  std::vector<common::Text> lines() const;

  std::unique_ptr<Ui::WatchListDialog> ui;
  std::filesystem::path file_;
  Dialogs& dialogs_;
  std::vector<common::Text> words_;  // as read, one a line of the shown text
  QString shown_;                    // the words as the box shows them, LF between them
  qsizetype filled_ = 0;             // how much of shown_ is in the box
  int next_word_ = 0;                // the word of the next line to come in
  bool numbered_ = false;            // each line that came in knows its word (block state)
  QTimer* filler_ = nullptr;
};

// Opens the dialog modally; a file that cannot be read is reported with a message instead.
// True when the words were saved.
bool edit_watch_list(QWidget* parent, const std::filesystem::path& folder, Dialogs& dialogs);

}  // namespace gui
