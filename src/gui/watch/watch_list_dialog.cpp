#include "gui/watch/watch_list_dialog.h"

#include <QHash>
#include <QPushButton>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <limits>
#include <utility>

#include "common/files.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "ui_watch_list_dialog.h"
#include "watch/watch_list.h"

namespace gui {

namespace {

// What a dialog of any size shows at once, and then a step of a few milliseconds.
constexpr qsizetype kFirstLines = 1000;
constexpr qsizetype kStepLines = 5000;

}  // namespace

WatchListDialog::WatchListDialog(QWidget* parent, std::filesystem::path file, Dialogs& dialogs)
    : QDialog(parent),
      ui(std::make_unique<Ui::WatchListDialog>()),
      file_(std::move(file)),
      dialogs_(dialogs),
      words_(watch::load_watch_list(file_)) {
  ui->setupUi(this);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("OK"));
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
  // One conversion for the whole list: a line ending in half a character stays on its line.
  common::Text joined;
  for (const common::Text& w : words_) {
    if (!joined.empty()) joined += '\n';
    joined += w;
  }
  shown_ = to_q(joined);
  numbered_ = !words_.empty() &&
              static_cast<std::size_t>(shown_.count(QLatin1Char('\n')) + 1) == words_.size();
  // A hundred thousand lines take Qt's text box longer to take in than a dialog may take to
  // open; what is not in at once comes in steps. The loading is no edit to undo.
  ui->memWords->document()->setUndoRedoEnabled(false);
  fill(kFirstLines);
  ui->memWords->moveCursor(QTextCursor::Start);
  filler_ = new QTimer(this);
  connect(filler_, &QTimer::timeout, this, [this] { fill(kStepLines); });
  if (!filled()) filler_->start(0);
  ui->memWords->setFocus();
}

WatchListDialog::~WatchListDialog() = default;

void WatchListDialog::fill(qsizetype count) {
  if (filled()) return;
  qsizetype end = filled_;
  for (qsizetype n = 0; n < count && end < shown_.size(); ++n) {
    const qsizetype lf = shown_.indexOf(QLatin1Char('\n'), end);
    end = lf < 0 ? shown_.size() : lf + 1;
  }
  QStringView part = QStringView(shown_).mid(filled_, end - filled_);
  if (part.endsWith(QLatin1Char('\n'))) part.chop(1);
  QTextCursor at(ui->memWords->document());
  at.movePosition(QTextCursor::End);
  if (filled_ > 0) at.insertText(QStringLiteral("\n"));
  QTextBlock block = at.block();
  at.insertText(part.toString());
  // Each line knows its word; edits elsewhere leave that alone.
  if (numbered_) {
    for (; block.isValid(); block = block.next()) {
      block.setUserState(next_word_++);
      if (block == at.block()) break;
    }
  }
  filled_ = end;
  if (filled()) {
    if (filler_) filler_->stop();
    ui->memWords->document()->setUndoRedoEnabled(true);
  }
}

void WatchListDialog::fill_all() {
  fill(std::numeric_limits<qsizetype>::max());
}

std::vector<common::Text> WatchListDialog::lines() const {
  const QTextDocument* doc = ui->memWords->document();
  const QStringList shown_lines = numbered_ ? shown_.split(QLatin1Char('\n')) : QStringList();
  std::vector<common::Text> out;
  std::vector<bool> taken(words_.size(), false);
  std::vector<std::pair<std::size_t, QString>> others;  // lines not known by their block
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    const int i = b.userState();
    if (numbered_ && i >= 0 && static_cast<std::size_t>(i) < words_.size() &&
        !taken[std::size_t(i)] && text == shown_lines[i]) {
      taken[std::size_t(i)] = true;
      out.push_back(words_[std::size_t(i)]);
      continue;
    }
    others.emplace_back(out.size(), text);
    out.emplace_back();
  }
  // A line moved or made anew that shows exactly what an unused word showed is that word.
  QHash<QString, std::vector<std::size_t>> unused;
  if (numbered_)
    for (std::size_t i = words_.size(); i-- > 0;)
      if (!taken[i]) unused[shown_lines[qsizetype(i)]].push_back(i);
  for (const auto& [at, text] : others) {
    auto it = unused.find(text);
    if (it != unused.end() && !it->empty()) {
      out[at] = words_[it->back()];
      it->pop_back();
    } else {
      out[at] = from_q(text);
    }
  }
  return out;
}

void WatchListDialog::accept() {
  fill_all();
  // Nothing edited: watch.lst stays as it is, whatever it holds.
  if (ui->memWords->toPlainText() == shown_) {
    QDialog::accept();
    return;
  }
  try {
    watch::save_watch_list(file_, watch::clean_words(lines()));
  } catch (const common::FileError& e) {
    dialogs_.message(this, QString::fromUtf8(e.what()), Icon::Error);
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
