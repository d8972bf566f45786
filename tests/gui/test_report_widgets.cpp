// The "取得状況" dialog (rows, marks, copy, keyboard) and the "NEW" badge (drawn, not in the
// text, read out as the description).
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "gui/new_badge.h"
#include "gui/source_report_dialog.h"
#include "report/source_report.h"

using report::Failure;
using report::Outcome;

namespace {

// Decodes a literal as UTF-8, so that Japanese captions compare as text and not byte by byte.
QString u(const char* s) {
  return QString::fromUtf8(s);
}

// One source for each outcome the dialog words differently: success, an HTTP error, a timeout and
// a stopped fetch. The nullopt fields must show as empty cells while a real 0 shows as "0", so
// rows 12 and 13 keep the two apart.
report::SourceReport sample_report() {
  report::SourceReport r;
  r.sources = {
      {"01 first", Outcome::Success, Failure::None, 200, 12, 31},
      {"07 gone", Outcome::Failed, Failure::HttpStatus, 404, 0, 5},
      {"12 slow", Outcome::Failed, Failure::TimedOut, std::nullopt, 0, 5004},
      {"13 late", Outcome::Stopped, Failure::None, std::nullopt, std::nullopt, std::nullopt},
  };
  return r;
}

// The table as a reader sees it: captions, then the cells, tab-separated, CR LF lines.
QString table_as_lines(const QTableWidget* t) {
  // The caption line ends in CR LF like the data lines, so the expected text has a line end after
  // the last row too. The tab goes before each cell but the first, which leaves no trailing tab.
  QString out;
  for (int c = 0; c < t->columnCount(); ++c)
    out += (c ? u("\t") : QString()) + t->horizontalHeaderItem(c)->text();
  out += u("\r\n");
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->columnCount(); ++c)
      out += (c ? u("\t") : QString()) + t->item(r, c)->text();
    out += u("\r\n");
  }
  return out;
}

// Pixels of exactly the badge's colour inside a rectangle of a grabbed widget.
int badge_pixels(const QImage& image, const QRect& rect) {
  // The match is exact, so blended pixels at the edge of the shape are not counted. Callers should
  // ask for more than zero or for zero, not for a certain area.
  const QRgb want = gui::new_badge_colour().rgb();
  int n = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. An
  // empty rectangle gives no pass and a count of 0.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixel(x, y) == want) ++n;
  return n;
}

}  // namespace

// Each slot builds its own window, but the clipboard belongs to the whole process. Tests that
// check a copy therefore set it to a known text first.
class ReportWidgets : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void dialog_shows_each_source();
  void copy_gives_the_table();
  void keyboard_and_names();
  void badge_drawn_only_on_new_entries();
  void badge_in_a_table_of_rows();
};

void ReportWidgets::dialog_shows_each_source() {
  QWidget window;
  gui::SourceReportDialog* dialog = gui::show_source_report(&window, sample_report());
  QCOMPARE(dialog->windowTitle(), u("取得状況"));
  QTableWidget* t = dialog->table();
  QCOMPARE(t->columnCount(), 5);
  const QStringList captions{u("取得元"), u("結果"), u("HTTP"), u("件数"), u("時間(ms)")};
  for (int c = 0; c < 5; ++c) QCOMPARE(t->horizontalHeaderItem(c)->text(), captions[c]);
  QCOMPARE(t->rowCount(), 4);
  struct Row {
    const char* cells[5];
    bool red;
  };
  // Expected cells in caption order, and whether the result cell is red. A stopped source is
  // neither a success nor a failure: it has its reason as a tool tip but keeps the normal colour.
  const Row rows[] = {
      {{"01 first", "成功", "200", "12", "31"}, false},
      {{"07 gone", "失敗（HTTPエラー）", "404", "0", "5"}, true},
      {{"12 slow", "失敗（タイムアウト）", "", "0", "5004"}, true},
      {{"13 late", "中断", "", "", ""}, false},
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) QCOMPARE(t->item(r, c)->text(), u(rows[r].cells[c]));
    // Red marks column 1, the result; the other columns are not checked for colour.
    const bool red = t->item(r, 1)->foreground().color() == QColor(0xC0, 0, 0);
    QCOMPARE(red, rows[r].red);
    // Every row that did not succeed says why, in words.
    QCOMPARE(t->item(r, 0)->toolTip().isEmpty(), r == 0);
  }
  QVERIFY(t->item(1, 1)->toolTip().contains(u("404")));

  // One dialog per window: a later report replaces what it shows.
  report::SourceReport later;
  later.sources = {{"only", Outcome::Success, Failure::None, 200, 1, 2}};
  // The same pointer must come back, which also keeps the table pointer t usable. The four old
  // rows give way to the one new row instead of being added to.
  QCOMPARE(gui::show_source_report(&window, later), dialog);
  QCOMPARE(t->rowCount(), 1);
  QCOMPARE(window.findChildren<gui::SourceReportDialog*>().size(), 1);
}

