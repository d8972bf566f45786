/*
 * Shows a source report as a table with its notes, and copies it as text. show_source_report
 * reuses the window's dialog or makes one, then has set_report fill it and keep a copy of the
 * report. The button and the shortcut both reach copy_to_clipboard, which builds its text from
 * that kept report and not from the table's cells.
 */
#include "gui/source_report_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QTableWidget>

#include "gui/app_setup.h"
#include "ui_source_report_dialog.h"

namespace gui {

namespace {

constexpr char kDialogName[] = "SourceReportDialog";
const QColor kFailedColour(0xC0, 0x00, 0x00);
const QColor kStoppedColour(0x70, 0x70, 0x70);
// One width for each column of the form's table: the constructor indexes this by column, so a
// column added there needs an entry here.
constexpr int kColumnWidths[] = {290, 150, 56, 56, 70};
constexpr int kNumberColumn = 2;  // HTTP, 件数 and 時間(ms) from here on

}  // namespace

SourceReportDialog::SourceReportDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SourceReportDialog>()) {
  ui_->setupUi(this);
  // source_report_dialog looks the dialog up by this name.
  setObjectName(QString::fromLatin1(kDialogName));
  setFont(ui_font());
  QTableWidget* t = ui_->LvReport;
  t->setFont(ui_font());
  for (int c = 0; c < t->columnCount(); ++c) {
    t->setColumnWidth(c, kColumnWidths[c]);
    if (c >= kNumberColumn)
      t->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  connect(ui_->bReportCopy, &QPushButton::clicked, this, [this] { copy_to_clipboard(); });
  // Ctrl+C in the table copies what the button copies.
  auto* copy = new QShortcut(QKeySequence::Copy, t);
  // Acts only while the table itself has the focus, so Ctrl+C keeps its meaning in other widgets.
  copy->setContext(Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, [this] { copy_to_clipboard(); });
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
SourceReportDialog::~SourceReportDialog() = default;

QTableWidget* SourceReportDialog::table() const {
  return ui_->LvReport;
}

QPushButton* SourceReportDialog::copy_button() const {
  return ui_->bReportCopy;
}

void SourceReportDialog::set_report(const report::SourceReport& report) {
  report_ = report;
  QStringList notes;
  for (const std::string& n : report.notes) notes << QString::fromStdString(n);
  ui_->lblReportNotes->setText(notes.join(QLatin1Char('\n')));
  // Without notes the label is hidden and takes no room in a layout.
  ui_->lblReportNotes->setVisible(!notes.isEmpty());
  QTableWidget* t = ui_->LvReport;
  // Going through zero rows deletes the previous report's items, with their colours and tooltips.
  t->setRowCount(0);
  t->setRowCount(static_cast<int>(report.sources.size()));
  for (int r = 0; r < t->rowCount(); ++r) {
    const report::SourceResult& s = report.sources[static_cast<std::size_t>(r)];
    const std::vector<std::string> cells = report::row_cells(s);
    const QString reason = QString::fromStdString(report::reason_sentence(s));
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(c)]));
      if (c >= kNumberColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // A failed source stands out, with its reason in words on every cell.
      if (s.outcome == report::Outcome::Failed) item->setForeground(kFailedColour);
      if (s.outcome == report::Outcome::Stopped) item->setForeground(kStoppedColour);
      if (!reason.isEmpty()) {
        item->setToolTip(reason);
        // Screen readers get the same reason that the tooltip shows.
        item->setData(Qt::AccessibleDescriptionRole, reason);
      }
      // The table takes ownership of the item.
      t->setItem(r, c, item);
    }
  }
}

QString SourceReportDialog::copy_text() const {
  return QString::fromStdString(report::copy_text(report_));
}

void SourceReportDialog::copy_to_clipboard() const {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(copy_text());
}

// Null when window is null or has no such dialog yet. Only direct children count, so a dialog
// belonging to a nested window is not taken for this one's.
SourceReportDialog* source_report_dialog(QWidget* window) {
  return window ? window->findChild<SourceReportDialog*>(QString::fromLatin1(kDialogName),
                                                         Qt::FindDirectChildrenOnly)
                : nullptr;
}

SourceReportDialog* show_source_report(QWidget* window, const report::SourceReport& report) {
  SourceReportDialog* dialog = source_report_dialog(window);
  // The window becomes the parent, which lets the next call find this dialog and refill it.
  if (!dialog) dialog = new SourceReportDialog(window);
  dialog->set_report(report);
  dialog->show();
  // show does nothing for a dialog that is already visible, so one behind other windows has to be
  // raised and activated as well.
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

}  // namespace gui
