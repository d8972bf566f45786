#include "ripplecast/tfrm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <system_error>

#include "common/files.h"
#include "common/maker.h"
#include "common/profile.h"
#include "common/text.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/maker_services.h"
#include "gui/page_control.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "net/http_client.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/tally.h"
#include "ripplecast/pictures.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/api_access_holder.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/signer.h"
#include "ripplecast/twitter/token.h"
#include "ui_tfrm_main.h"
#include "xml/xml_document.h"

namespace ripplecast {

namespace {

constexpr int kOuterWidth = 930;
constexpr int kOuterHeight = 710;

const char kBusyExtracting[] = "抽出中";
const char kNothingSelected[] = "選択されていません.";
const char kNothingExtracted[] = "取得されていません.";
const char kSaveFailed[] =
    "セーブ失敗..書き込み禁止領域への保存もしくは既に他のアプリにより開かれています";
const char kCsvName[] = "キーワード一覧.csv";
const char kCsvFilter[] = "csvファイル(*.csv)";
const char kBusySearching[] = "検索中";
const char kNoUserName[] = "ユーザー名未入力";
const char kNoPassword[] = "パスワード未入力";
const char kRequestTokenError[] = "リクエストトークンエラー";
const char kTokenFailed[] = "トークン取得失敗";
const char kTokenDone[] = "取得完了しました.";
const char kPinCaption[] = "PIN入力";
const char kPinPrompt[] = "PINを入力してください";

// Runs a function when the scope ends, however it ends.
class AtExit {
 public:
  explicit AtExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~AtExit() { fn_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> fn_;
};

using gui::u8;

}  // namespace

TfrmMain::TfrmMain(MainServices s, QWidget* parent)
    : MainWindow(s.dialogs, std::move(s.program_folder), std::move(s.deploy), u8(kBuiltInTitle),
                 {kOuterWidth, kOuterHeight}, parent),
      ui(std::make_unique<Ui::TfrmMain>()),
      shell_(s.shell),
      secrets_(s.secrets),
      timings_(s.timings),
      account_(folder(), deploy(), secrets_),
      hosts_(TwitterHosts::from(deploy())) {
  IdHTTP1 = std::make_unique<ApiClient>(deploy(), timings_.api_read_timeout_ms);
  api_access_ = access_of(*IdHTTP1);
  signer_ = std::make_unique<Signer>(consumer_from(deploy()));
  IdHTTPAT = std::make_unique<ApiClient>(deploy(), timings_.token_read_timeout_ms);
  IdHTTP2 = std::make_unique<net::HttpClient>(
      gui::ripplecast_ping_settings(deploy(), timings_.ping_read_timeout_ms));
  XMLDocument1 = std::make_unique<xml::XmlDocument>();
  gui::MakerServices::Hooks hooks;
  hooks.ping_client = [this]() -> net::HttpClient& { return *IdHTTP2; };
  hooks.update_client = [this]() -> net::HttpClient& { return IdHTTP1->http(); };
  hooks.close_main = [this] { close(); };
  hooks.stop = stop_token();
  maker_ = std::make_unique<gui::MakerServices>(
      gui::MakerSettings::ripplecast(deploy(), QString::fromStdString(folder().string())),
      dialogs(), shell_, this, std::move(hooks));
  ui->setupUi(this);
  finish_controls();
  wire_handlers();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  if (!destroyed_) FormDestroy();
}

QWidget* TfrmMain::frmSub2() {
  if (!sub2_) {
    if (sub2_factory_)
      sub2_ = sub2_factory_(*this);
    else
      sub2_ = std::make_unique<TfrmSub2>(hosts_.home_url(), nullptr, timings_.sub2);
  }
  return sub2_.get();
}

// --- controls ---------------------------------------------------------------------------------

void TfrmMain::finish_controls() {
  setWindowIcon(QIcon(picture("icon")));
  QFont title_font = gui::ui_font(16);
  title_font.setBold(true);
  ui->Label1->setFont(title_font);
  show_version(ui->lblVer, common::kRipplecastVersion);

  ui->ePASS->set_star_mask();
  ui->eATS->set_star_mask();
  for (TCBEditEx* e : {ui->eID, ui->ePASS, ui->eAT, ui->eATS}) e->set_input_method(false);
  ui->eKwd->set_input_method(true);
  ui->memTweet->setAttribute(Qt::WA_InputMethodEnabled, true);
  ui->imfDef->setPixmap(picture("default_avatar"));

  ui->LvItiran->setFont(gui::ui_font(13));
  ui->LvItiran->setColumnWidth(0, 300);
  // After the font: the header takes its row height from the font it has when it is told.
  ui->LvItiran->verticalHeader()->setDefaultSectionSize(20);
  gui::keep_selection_visible(ui->LvItiran);
  ui->SpeedButton6->setIcon(QIcon(picture("copy")));
  ui->bSave->setIcon(QIcon(picture("save")));
  ui->SpeedButton1->setIcon(QIcon(picture("browser")));

  // A plain scroll box of the same look until the panel view is first needed (tweet_panels()).
  ui->sbTweet->viewport()->setPalette(ui->sbTweet->palette());
  ui->sbTweet->viewport()->setAutoFillBackground(true);

  ui->Image1->setPixmap(picture("banner"));
  // The transparent label over the banner takes its clicks.
  ui->Label8->setAttribute(Qt::WA_TranslucentBackground);

  timerSup = new QTimer(this);
  timerSup->setObjectName(QStringLiteral("timerSup"));
  timerSup->setInterval(1);
  timerSup->setSingleShot(true);
}

void TfrmMain::wire_handlers() {
  auto g = [this](auto fn) { return gui::guarded(dialogs(), this, fn); };
  connect(ui->bEnd, &QPushButton::clicked, this, g([this] { bEndClick(); }));
  connect(ui->bGetAll, &QPushButton::clicked, this, g([this] { bGetAllClick(); }));
  connect(ui->SpeedButton6, &QPushButton::clicked, this, g([this] { SpeedButton6Click(); }));
  connect(ui->bSave, &QPushButton::clicked, this, g([this] { bSaveClick(); }));
  connect(ui->lblVer, &gui::ClickLabel::clicked, this, g([this] { lblVerClick(); }));
  connect(ui->Label8, &gui::ClickLabel::clicked, this, g([this] { Label8Click(); }));
  connect(ui->Label8, &gui::ClickLabel::entered, this, g([this] { Label8MouseEnter(); }));
  connect(ui->Label8, &gui::ClickLabel::left, this, g([this] { Label8MouseLeave(); }));
  connect(timerSup, &QTimer::timeout, this, g([this] { timerSupTimer(); }));
  connect(ui->bGetToken, &QPushButton::clicked, this, g([this] { bGetTokenClick(); }));
  connect(ui->bKensaku, &QPushButton::clicked, this, g([this] { bKensakuClick(); }));
  connect(ui->bMKensaku, &QPushButton::clicked, this, g([this] { bMKensakuClick(); }));
  connect(ui->bPost, &QPushButton::clicked, this, g([this] { bPostClick(); }));
  connect(ui->SpeedButton1, &QPushButton::clicked, this, g([this] { SpeedButton1Click(); }));
  connect(ui->PageControl1, &QTabWidget::currentChanged, this, g([this] {
            if (ui->PageControl1->currentWidget() == ui->TabSheet2) tweet_panels();
          }));
  connect(ui->LvItiran->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            gui::run_guarded(dialogs(), this, [&] {
              // The old row is deselected first, then the new one selected.
              for (const QItemSelectionRange& r : deselected)
                for (int row = r.top(); row <= r.bottom(); ++row) LvItiranSelectItem(row, false);
              for (const QItemSelectionRange& r : selected)
                for (int row = r.top(); row <= r.bottom(); ++row) LvItiranSelectItem(row, true);
            });
          });
}

// --- lifecycle --------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
  const bool passed = create({
                                 [this] { silent_check = false; },
                                 [this] {
                                   IdHTTP1->warm_up();
                                   IdHTTPAT->warm_up();
                                 },
                                 [] { seed_nonce_generator(); },
                                 [this] { Dsp_Form(); },
                                 [this] { Read_ini(); },
                                 [this] { Load_List(); },
                             },
                             [this] { return get_idFile(); });
  if (passed) timerSup->start();
}

