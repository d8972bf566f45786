#pragma once
// "取得元の設定": the list of keyword sources as a table (switch, name, kind, address), the
// built-in twenty first with their addresses shown but fixed, then the user's; add, edit,
// remove, move, "テスト" (one fetch, and what it would add to the tally), OPML import and
// export. OK writes sources.ini when the list changed; a file that could not be read is never
// written, and the dialog then only shows the list.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/deploy.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/source_fetch.h"
#include "ripplecast/tfrm_source_edit.h"

class QTableWidget;

namespace gui {
class Dialogs;
}  // namespace gui

namespace ripplecast {

class KeywordCollator;

namespace Ui {
class TfrmSources;
}  // namespace Ui

struct SourcesDialogServices {
  gui::Dialogs& dialogs;
  const common::DeploySettings& deploy;
  std::filesystem::path file;  // sources.ini
  // Whether the file may be written, and when not, why (UTF-8, shown above the table).
  bool writable = true;
  std::string problem;
  // One fetch of a source, as an extraction makes it; the first fetch of an address.
  std::function<SourceFetch(const KeywordSource&)> test;
  SourceProber probe;
  // The tally's collation, for what a test would add to the tally.
  std::function<const KeywordCollator&()> collator;
};

class TfrmSources : public QDialog {
  Q_OBJECT
 public:
  TfrmSources(QWidget* parent, SourceList list, SourcesDialogServices services);
  ~TfrmSources() override;

  // The list as the table shows it now.
  const SourceList& sources() const { return list_; }
  QTableWidget* table() const;

  void bSourceAddClick();
  void bSourceEditClick();
  void bSourceRemoveClick();
  void bSourceUpClick();
  void bSourceDownClick();
  void bSourceTestClick();
  void bBuiltinOnClick();
  void bBuiltinOffClick();
  void bOpmlImportClick();
  void bOpmlExportClick();
  // Writes sources.ini when the list differs from the one the dialog was opened with; a failed
  // write is told and the dialog stays open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill();
  // The row's source, when a row is chosen.
  int current_row() const;
  void select_row(int row);
  void toggle(int row);
  void update_buttons();
  bool editable() const { return services_.writable; }

  std::unique_ptr<Ui::TfrmSources> ui;
  SourcesDialogServices services_;
  SourceList list_;
  const SourceList opened_;
};

}  // namespace ripplecast
