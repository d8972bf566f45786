#pragma once
// The "取得状況" dialog of both programs: the last run's source report as a table, and "コピー",
// which puts the table on the clipboard as tab-separated lines. Not modal, so a run can go on
// while it is open; the window hands it each new report.
#include <QDialog>
#include <memory>

#include "report/source_report.h"

namespace Ui {
class SourceReportDialog;
}  // namespace Ui

class QPushButton;
class QTableWidget;

namespace gui {

class SourceReportDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SourceReportDialog(QWidget* parent = nullptr);
  ~SourceReportDialog() override;

  void set_report(const report::SourceReport& report);
  const report::SourceReport& shown_report() const { return report_; }
  // The table as "コピー" puts it on the clipboard.
  QString copy_text() const;
  void copy_to_clipboard() const;

  QTableWidget* table() const;
  QPushButton* copy_button() const;

 private:
  std::unique_ptr<Ui::SourceReportDialog> ui_;
  report::SourceReport report_;
};

// Shows a window's report dialog (made on first use, a child of the window) with the report,
// and brings it to the front.
SourceReportDialog* show_source_report(QWidget* window, const report::SourceReport& report);
// The window's report dialog, if it has one.
SourceReportDialog* source_report_dialog(QWidget* window);

}  // namespace gui