void TfrmMain::FormDestroy() {
  destroyed_ = true;
  // Each file on its own: one that cannot be written costs none of the others.
  step([this] { Save_ini(); });
  step([this] { Save_List(); });
}

void TfrmMain::closed() {
  // The browser window goes with the main window.
  if (sub2_) sub2_->close();
}

void TfrmMain::bEndClick() {
  close();
}

void TfrmMain::report(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) gui::show_error(dialogs(), this, QString::fromStdString(e));
}

void TfrmMain::Dsp_Form() {
  const auto tmp = folder() / kTmpFolder;
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  if (ec) throw common::FileError(tmp.string() + ": " + ec.message());
  for (QLineEdit* e : {static_cast<QLineEdit*>(ui->eID), static_cast<QLineEdit*>(ui->ePASS),
                       static_cast<QLineEdit*>(ui->eAT), static_cast<QLineEdit*>(ui->eATS)})
    e->clear();
  ui->lblSyori->clear();
  ui->lblIngKWD->clear();
  ui->LvItiran->setRowCount(0);
  ui->eKwd->clear();
  ui->rdoMode1->setChecked(true);
  ui->memTweet->clear();
  ui->PageControl1->setCurrentIndex(0);
  // Panels not made yet are made empty.
  if (tweetPanels) tweetPanels->SBClear();
}

