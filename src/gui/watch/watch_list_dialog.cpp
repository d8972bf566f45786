/*
 * Edits the watched words as plain text, loaded in the constructor and written back in accept().
 * edit_watch_list creates and destroys the dialog and turns a failed load into a message, while
 * accept() handles a failed save itself.
 */
#include "gui/watch/watch_list_dialog.h"

#include <QPushButton>

#include "common/files.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "ui_watch_list_dialog.h"
#include "watch/watch_list.h"

namespace gui {

WatchListDialog::WatchListDialog(QWidget* parent, std::filesystem::path file, Dialogs& dialogs)
    : QDialog(parent),
      ui(std::make_unique<Ui::WatchListDialog>()),
      file_(std::move(file)),
      dialogs_(dialogs) {
  // Read before the form is set up: a FileError leaves the constructor here, with no half-filled
  // dialog to show.
  const std::vector<common::Text> words = watch::load_watch_list(file_);
  ui->setupUi(this);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("OK"));
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
  QStringList lines;
  for (const common::Text& w : words) lines << to_q(w);
  ui->memWords->setPlainText(lines.join(QLatin1Char('\n')));
  ui->memWords->setFocus();
}

WatchListDialog::~WatchListDialog() = default;

void WatchListDialog::accept() {
  std::vector<common::Text> lines;
  // split() keeps empty parts, so a blank line between two words reaches clean_words as an entry
  // of its own.
  for (const QString& line : ui->memWords->toPlainText().split(QLatin1Char('\n')))
    lines.push_back(from_q(line));
  try {
    watch::save_watch_list(file_, watch::clean_words(lines));
  } catch (const common::FileError& e) {
    dialogs_.message(this, QString::fromUtf8(e.what()), Icon::Error);
    // Skipping QDialog::accept() keeps exec() running with the typed text intact, so OK can be
    // tried again.
    return;
  }
  QDialog::accept();
}

bool edit_watch_list(QWidget* parent, const std::filesystem::path& folder, Dialogs& dialogs) {
  std::unique_ptr<WatchListDialog> dialog;
  try {
    dialog = std::make_unique<WatchListDialog>(parent, folder / watch::kWatchListFile, dialogs);
  } catch (const common::FileError& e) {
    dialogs.message(parent, QString::fromUtf8(e.what()), Icon::Error);
    return false;
  }
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace gui
