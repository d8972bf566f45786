/*
 * Lets the user type a source's address, fetches it through the probe and copies what was found
 * into the address, kind and name fields for confirmation. The widgets hold the working state, and
 * source() builds a new KeywordSource from them on each call, so the caller reads it after the
 * dialog was accepted. read_ and adding_ decide what OK does: a new source whose address has not
 * been read goes through bSourceReadClick() and show_probe() first, and a later OK closes the
 * dialog. An edited source counts as read from the start.
 */
#include "ripplecast/tfrm_source_edit.h"

#include <QApplication>
#include <QPushButton>

#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/qtext.h"
#include "ui_tfrm_source_edit.h"

namespace ripplecast {

namespace {

constexpr std::size_t kPreviewKeywords = 20;

QString q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

std::string utf8(const QString& s) {
  return s.toStdString();
}

// A Mastodon source keeps its server's address, whatever page of it was typed.
std::string kept_address(const std::string& address, SourceKind kind) {
  // When no server can be taken from the address, it is returned unchanged.
  if (kind == SourceKind::Mastodon)
    if (std::optional<std::string> server = mastodon_server_of(address)) return *server;
  return address;
}

}  // namespace

TfrmSourceEdit::TfrmSourceEdit(QWidget* parent, gui::Dialogs& dialogs, SourceProber probe,
                               std::optional<KeywordSource> editing)
    : QDialog(parent),
      ui(std::make_unique<Ui::TfrmSourceEdit>()),
      dialogs_(dialogs),
      probe_(std::move(probe)),
      adding_(!editing) {
  ui->setupUi(this);
  setFont(gui::ui_font());
  ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
  // The order matters: setCurrentIndex() is called elsewhere with 0 for a feed and 1 for Mastodon.
  // source() does not use the index but reads the kind from the item's data.
  for (SourceKind kind : {SourceKind::Feed, SourceKind::Mastodon})
    ui->cbSourceKind->addItem(q(kind_caption(kind)), static_cast<int>(kind));
  setWindowTitle(QString::fromUtf8(adding_ ? "取得元の追加" : "取得元の編集"));
  if (editing) {
    ui->eSourceAddress->setText(q(editing->address));
    ui->cbSourceKind->setCurrentIndex(editing->kind == SourceKind::Mastodon ? 1 : 0);
    ui->eSourceName->setText(q(editing->name));
    // No widget here shows the switch, so it is carried along; otherwise editing a source that is
    // off would turn it on.
    enabled_ = editing->enabled;
    read_ = true;
  } else {
    ui->memSourcePreview->setPlainText(
        QString::fromUtf8("アドレスを入れて「読み取り」を押すと、種類と名前を読み取ります。"));
  }
  // Enter reads the address until it has been read, then confirms.
  ui->bSourceRead->setDefault(adding_);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setDefault(!adding_);
  connect(ui->bSourceRead, &QPushButton::clicked, this,
          gui::guarded(dialogs_, this, [this] { bSourceReadClick(); }));
  // textEdited comes from typing only, not from setText(), so the address that show_probe() fills
  // in still counts as read. Typing in a new source clears read_ and gives Enter back to the read
  // button; in an edited one read_ stays true.
  connect(ui->eSourceAddress, &QLineEdit::textEdited, this, [this] {
    read_ = !adding_;
    ui->bSourceRead->setDefault(adding_);
  });
  ui->eSourceAddress->setFocus();
}

// Defined here because the unique_ptr needs the complete Ui type, which the header only declares.
TfrmSourceEdit::~TfrmSourceEdit() = default;

// The kind is taken first because it decides how the address is kept, and the address before the
// name because an empty name falls back to the address's host.
KeywordSource TfrmSourceEdit::source() const {
  KeywordSource s;
  s.kind = static_cast<SourceKind>(ui->cbSourceKind->currentData().toInt());
  s.address = kept_address(normalise_address(utf8(ui->eSourceAddress->text())), s.kind);
  s.name = clean_name(utf8(ui->eSourceName->text()));
  if (s.name.empty()) s.name = clean_name(host_of(s.address));
  s.enabled = enabled_;
  return s;
}

// Fetches the address while the user waits. An address with a problem is told and not fetched, and
// read_ then stays as it was.
void TfrmSourceEdit::bSourceReadClick() {
  const std::string address = normalise_address(utf8(ui->eSourceAddress->text()));
  if (std::optional<std::string> why = address_problem(address)) {
    dialogs_.message(this, q(*why), gui::Icon::Warning);
    ui->eSourceAddress->setFocus();
    return;
  }
  ui->memSourcePreview->setPlainText(QString::fromUtf8("読み取り中..."));
  // The probe runs synchronously in this call, so a merely scheduled update might not show the
  // text until the fetch is over.
  ui->memSourcePreview->repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SourceProbe probe;
  // Override cursors stack up, so the one set above must be taken off on both ways out. After an
  // exception read_ is unchanged, and OK on a new source tries the read again.
  try {
    probe = probe_(address);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  show_probe(probe);
}

void TfrmSourceEdit::show_probe(const SourceProbe& probe) {
  // Set for a failed read too, so the next OK keeps a new source as typed, provided its address
  // has no problem. The kind and name fields are left alone in that case.
  read_ = true;
  if (!probe.source) {
    ui->memSourcePreview->setPlainText(q(probe.problem));
    dialogs_.message(this, q(probe.problem), gui::Icon::Warning);
    ui->eSourceAddress->setFocus();
    return;
  }
  const KeywordSource& found = *probe.source;
  ui->eSourceAddress->setText(q(found.address));
  ui->cbSourceKind->setCurrentIndex(found.kind == SourceKind::Mastodon ? 1 : 0);
  // A name already given to an edited source survives a new read; for a new source the found name
  // replaces whatever was typed. The preview below shows the found name either way.
  if (adding_ || ui->eSourceName->text().trimmed().isEmpty())
    ui->eSourceName->setText(q(found.name));
  QStringList lines;
  lines << QString::fromUtf8("種類: ") + q(format_caption(probe.fetch.format)) +
               (found.kind == SourceKind::Mastodon ? QString::fromUtf8(" (トレンドのタグ)")
                                                   : QString::fromUtf8(" のフィード"));
  lines << QString::fromUtf8("名前: ") + q(found.name);
  lines << QString::fromUtf8("項目: %1 件").arg(probe.fetch.keywords.size());
  // With 25 keywords, 20 are listed and "..." follows; with exactly 20 there is no "...".
  for (std::size_t i = 0; i < probe.fetch.keywords.size() && i < kPreviewKeywords; ++i)
    lines << QStringLiteral("  ") + gui::to_q(probe.fetch.keywords[i]);
  if (probe.fetch.keywords.size() > kPreviewKeywords) lines << QStringLiteral("  ...");
  lines << QString() << QString::fromUtf8("よければ OK で確定してください。");
  ui->memSourcePreview->setPlainText(lines.join(QLatin1Char('\n')));
  // From here Enter confirms, and the name is selected so that typing replaces it.
  ui->bSourceRead->setDefault(false);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
  ui->eSourceName->setFocus();
  ui->eSourceName->selectAll();
}

void TfrmSourceEdit::accept() {
  // The check runs on the address the caller will get, after normalising and cutting to the
  // server, not on the raw text.
  const KeywordSource s = source();
  if (std::optional<std::string> why = address_problem(s.address)) {
    dialogs_.message(this, q(*why), gui::Icon::Warning);
    ui->eSourceAddress->setFocus();
    return;
  }
  // Returns whatever the read gave, so the user sees the result before a second OK closes the
  // dialog.
  if (adding_ && !read_) {
    bSourceReadClick();
    return;
  }
  QDialog::accept();
}

}  // namespace ripplecast