TweetPanels* TfrmMain::tweet_panels() {
  if (!tweetPanels) {
    // A hundred slots of seven controls each: made when the tweet tab is first used, so that
    // start-up does not pay for them.
    auto* panels = new TweetPanels(ui->TabSheet2);
    panels->setAccessibleName(ui->sbTweet->accessibleName());
    panels->setMinimumHeight(ui->sbTweet->minimumHeight());
    QWidget* placeholder = ui->sbTweet;
    delete ui->TabSheet2->layout()->replaceWidget(placeholder, panels);
    delete placeholder;
    QWidget::setTabOrder(ui->bMKensaku, panels);
    tweetPanels = panels;
    ui->sbTweet = panels;
    wire_tweet_panels(panels);
    panels->show();
  }
  return tweetPanels;
}

// --- account settings -------------------------------------------------------------------------

void TfrmMain::Read_ini() {
  std::vector<std::string> errors;
  const Account a = account_.load(errors);
  ui->eID->setText(gui::to_q(a.id));
  ui->eAT->setText(gui::to_q(a.access_token));
  ui->eATS->setText(gui::to_q(a.token_secret));
  dist_followed = a.dist_followed;
  (a.mode == 2 ? ui->rdoMode2 : ui->rdoMode1)->setChecked(true);
  ui->ePASS->setText(gui::to_q(a.password));
  // The store's value is fetched once the window is on screen (load_token_secret): the secret
  // service may be slow to answer or ask the user to unlock it.
  secret_pending_ = true;
  report(errors);
}

void TfrmMain::load_token_secret() {
  if (!secret_pending_) return;
  secret_pending_ = false;
  if (std::optional<common::Text> stored = account_.read_stored_secret())
    if (!ui->eATS->isModified()) ui->eATS->setText(gui::to_q(*stored));
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (secret_pending_ && !secret_scheduled_) {
    secret_scheduled_ = true;
    QTimer::singleShot(0, this, gui::guarded(dialogs(), this, [this] { load_token_secret(); }));
  }
}

