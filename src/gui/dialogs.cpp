/*
 * Each call builds a modal Qt dialog on the stack, runs it, and turns the outcome into a plain
 * value, so the caller waits until the user has answered. Message, question and input boxes share
 * one fallback for a missing caption, while the file dialogs use the application title directly. A
 * guard object in both file dialogs spans the whole run and puts the working folder back on every
 * way out.
 */
#include "gui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "gui/app_setup.h"

namespace gui {

namespace {

// A null QString counts as empty too, so callers may pass QString() for no caption.
QString caption_or_title(const QString& caption) {
  return caption.isEmpty() ? application_title() : caption;
}

QMessageBox::Icon box_icon(Icon icon) {
  switch (icon) {
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Warning:
      return QMessageBox::Warning;
    case Icon::Error:
      return QMessageBox::Critical;
    case Icon::None:
      break;
  }
  // Icon::None leaves the switch by its break and ends here.
  return QMessageBox::NoIcon;
}

// Dialogs must leave the working folder alone: every data file is addressed relative to it.
class KeepWorkingFolder {
 public:
  KeepWorkingFolder() : saved_(QDir::currentPath()) {}
  ~KeepWorkingFolder() {
    if (QDir::currentPath() != saved_) QDir::setCurrent(saved_);
  }
  // A copy would restore the folder a second time when it ends, undoing a change made in between.
  KeepWorkingFolder(const KeepWorkingFolder&) = delete;
  KeepWorkingFolder& operator=(const KeepWorkingFolder&) = delete;

 private:
  QString saved_;
};

}  // namespace

void QtDialogs::message(QWidget* owner, const QString& text, Icon icon, const QString& caption) {
  QMessageBox box(box_icon(icon), caption_or_title(caption), text, QMessageBox::Ok, owner);
  box.exec();
}

bool QtDialogs::question(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Information, caption_or_title(caption), text,
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);
  // Escape or closing the box counts as No, so only a press on Yes gives true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::input(QWidget* owner, const QString& caption,
                                        const QString& prompt, const QString& initial) {
  bool ok = false;
  const QString text = QInputDialog::getText(owner, caption_or_title(caption), prompt,
                                             QLineEdit::Normal, initial, &ok);
  // Only ok tells a cancel from an empty text confirmed with OK, which is returned as an empty
  // string.
  if (!ok) return std::nullopt;
  return text;
}

std::optional<QString> QtDialogs::save_file(QWidget* owner, const QString& initial_name,
                                            const QString& filter, const QString& default_suffix) {
  // Declared before the dialog, so it is destroyed after it.
  KeepWorkingFolder keep;
  QFileDialog dialog(owner, application_title());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!filter.isEmpty()) dialog.setNameFilter(filter);
  // Qt adds the suffix only to a name without one: with "txt", "log" becomes "log.txt" and
  // "log.csv" stays.
  if (!default_suffix.isEmpty()) dialog.setDefaultSuffix(default_suffix);
  if (!initial_name.isEmpty()) dialog.selectFile(initial_name);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

std::optional<QString> QtDialogs::open_file(QWidget* owner, const QString& filter) {
  KeepWorkingFolder keep;
  QFileDialog dialog(owner, application_title());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!filter.isEmpty()) dialog.setNameFilter(filter);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace gui