void ReportWidgets::copy_gives_the_table() {
  QWidget window;
  gui::SourceReportDialog* dialog = gui::show_source_report(&window, sample_report());
  // Without this known text a copy left by an earlier step could pass for the one under test.
  QApplication::clipboard()->setText(u("before"));
  QTest::mouseClick(dialog->copy_button(), Qt::LeftButton);
  QCOMPARE(QApplication::clipboard()->text(), table_as_lines(dialog->table()));

  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  // Reset once more, since the button has just put the same table there and a dead shortcut would
  // go unnoticed.
  QApplication::clipboard()->setText(u("before"));
  dialog->activateWindow();
  dialog->table()->setFocus();
  QTRY_VERIFY(dialog->table()->hasFocus());
  QTest::keySequence(dialog->table(), QKeySequence::Copy);
  QCOMPARE(QApplication::clipboard()->text(), table_as_lines(dialog->table()));
}

void ReportWidgets::keyboard_and_names() {
  QWidget window;
  gui::SourceReportDialog* dialog = gui::show_source_report(&window, sample_report());
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  QCOMPARE(dialog->table()->accessibleName(), u("取得状況"));
  QCOMPARE(dialog->copy_button()->accessibleName(), u("コピー"));
  // The close button has no accessor used here, so it is found by its object name; renaming it in
  // the dialog breaks this lookup.
  auto* close = dialog->findChild<QPushButton*>(u("bReportClose"));
  QVERIFY(close);
  QVERIFY(!close->accessibleName().isEmpty());

  // Tab goes table, "コピー", close.
  dialog->activateWindow();
  dialog->table()->setFocus();
  QTRY_VERIFY(dialog->table()->hasFocus());
  QTest::keyClick(dialog->table(), Qt::Key_Tab);
  QTRY_VERIFY(dialog->copy_button()->hasFocus());
  QTest::keyClick(dialog->copy_button(), Qt::Key_Tab);
  QTRY_VERIFY(close->hasFocus());
  // Space on "コピー" copies; Escape closes.
  QApplication::clipboard()->setText(u("before"));
  // The Tab walk left the focus on the close button, so it has to be moved back before Space is
  // sent.
  dialog->copy_button()->setFocus();
  QTest::keyClick(dialog->copy_button(), Qt::Key_Space);
  QCOMPARE(QApplication::clipboard()->text(), table_as_lines(dialog->table()));
  QTest::keyClick(dialog, Qt::Key_Escape);
  QTRY_VERIFY(!dialog->isVisible());
}

void ReportWidgets::badge_drawn_only_on_new_entries() {
  QListWidget list;
  // A view does not take ownership of its delegate, so the list is given as parent and deletes it.
  list.setItemDelegate(new gui::NewBadgeDelegate(&list));
  list.resize(300, 200);
  const QStringList texts{u("紅白歌合戦"), u("台風"), u("  前後に空白  ")};
  list.addItems(texts);
  gui::set_new_entry(list.item(1), true);
  // Marked and then unmarked: setting false has to take the badge away again, so only row 1 may
  // show one.
  gui::set_new_entry(list.item(2), true);
  gui::set_new_entry(list.item(2), false);
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));
  // visualItemRect answers in viewport coordinates, so the viewport is grabbed and not the list
  // with its frame.
  const QImage image = list.viewport()->grab().toImage();
  for (int r = 0; r < list.count(); ++r) {
    const QRect row = list.visualItemRect(list.item(r));
    QCOMPARE(badge_pixels(image, row) > 0, r == 1);
    // The badge is no part of the text.
    QCOMPARE(list.item(r)->text(), texts[r]);
  }

  // A screen reader reads "NEW" as the new entry's description, and nothing for the others.
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
  QVERIFY(view);
  QStringList descriptions;
  for (int i = 0; i < view->childCount(); ++i) {
    QAccessibleInterface* cell = view->child(i);
    // Children with another role are passed over, which leaves one description per entry, in row
    // order.
    if (cell && cell->role() == QAccessible::ListItem)
      descriptions << cell->text(QAccessible::Description);
  }
  QCOMPARE(descriptions, (QStringList{QString(), u("NEW"), QString()}));
}

void ReportWidgets::badge_in_a_table_of_rows() {
  QTreeWidget view;
  view.setColumnCount(3);
  view.setRootIsDecorated(false);
  view.setItemDelegate(new gui::NewBadgeDelegate(&view));
  view.resize(600, 200);
  for (const char* k : {"天気", "Trend B"})
    view.addTopLevelItem(new QTreeWidgetItem({u(k), u("headline"), u("https://x/")}));
  view.setColumnWidth(0, 200);
  gui::set_new_entry(view.topLevelItem(0), true);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  const QImage image = view.viewport()->grab().toImage();
  // A tree widget's visualItemRect spans the whole row, so it is cut down to the strip of one
  // column. Without the cut, a badge in column 0 would also count for column 1.
  auto cell = [&](int row, int column) {
    return view.visualItemRect(view.topLevelItem(row))
        .intersected(QRect(view.columnViewportPosition(column), 0, view.columnWidth(column),
                           view.viewport()->height()));
  };
  QVERIFY(badge_pixels(image, cell(0, 0)) > 0);
  // The row is new, but the badge belongs to its first column.
  QCOMPARE(badge_pixels(image, cell(0, 1)), 0);
  QCOMPARE(badge_pixels(image, cell(1, 0)), 0);
  QCOMPARE(view.topLevelItem(0)->text(0), u("天気"));
}

// The class sits in a .cpp file with Q_OBJECT, so the moc output has to be included after it for
// the slots to be found.
QTEST_MAIN(ReportWidgets)
#include "test_report_widgets.moc"