void TfrmMain::Save_ini() {
  load_token_secret();  // so that a value never fetched is not overwritten
  Account a;
  a.id = gui::from_q(ui->eID->text());
  a.password = gui::from_q(ui->ePASS->text());
  a.access_token = gui::from_q(ui->eAT->text());
  a.token_secret = gui::from_q(ui->eATS->text());
  a.dist_followed = dist_followed;
  a.mode = ui->rdoMode1->isChecked() ? 1 : 2;
  report(account_.save(a));
}

// --- profile and maker services ---------------------------------------------------------------

bool TfrmMain::get_idFile() {
  const common::Profile p = read_gate_profile(common::ProfileLayout::Ripplecast);
  aff_type = p.aff_type;
  aff_id = p.aff_id;
  dist_account = p.dist_account;
  return p.passed;
}

void TfrmMain::timerSupTimer() {
  maker_->start_up_tick(timerSup, silent_check);
}

void TfrmMain::lblVerClick() {
  maker_->update_check(silent_check);
}

void TfrmMain::Label8Click() {
  maker_->open_affiliate(aff_type, aff_id);
}

void TfrmMain::Label8MouseEnter() {
  ui->Label8->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::Label8MouseLeave() {
  ui->Label8->unsetCursor();
}

// --- keyword list -----------------------------------------------------------------------------

void TfrmMain::set_row(int row, const common::Text& keyword, const common::Text& score) {
  ui->LvItiran->setItem(row, 0, new QTableWidgetItem(gui::to_q(keyword)));
  auto* score_item = new QTableWidgetItem(gui::to_q(score));
  score_item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ui->LvItiran->setItem(row, 1, score_item);
}

std::vector<KeywordRow> TfrmMain::rows() const {
  std::vector<KeywordRow> out;
  out.reserve(static_cast<size_t>(ui->LvItiran->rowCount()));
  for (int r = 0; r < ui->LvItiran->rowCount(); ++r) {
    const QTableWidgetItem* k = ui->LvItiran->item(r, 0);
    const QTableWidgetItem* s = ui->LvItiran->item(r, 1);
    out.push_back(
        {k ? gui::from_q(k->text()) : common::Text(), s ? gui::from_q(s->text()) : common::Text()});
  }
  return out;
}

void TfrmMain::set_rows(const std::vector<KeywordRow>& list) {
  ui->LvItiran->setRowCount(0);
  // All rows at once: the list shows them together, and is far quicker to fill that way.
  ui->LvItiran->setRowCount(static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    set_row(static_cast<int>(i), list[i].keyword, list[i].score);
}

void TfrmMain::bGetAllClick() {
  ui->lblSyori->setText(u8(kBusyExtracting));
  ui->bGetAll->setEnabled(false);
  ui->lblIngKWD->clear();
  ui->LvItiran->setRowCount(0);
  ui->lblSyori->repaint();
  const Busy busy(*this);
  const AtExit finish([this] {
    ui->lblSyori->clear();
    ui->bGetAll->setEnabled(true);
    ui->lblIngKWD->clear();
  });
  const common::Pump step_fn = gui::pump_step;
  const KeywordProgress progress = [this](const common::Text& keyword) {
    ui->lblIngKWD->setText(gui::to_q(keyword));
    ui->lblIngKWD->repaint();
  };
  if (!collator_) collator_ = std::make_unique<KeywordCollator>();
  FeedReader reader(*IdHTTP1, *XMLDocument1, deploy(), step_fn, progress, stop_token());
  const common::Text result = GetAll(reader, step_fn, *collator_, stop_token());
  // The window is closing: it closes once this has returned.
  if (closing()) return;
  set_rows(rows_from_tally(result));
}

void TfrmMain::LvItiranSelectItem(int row, bool) {
  const QTableWidgetItem* item = ui->LvItiran->item(row, 0);
  if (item) ui->eKwd->setText(item->text());
}

void TfrmMain::SpeedButton6Click() {
  const QList<QTableWidgetSelectionRange> ranges = ui->LvItiran->selectedRanges();
  if (ui->LvItiran->rowCount() == 0 || ranges.isEmpty()) {
    dialogs().message(this, u8(kNothingSelected), gui::Icon::None, QString());
    return;
  }
  const QTableWidgetItem* item = ui->LvItiran->item(ranges.front().topRow(), 0);
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(item ? item->text() : QString());
}

void TfrmMain::bSaveClick() {
  if (ui->LvItiran->rowCount() == 0) {
    dialogs().message(this, u8(kNothingExtracted), gui::Icon::None, QString());
    return;
  }
  const std::optional<QString> path =
      dialogs().save_file(this, u8(kCsvName), u8(kCsvFilter), QStringLiteral("csv"));
  if (!path || path->isEmpty()) return;
  try {
    write_csv_export(std::filesystem::path(path->toStdString()), rows());
  } catch (const std::exception&) {
    dialogs().message(this, u8(kSaveFailed), gui::Icon::None, QString());
  }
}

void TfrmMain::Load_List() {
  ui->LvItiran->setRowCount(0);
  std::vector<KeywordRow> list;
  try {
    list = ripplecast::Load_List(folder() / kKeywordListFile);
  } catch (...) {
    // Left alone at exit, so what it holds is not lost.
    list_readable_ = false;
    throw;
  }
  set_rows(list);
}

void TfrmMain::Save_List() {
  if (!list_readable_) return;
  ripplecast::Save_List(folder() / kKeywordListFile, rows());
}

// --- tweet tab --------------------------------------------------------------------------------

void TfrmMain::wire_tweet_panels(TweetPanels* panels) {
  connect(panels, &TweetPanels::ImgClick, this,
          [this](int n) { gui::run_guarded(dialogs(), this, [&] { ImgClick(n); }); });
  connect(panels, &TweetPanels::URLClick, this, [this](const QString& link) {
    gui::run_guarded(dialogs(), this, [&] { reTXTURLClick(link); });
  });
  connect(panels, &TweetPanels::RTClick, this,
          [this](int n) { gui::run_guarded(dialogs(), this, [&] { bRTClick(n); }); });
}

void TfrmMain::message(const QString& text) {
  dialogs().message(this, text, gui::Icon::None, QString());
}

AccountInputs TfrmMain::account_inputs() const {
  return {gui::from_q(ui->eID->text()), gui::from_q(ui->ePASS->text()),
          gui::from_q(ui->eAT->text()), gui::from_q(ui->eATS->text())};
}

void TfrmMain::SBClear() {
  tweet_panels()->SBClear();
}

void TfrmMain::bKensakuClick() {
  const InputCheck check = check_search_inputs(gui::from_q(ui->eKwd->text()), account_inputs());
  if (!check.go) {
    if (!check.message.empty()) message(gui::to_q(check.message));
    return;
  }
  run_retrieval([this] { main_proc(); });
}

void TfrmMain::bMKensakuClick() {
  const InputCheck check = check_mentions_inputs(account_inputs());
  if (!check.go) {
    if (!check.message.empty()) message(gui::to_q(check.message));
    return;
  }
  run_retrieval([this] { main_proc2(); });
}

void TfrmMain::run_retrieval(const std::function<void()>& fn) {
  ui->grpLOGIN->setEnabled(false);
  ui->bKensaku->setEnabled(false);
  ui->bMKensaku->setEnabled(false);
  ui->lblSyori->setText(u8(kBusySearching));
  repaint();
  const Busy busy(*this);
  const AtExit restore([this] {
    ui->lblSyori->clear();
    ui->grpLOGIN->setEnabled(true);
    ui->bKensaku->setEnabled(true);
    ui->bMKensaku->setEnabled(true);
  });
  fn();
}

void TfrmMain::main_proc() {
  SBClear();
  const Retrieval r = fetch_search(*signer_, api_access_, hosts_, gui::from_q(ui->eKwd->text()),
                                   ui->rdoMode2->isChecked(), gui::from_q(ui->eAT->text()),
                                   gui::from_q(ui->eATS->text()));
  show_statuses(r.statuses);
}

void TfrmMain::main_proc2() {
  SBClear();
  const Retrieval r = fetch_mentions(*signer_, api_access_, hosts_, gui::from_q(ui->eAT->text()),
                                     gui::from_q(ui->eATS->text()));
  show_statuses(r.statuses);
}

void TfrmMain::show_statuses(const std::vector<Status>& statuses) {
  TweetPanels* panels = tweet_panels();
  const QImage fallback = ui->imfDef->pixmap().toImage();
  const std::filesystem::path tmp = folder() / kTmpFolder;
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);  // in case it went away since start-up
  const int count = static_cast<int>(std::min<size_t>(statuses.size(), TweetPanels::kSlots));
  for (int n = 0; n < count; ++n) {
    const Status& status = statuses[static_cast<size_t>(n)];
    // The client of the moment: a post meanwhile may have made it anew.
    const std::optional<std::filesystem::path> file =
        download_picture(IdHTTP1->http(), status.profile_image_url, tmp);
    panels->fill_slot(n, status, take_profile_picture(file, fallback));
    panels->repaint();
    // Between two blocking requests: pending events without a pause, and an end once the
    // window is closing.
    QCoreApplication::processEvents();
    if (stop_token().stop_requested()) return;
  }
}

void TfrmMain::ImgClick(int n) {
  const TweetPanels* panels = tweet_panels();
  if (n < 0 || n >= TweetPanels::kSlots) return;
  shell_.open_url(QString::fromStdString(hosts_.profile_url(gui::from_q(panels->screen_name(n)))));
}

void TfrmMain::reTXTURLClick(const QString& link_text) {
  shell_.open_url(link_text);
}

void TfrmMain::bRTClick(int n) {
  const TweetPanels* panels = tweet_panels();
  if (n < 0 || n >= TweetPanels::kSlots) return;
  ui->memTweet->setPlainText(gui::to_q(
      retweet_text(gui::from_q(panels->screen_name(n)), gui::from_q(panels->tweet_text(n)))));
  QTextCursor caret = ui->memTweet->textCursor();
  caret.setPosition(0);
  ui->memTweet->setTextCursor(caret);
  ui->memTweet->setFocus();
}

void TfrmMain::bPostClick() {
  const common::Text memo = gui::from_q(ui->memTweet->toPlainText());
  if (!has_tweet(memo)) return;
  ui->bPost->setEnabled(false);
  repaint();
  const Busy busy(*this);
  PostResult result;
  {
    const AtExit enable([this] { ui->bPost->setEnabled(true); });
    result = post_tweet(*signer_, api_access_, hosts_, memo, gui::from_q(ui->eAT->text()),
                        gui::from_q(ui->eATS->text()));
  }
  if (result.outcome == PostOutcome::Posted) ui->memTweet->clear();
  message(gui::to_q(post_message(result.outcome)));
}

void TfrmMain::SpeedButton1Click() {
  shell_.open_url(QString::fromStdString(hosts_.profile_url(gui::from_q(ui->eID->text()))));
}

// --- token flow -------------------------------------------------------------------------------

void TfrmMain::bGetTokenClick() {
  if (common::trim_blanks(gui::from_q(ui->eID->text())).empty()) {
    dialogs().message(this, u8(kNoUserName), gui::Icon::Error, QString());
    ui->eID->setFocus();
    return;
  }
  if (common::trim_blanks(gui::from_q(ui->ePASS->text())).empty()) {
    dialogs().message(this, u8(kNoPassword), gui::Icon::Error, QString());
    ui->ePASS->setFocus();
    return;
  }
  auto* browser = qobject_cast<TfrmSub2*>(frmSub2());
  if (!browser) throw std::runtime_error("browser window not available");
  ui->bGetToken->setEnabled(false);
  const Busy busy(*this);
  const AtExit end([this, browser] {
    browser->hide();
    ui->bGetToken->setEnabled(true);
  });
  browser->show();
  browser->raise();
  // A close meanwhile ends the browser's waits at their next step.
  const std::stop_callback abort_waits(stop_token(), [browser] { browser->abort_waits(); });
  try {
    get_token(*browser);
  } catch (const std::exception&) {
    // A page given up half-way by a closing window is no failure to report.
    if (!closing()) throw;
  }
}

void TfrmMain::get_token(TfrmSub2& browser) {
  // Every browser wait returns early once the window is closing; nothing more is then shown.
  const std::stop_token stop = stop_token();
  auto failure = [this](const std::exception& e) { message(QString::fromUtf8(e.what())); };
  const OAuthConsumer& consumer = signer_->consumer();

  std::string answer;
  try {
    answer = send_token_exchange(
        IdHTTPAT->http(),
        request_token_exchange(hosts_, consumer, signer_->nonce(), signer_->timestamp()));
  } catch (const std::exception& e) {
    failure(e);
    return;
  }
  const TokenPair request = read_token_response(answer);
  if (!request.complete()) {
    message(u8(kRequestTokenError));
    return;
  }

  browser.Log_Out();
  if (stop.stop_requested()) return;
  browser.choose_document_complete();
  if (!browser.WaitNavigate(authorize_url(hosts_, request.token))) {
    browser.choose_navigation_complete();
    return;
  }
  browser.choose_navigation_complete();
  browser.WaitRefresh();
  if (stop.stop_requested()) return;
  browser.AutoInput("input", "text", gui::from_q(ui->eID->text()), "session[username_or_email]");
  browser.AutoInput("input", "password", gui::from_q(ui->ePASS->text()), "session[password]");
  browser.choose_document_complete();
  if (!browser.WaitClick2("input", "allow")) {
    browser.choose_navigation_complete();
    return;
  }
  browser.choose_navigation_complete();
  if (stop.stop_requested()) return;
  common::Text source;
  try {
    source = browser.GetSource();
  } catch (const std::exception&) {
    return;
  }

  std::optional<std::string> pin = pin_from_page(source);
  if (!pin) {
    const std::optional<QString> typed =
        dialogs().input(this, u8(kPinCaption), u8(kPinPrompt), QString());
    if (stop.stop_requested()) return;
    if (!typed || typed->isEmpty()) return;
    pin = gui::from_q(*typed);
  }

  try {
    answer = send_token_exchange(
        IdHTTPAT->http(), access_token_exchange(hosts_, consumer, request.token, request.secret,
                                                *pin, signer_->nonce(), signer_->timestamp()));
  } catch (const std::exception& e) {
    failure(e);
    return;
  }
  const TokenPair access = read_token_response(answer);
  if (!access.complete()) {
    message(u8(kTokenFailed));
    return;
  }
  // A stored secret not fetched yet must not overwrite the new one later.
  load_token_secret();
  ui->eAT->setText(gui::to_q(access.token));
  ui->eATS->setText(gui::to_q(access.secret));
  message(u8(kTokenDone));

  if (!dist_followed) {
    dialogs().message(this, gui::to_q(follow_message(dist_account)), gui::Icon::Information,
                      QString());
    follow_distributor(*signer_, api_access_, hosts_, dist_account, gui::from_q(ui->eAT->text()),
                       gui::from_q(ui->eATS->text()));
    // Once only, whether or not it went through.
    dist_followed = true;
  }
}

}  // namespace ripplecast
