#pragma once
// The dialog of one source of the user: its address, kind and name. "読み取り" fetches the
// address once and fills in the kind and the feed's title (or the Mastodon server's host) for
// the user to confirm; a new source that was never read is read by OK first.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/source_fetch.h"

namespace gui {
class Dialogs;
}  // namespace gui

namespace ripplecast {

namespace Ui {
class TfrmSourceEdit;
}  // namespace Ui

// The first fetch of an address, as the main window makes it.
using SourceProber = std::function<SourceProbe(const std::string& address)>;

class TfrmSourceEdit : public QDialog {
  Q_OBJECT
 public:
  // `editing`: the source to change; nothing for a new one.
  TfrmSourceEdit(QWidget* parent, gui::Dialogs& dialogs, SourceProber probe,
                 std::optional<KeywordSource> editing = std::nullopt);
  ~TfrmSourceEdit() override;

  // The source as the fields give it (switched on for a new one).
  KeywordSource source() const;

  void bSourceReadClick();
  // Checks the address and the name; a new source not read yet is read first and the dialog
  // stays open for the user to confirm what was found.
  void accept() override;

 private:
  void show_probe(const SourceProbe& probe);

  std::unique_ptr<Ui::TfrmSourceEdit> ui;
  gui::Dialogs& dialogs_;
  SourceProber probe_;
  bool adding_;
  bool enabled_ = true;
  bool read_ = false;  // the address as it stands has been read (found or not)
};

}  // namespace ripplecast
