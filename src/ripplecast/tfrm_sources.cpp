/*
 * Shows a list of keyword sources in a table and lets the user change a working copy of it, list_.
 * Table row and list index are the same number, with the built-in sources first. Most handlers
 * change list_, rebuild the whole table with fill() and choose a row again with select_row(); the
 * check boxes instead write to list_ through the itemChanged signal. Nothing reaches the sources
 * file until accept(), which compares list_ with opened_, the copy taken at the start. When
 * editable() is false the list can still be viewed, tested and exported.
 */
#include "ripplecast/tfrm_sources.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>

#include "common/files.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/qtext.h"
#include "report/source_report.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/opml.h"
#include "ripplecast/keywords/sources_file.h"
#include "ripplecast/keywords/tally.h"
#include "ui_tfrm_sources.h"

namespace ripplecast {

namespace {

// The values are the table's column numbers, and kColumnWidths follows the same order. It has no
// entry for kAddress, whose width is not set here.
enum Column { kSwitch, kName, kKind, kAddress };
constexpr int kColumnWidths[] = {44, 260, 150};
const QColor kFixedColour(0x70, 0x70, 0x70);
const QColor kProblemColour(0xC0, 0x00, 0x00);
const char kOpmlFilter[] = "OPMLファイル (*.opml *.xml);;すべてのファイル (*)";
const char kOpmlSaveFilter[] = "OPMLファイル (*.opml)";
const char kOpmlName[] = "取得元.opml";

QString q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A cell nobody edits in place.
QTableWidgetItem* cell(const QString& text) {
  // The item has no owner until setItem() hands it to the table, so each call must be followed by
  // one.
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// What a test shows: the outcome, then every keyword with what it would add to its score.
QString test_text(const KeywordSource& source, const SourceFetch& fetch,
                  const KeywordCollator& collator) {
  // The fetch is put into a report::SourceResult so that the outcome and the reason are worded by
  // the report's own functions.
  report::SourceResult r;
  r.name = source.name;
  r.http_status = fetch.status;
  r.items = fetch.keywords.size();
  r.failure = fetch.failure;
  // An answer without keywords counts as failed even when the fetch itself went well. A status of
  // 200 with an empty list gives Failed with the reason NoItems, and the head line still shows
  // "HTTP 200".
  r.outcome = fetch.failure != report::Failure::None || fetch.keywords.empty()
                  ? report::Outcome::Failed
                  : report::Outcome::Success;
  if (fetch.failure == report::Failure::None && fetch.keywords.empty())
    r.failure = report::Failure::NoItems;
  QStringList lines;
  QString head = u("「") + q(source.name) + u("」: ") + q(report::outcome_text(r));
  QStringList facts;
  if (fetch.status) facts << QStringLiteral("HTTP %1").arg(*fetch.status);
  if (r.outcome == report::Outcome::Success) facts << u("%1 件").arg(fetch.keywords.size());
  if (const std::string f = format_caption(fetch.format); !f.empty() && !fetch.keywords.empty())
    facts << q(f);
  if (!facts.isEmpty()) head += QStringLiteral(" (") + facts.join(QStringLiteral(", ")) + ")";
  lines << head;
  if (r.outcome != report::Outcome::Success) {
    lines << q(report::reason_sentence(r));
    return lines.join(QLatin1Char('\n'));
  }
  // fetch.keywords is already the shortened list here, so its size is the number that will be
  // counted.
  if (fetch.cut) lines << u("多すぎるため先頭の %1 件だけを数えます.").arg(fetch.keywords.size());
  lines << u("抽出のたびに集計へ加わる語 (多い順):");
  // Only this fetch's keywords are tallied, with the caller's collator. The heading above promises
  // the largest first, and the loop prints the rows in the order rows_from_tally() returns them. A
  // score of 3 is shown as "+3" before its keyword.
  const std::vector<KeywordRow> rows = rows_from_tally(tally(fetch.keywords, {}, collator));
  for (const KeywordRow& row : rows)
    lines << QStringLiteral("  +") + gui::to_q(row.score) + QStringLiteral("  ") +
                 gui::to_q(row.keyword);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// opened_ is copied from the member list_, because the parameter has been moved from by then. This
// relies on list_ being declared before opened_ in the class.
TfrmSources::TfrmSources(QWidget* parent, SourceList list, SourcesDialogServices services)
    : QDialog(parent),
      ui(std::make_unique<Ui::TfrmSources>()),
      services_(std::move(services)),
      list_(std::move(list)),
      opened_(list_) {
  ui->setupUi(this);
  setFont(gui::ui_font());
  QTableWidget* t = ui->LvSources;
  t->setFont(gui::ui_font());
  for (int c = 0; c < static_cast<int>(std::size(kColumnWidths)); ++c)
    t->setColumnWidth(c, kColumnWidths[c]);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(u("キャンセル"));
  if (!editable()) {
    // The file is kept as it is: the list can be looked at, tested and exported only.
    ui->buttonBox->button(QDialogButtonBox::Ok)->hide();
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(u("閉じる"));
    ui->lblSourcesNote->setText(q(services_.problem) +
                                u("\nこのファイルを直すか取り除くまで、一覧は変えられません "
                                  "(組み込みの取得元で抽出します)."));
    QPalette p = ui->lblSourcesNote->palette();
    p.setColor(QPalette::WindowText, kProblemColour);
    ui->lblSourcesNote->setPalette(p);
  }
  // Handlers may let exceptions out, as bSourceTestClick() does when the fetch throws, and Qt does
  // not support exceptions passing through its signal delivery. So each handler is wrapped before
  // it is connected.
  auto g = [this](auto fn) { return gui::guarded(services_.dialogs, this, fn); };
  connect(ui->bSourceAdd, &QPushButton::clicked, this, g([this] { bSourceAddClick(); }));
  connect(ui->bSourceEdit, &QPushButton::clicked, this, g([this] { bSourceEditClick(); }));
  connect(ui->bSourceRemove, &QPushButton::clicked, this, g([this] { bSourceRemoveClick(); }));
  connect(ui->bSourceUp, &QPushButton::clicked, this, g([this] { bSourceUpClick(); }));
  connect(ui->bSourceDown, &QPushButton::clicked, this, g([this] { bSourceDownClick(); }));
  connect(ui->bSourceTest, &QPushButton::clicked, this, g([this] { bSourceTestClick(); }));
  connect(ui->bBuiltinOn, &QPushButton::clicked, this, g([this] { bBuiltinOnClick(); }));
  connect(ui->bBuiltinOff, &QPushButton::clicked, this, g([this] { bBuiltinOffClick(); }));
  connect(ui->bOpmlImport, &QPushButton::clicked, this, g([this] { bOpmlImportClick(); }));
  connect(ui->bOpmlExport, &QPushButton::clicked, this, g([this] { bOpmlExportClick(); }));
  // Mouse clicks on a check box and toggle() both end here, and this is where a single row's
  // switch enters list_. The table already shows the new state, so no fill() is needed.
  connect(t, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != kSwitch || !editable()) return;
    const std::size_t row = static_cast<std::size_t>(item->row());
    if (row >= list_.size()) return;
    list_[row].enabled = item->checkState() == Qt::Checked;
    // setData() would emit itemChanged again and re-enter this lambda. Only the widget's own
    // signals are blocked; its model still updates the view.
    const QSignalBlocker quiet(ui->LvSources);
    item->setData(Qt::AccessibleTextRole, u(list_[row].enabled ? "有効" : "無効"));
  });
  // A double click on a built-in row does nothing, since bSourceEditClick() turns such rows away.
  connect(t, &QTableWidget::cellDoubleClicked, this, g([this] { bSourceEditClick(); }));
  connect(t, &QTableWidget::currentCellChanged, this, [this] { update_buttons(); });
  // The dialog sees the table's key presses first, in eventFilter().
  t->installEventFilter(this);
  fill();
  select_row(0);
  t->setFocus();
}

TfrmSources::~TfrmSources() = default;

QTableWidget* TfrmSources::table() const {
  return ui->LvSources;
}

void TfrmSources::fill() {
  QTableWidget* t = ui->LvSources;
  // Rebuilding must not look like input from the user: the blocker keeps itemChanged and
  // currentCellChanged from reaching the lambdas while the table is only partly filled.
  const QSignalBlocker quiet(t);
  // Going through zero rows drops the old items and the current cell with them. A handler that
  // wants to keep the selection must therefore read current_row() before fill() and call
  // select_row() after it.
  t->setRowCount(0);
  t->setRowCount(static_cast<int>(list_.size()));
  for (int r = 0; r < t->rowCount(); ++r) {
    const KeywordSource& s = list_[static_cast<std::size_t>(r)];
    auto* on = new QTableWidgetItem();
    // Without the checkable flag the box still shows its state but cannot be clicked, while the
    // row stays selectable for a test.
    on->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                 (editable() ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    on->setCheckState(s.enabled ? Qt::Checked : Qt::Unchecked);
    on->setData(Qt::AccessibleTextRole, u(s.enabled ? "有効" : "無効"));
    t->setItem(r, kSwitch, on);
    t->setItem(r, kName, cell(q(s.name)));
    t->setItem(r, kKind, cell(s.builtin ? u("フィード (組み込み)") : q(kind_caption(s.kind))));
    // A built-in source shows the address requested under the deploy settings, a user's source the
    // one stored in the list.
    const std::string address = s.builtin ? request_url(s, services_.deploy) : s.address;
    QTableWidgetItem* where = cell(q(address));
    if (s.builtin) {
      where->setForeground(kFixedColour);
      where->setToolTip(u("組み込みの取得元のアドレスは変えられません"));
    } else {
      where->setToolTip(q(address));
    }
    t->setItem(r, kAddress, where);
  }
  // The signals were blocked and no row is current now, so the buttons that need a row go off here
  // until select_row() chooses one.
  update_buttons();
}

// Gives -1 when no row is current or the row lies outside list_; callers test for that before
// indexing.
int TfrmSources::current_row() const {
  const int row = ui->LvSources->currentRow();
  return row >= 0 && row < static_cast<int>(list_.size()) ? row : -1;
}

void TfrmSources::select_row(int row) {
  // A row out of range, such as the -1 from current_row(), is ignored, so callers can pass it on
  // unchecked.
  if (row < 0 || row >= ui->LvSources->rowCount()) return;
  ui->LvSources->setCurrentCell(row, kName);
  ui->LvSources->scrollToItem(ui->LvSources->item(row, kName));
  // Called directly as well, because setCurrentCell() emits no change when that cell is already
  // the current one.
  update_buttons();
}

void TfrmSources::update_buttons() {
  const int row = current_row();
  const bool user_row = row >= 0 && !list_[static_cast<std::size_t>(row)].builtin;
  // The built-in sources take the indexes below kFeedCount. With twenty of them, row 20 is the
  // user's first and cannot move up, while row 21 can. In a list of 23, row 22 is the last and
  // cannot move down.
  const int first_user = static_cast<int>(kFeedCount);
  ui->bSourceAdd->setEnabled(editable());
  ui->bSourceEdit->setEnabled(editable() && user_row);
  ui->bSourceRemove->setEnabled(editable() && user_row);
  ui->bSourceUp->setEnabled(editable() && user_row && row > first_user);
  ui->bSourceDown->setEnabled(editable() && user_row && row + 1 < static_cast<int>(list_.size()));
  // A test changes nothing in the list, so it needs only a chosen row, built-in or not, and works
  // in a list that cannot be edited.
  ui->bSourceTest->setEnabled(row >= 0);
  ui->bBuiltinOn->setEnabled(editable());
  ui->bBuiltinOff->setEnabled(editable());
  ui->bOpmlImport->setEnabled(editable());
}

void TfrmSources::toggle(int row) {
  if (row < 0 || !editable()) return;
  QTableWidgetItem* item = ui->LvSources->item(row, kSwitch);
  // Only the box is changed here; the itemChanged lambda carries the new state into list_.
  item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Gives the table keyboard shortcuts for the button handlers. Keys arrive even while the matching
// button is disabled, which is why those handlers check editable() and the row themselves.
bool TfrmSources::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->LvSources && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    std::function<void()> action;
    switch (key->key()) {
      case Qt::Key_Space:
        action = [this] { toggle(current_row()); };
        break;
      case Qt::Key_Insert:
        action = [this] { bSourceAddClick(); };
        break;
      case Qt::Key_F2:
        action = [this] { bSourceEditClick(); };
        break;
      case Qt::Key_Delete:
        action = [this] { bSourceRemoveClick(); };
        break;
      case Qt::Key_Up:
        // Without Ctrl the action stays empty and the key goes on to the table, which moves the
        // current row as usual.
        if (ctrl) action = [this] { bSourceUpClick(); };
        break;
      case Qt::Key_Down:
        if (ctrl) action = [this] { bSourceDownClick(); };
        break;
      default:
        break;
    }
    if (action) {
      gui::run_guarded(services_.dialogs, this, action);
      // The key is used up even if the handler found nothing to do. Passed on, Space on the switch
      // column could be handled by the table too and turn the box back.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSources::bSourceAddClick() {
  if (!editable()) return;
  // The limit is checked before the dialog opens, so nobody fills in a source that cannot be
  // added.
  if (user_source_count(list_) >= kMaxUserSources) {
    services_.dialogs.message(this, u("取得元は %1 件までです.").arg(kMaxUserSources),
                              gui::Icon::Warning);
    return;
  }
  TfrmSourceEdit edit(this, services_.dialogs, services_.probe);
  if (edit.exec() != QDialog::Accepted) return;
  // New sources go to the end, which keeps the built-in ones in front and makes the last row the
  // one to select.
  list_.push_back(edit.source());
  fill();
  select_row(static_cast<int>(list_.size()) - 1);
}

void TfrmSources::bSourceEditClick() {
  const int row = current_row();
  if (!editable() || row < 0 || list_[static_cast<std::size_t>(row)].builtin) return;
  TfrmSourceEdit edit(this, services_.dialogs, services_.probe,
                      list_[static_cast<std::size_t>(row)]);
  if (edit.exec() != QDialog::Accepted) return;
  // The entry is replaced as a whole by one in which the dialog sets kind, address, name and
  // switch. Any further field of KeywordSource would return to its default here unless source()
  // carries it too.
  list_[static_cast<std::size_t>(row)] = edit.source();
  fill();
  select_row(row);
}

void TfrmSources::bSourceRemoveClick() {
  const int row = current_row();
  if (!editable() || row < 0 || list_[static_cast<std::size_t>(row)].builtin) return;
  list_.erase(list_.begin() + row);
  fill();
  // The row that moved up into the gap is selected, or the new last row if the end was removed.
  // Removing row 22 of 23 leaves 22 rows and selects row 21; removing row 20 selects row 20 again.
  select_row(std::min(row, static_cast<int>(list_.size()) - 1));
}

void TfrmSources::bSourceUpClick() {
  const int row = current_row();
  // The user's first row is refused as well as the built-in ones, since a swap would put it among
  // them and break the order that update_buttons() relies on.
  if (!editable() || row <= static_cast<int>(kFeedCount) ||
      list_[static_cast<std::size_t>(row)].builtin)
    return;
  std::swap(list_[static_cast<std::size_t>(row)], list_[static_cast<std::size_t>(row) - 1]);
  fill();
  select_row(row - 1);
}

void TfrmSources::bSourceDownClick() {
  const int row = current_row();
  // The lower neighbour of a user's row is also a user's row, because the built-in ones come
  // first, so only the end of the list needs checking.
  if (!editable() || row < 0 || list_[static_cast<std::size_t>(row)].builtin ||
      row + 1 >= static_cast<int>(list_.size()))
    return;
  std::swap(list_[static_cast<std::size_t>(row)], list_[static_cast<std::size_t>(row) + 1]);
  fill();
  select_row(row + 1);
}

// Fetches the chosen source once and shows the result below the table. A source that is switched
// off is tested all the same.
void TfrmSources::bSourceTestClick() {
  const int row = current_row();
  if (row < 0) return;
  // A copy, so the name and the result stay matched whatever happens to list_ during the fetch.
  const KeywordSource source = list_[static_cast<std::size_t>(row)];
  ui->memSourceTest->setPlainText(u("「") + q(source.name) + u("」を読んでいます..."));
  // Painted at once, because the fetch below holds up this call until it returns.
  ui->memSourceTest->repaint();
  ui->bSourceTest->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SourceFetch fetched;
  // Both ways out must restore the cursor and call update_buttons(), which turns the test button
  // on again. The exception then goes on to the guard around the handler.
  try {
    fetched = services_.test(source);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    update_buttons();
    throw;
  }
  QApplication::restoreOverrideCursor();
  update_buttons();
  ui->memSourceTest->setPlainText(test_text(source, fetched, services_.collator()));
}

void TfrmSources::bBuiltinOnClick() {
  // Only the built-in rows change; the user's sources keep their switches.
  for (KeywordSource& s : list_)
    if (s.builtin) s.enabled = true;
  // Read before fill(), which clears the current row.
  const int row = current_row();
  fill();
  select_row(row);
}

void TfrmSources::bBuiltinOffClick() {
  for (KeywordSource& s : list_)
    if (s.builtin) s.enabled = false;
  const int row = current_row();
  fill();
  select_row(row);
}

void TfrmSources::bOpmlImportClick() {
  if (!editable()) return;
  const std::optional<QString> path = services_.dialogs.open_file(this, u(kOpmlFilter));
  // No path or an empty one ends the import without a message, leaving the list as it was.
  if (!path || path->isEmpty()) return;
  std::string bytes;
  try {
    bytes = common::read_file(std::filesystem::path(path->toStdString()));
  } catch (const common::FileError& e) {
    services_.dialogs.message(this, QString::fromUtf8(e.what()), gui::Icon::Error);
    return;
  }
  const OpmlRead read = read_opml(bytes);
  // A file that cannot be understood is told with the parser's own message, before list_ is
  // touched.
  if (!read.sources) {
    services_.dialogs.message(this, q(read.error), gui::Icon::Warning);
    return;
  }
  const std::size_t before = list_.size();
  // This changes the working list only. The message below says that OK saves it, and Cancel still
  // drops the import.
  const ImportCount count = import_sources(list_, *read.sources, services_.deploy);
  fill();
  // The old size is the index of the first row past the old end: with 22 sources before, an import
  // that added some selects row 22.
  select_row(count.added ? static_cast<int>(before) : current_row());
  services_.dialogs.message(this, q(import_message(count)) + u("\nOK で一覧を保存します."),
                            gui::Icon::Information);
}

void TfrmSources::bOpmlExportClick() {
  const std::optional<QString> path =
      services_.dialogs.save_file(this, u(kOpmlName), u(kOpmlSaveFilter), QStringLiteral("opml"));
  if (!path || path->isEmpty()) return;
  try {
    // Exports list_ as it stands in the dialog, including changes not yet saved with OK.
    common::write_file_atomic(std::filesystem::path(path->toStdString()),
                              write_opml(list_, services_.deploy));
  } catch (const common::FileError& e) {
    services_.dialogs.message(this, QString::fromUtf8(e.what()), gui::Icon::Error);
  }
}

void TfrmSources::accept() {
  // A list that cannot be edited is never written, even if accept() is reached while OK is hidden;
  // the dialog closes as if cancelled.
  if (!editable()) {
    QDialog::reject();
    return;
  }
  // The contents are compared, not whether something was clicked: a switch turned off and on again
  // leaves the lists equal, and the file is not written.
  if (list_ != opened_) {
    try {
      write_sources_file(services_.file, list_);
    } catch (const common::FileError& e) {
      services_.dialogs.message(this, QString::fromUtf8(e.what()), gui::Icon::Error);
      // Staying open keeps the user's changes, so OK can be tried again after a failed write.
      return;
    }
  }
  QDialog::accept();
}

}  // namespace ripplecast
