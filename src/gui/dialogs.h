#pragma once
// Message boxes, questions, input box and save dialog behind one interface, so that window tests
// answer them. Texts are UTF-8 QStrings; the caption is the application title unless given.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace gui {

enum class Icon { None, Information, Warning, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Plain message box, one OK button.
  virtual void message(QWidget* owner, const QString& text, Icon icon = Icon::None,
                       const QString& caption = {}) = 0;
  // Yes/No question, No is the default button. True for Yes.
  virtual bool question(QWidget* owner, const QString& caption, const QString& text) = 0;
  // Input box; nullopt when cancelled.
  virtual std::optional<QString> input(QWidget* owner, const QString& caption,
                                       const QString& prompt, const QString& initial) = 0;
  // Save dialog; full path or nullopt when cancelled. Never changes the working folder.
  virtual std::optional<QString> save_file(QWidget* owner, const QString& initial_name,
                                           const QString& filter,
                                           const QString& default_suffix) = 0;
  // Open dialog for an existing file; full path or nullopt when cancelled. Never changes the
  // working folder.
  virtual std::optional<QString> open_file(QWidget* owner, const QString& filter) = 0;
};

// The real dialogs (QMessageBox, QInputDialog, QFileDialog).
class QtDialogs : public Dialogs {
 public:
  void message(QWidget* owner, const QString& text, Icon icon, const QString& caption) override;
  bool question(QWidget* owner, const QString& caption, const QString& text) override;
  std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                               const QString& initial) override;
  std::optional<QString> save_file(QWidget* owner, const QString& initial_name,
                                   const QString& filter, const QString& default_suffix) override;
  std::optional<QString> open_file(QWidget* owner, const QString& filter) override;
};

}  // namespace gui
