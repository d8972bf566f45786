#pragma once
// The "取得状況" dialog of a window as a test reads it: its rows of cells, and the table as
// tab-separated lines to compare with what "コピー" put on the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTest>
#include <vector>

#include "gui/source_report_dialog.h"

namespace reporttest {

// The cells of each row: 取得元, 結果, HTTP, 件数 (時間(ms) is left out: it depends on the clock).
inline std::vector<QStringList> rows_of(const QTableWidget* t) {
  std::vector<QStringList> out;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < 4; ++c) row << t->item(r, c)->text();
    out.push_back(row);
  }
  return out;
}

inline QString table_as_lines(const QTableWidget* t) {
  QString out;
  for (int c = 0; c < t->columnCount(); ++c)
    out += (c ? QStringLiteral("\t") : QString()) + t->horizontalHeaderItem(c)->text();
  out += QStringLiteral("\r\n");
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->columnCount(); ++c)
      out += (c ? QStringLiteral("\t") : QString()) + t->item(r, c)->text();
    out += QStringLiteral("\r\n");
  }
  return out;
}

// Opens the window's dialog with its report button and checks what "コピー" copies.
inline gui::SourceReportDialog* open_report(QWidget* window, QPushButton* report_button) {
  if (!report_button->isEnabled()) return nullptr;
  QTest::mouseClick(report_button, Qt::LeftButton);
  gui::SourceReportDialog* dialog = gui::source_report_dialog(window);
  if (!dialog || !dialog->isVisible()) return nullptr;
  return dialog;
}

inline bool copy_matches_table(gui::SourceReportDialog* dialog) {
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(dialog->copy_button(), Qt::LeftButton);
  return QApplication::clipboard()->text() == table_as_lines(dialog->table());
}

}  // namespace reporttest
