#include "ripplecast/tfrm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <system_error>

#include "common/at_exit.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/label_holder.h"
#include "gui/maker_services.h"
#include "gui/module_loader.h"
#include "gui/qtext.h"
#include "gui/source_report_dialog.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "net/http_client.h"
#include "ripplecast/history/history_store.h"
#include "ripplecast/history/history_view.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/source_fetch.h"
#include "ripplecast/keywords/sources_file.h"
#include "ripplecast/keywords/tally.h"
#include "ripplecast/keywords/watch_entries.h"
#include "ripplecast/pictures.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_sources.h"
#include "ripplecast/tweet_counter.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/api_access_holder.h"
#include "ripplecast/twitter/signer.h"
#include "ui_tfrm_main.h"
#include "xml/xml_document.h"

// The install rules name the history module's folder; a build without them finds it beside the
// executable or in the build tree only.
#ifndef RH_HISTORY_MODULE_INSTALLED
#define RH_HISTORY_MODULE_INSTALLED ""
#endif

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
const char kNoSources[] = "有効な取得元がありません. 「取得元の設定」で読む取得元を選んでください.";
const char kSourcesKept[] = "組み込みの取得元で抽出します. このファイルは書き換えません.";
const char kSourcesNote[] = "sources.ini を読めないため、組み込みの取得元で抽出しました.";
constexpr int kChangeColumn = 2;  // "前回比"
constexpr int kChangeColumnWidth = 70;
const QColor kRiseColour(0xC0, 0x00, 0x00);
const QColor kFallColour(0x00, 0x40, 0xC0);
// The history module was not found or not loaded (the log says which).
const char kHistoryNotLoaded[] = "履歴ウィンドウを開けませんでした。";

// The history window's module, loaded at the first "履歴" click and kept.
HistoryViewCreate history_module() {
  static HistoryViewCreate entry = nullptr;
  if (entry) return entry;
  const gui::ModuleSearch search{QLatin1String(kHistoryModuleFileName), "RH_HISTORY_MODULE",
                                 QStringLiteral(RH_HISTORY_MODULE_INSTALLED),
                                 QStringLiteral(RH_HISTORY_MODULE_BUILT)};
  entry = reinterpret_cast<HistoryViewCreate>(
      gui::load_module_entry(search, kHistoryViewEntry, "History window module"));
  return entry;
}

using common::AtExit;
using gui::u8;

}  // namespace

TfrmMain::TfrmMain(MainServices s, QWidget* parent)
    : MainWindow(s.dialogs, s.shell, std::move(s.program_folder), std::move(s.deploy),
                 u8(kBuiltInTitle), {kOuterWidth, kOuterHeight}, parent),
      ui(std::make_unique<Ui::TfrmMain>()),
      secrets_(s.secrets),
      timings_(s.timings),
      account_(folder(), deploy(), secrets_),
      kept_answers_(folder() / kFeedCacheFolder),
      hosts_(TwitterHosts::from(deploy())) {
  set_profile_file(std::move(s.profile_file));
  IdHTTP1 = std::make_unique<ApiClient>(deploy(), timings_.api_read_timeout_ms);
  api_access_ = access_of(*IdHTTP1);
  signer_ = std::make_unique<Signer>(consumer_from(deploy()));
  IdHTTPAT = std::make_unique<ApiClient>(deploy(), timings_.token_read_timeout_ms);
  IdHTTP2 = std::make_unique<net::HttpClient>(
      gui::ripplecast_ping_settings(deploy(), timings_.ping_read_timeout_ms));
  XMLDocument1 = std::make_unique<xml::XmlDocument>();
  maker_ = make_maker_services(
      gui::MakerSettings::ripplecast(deploy(), QString::fromStdString(folder().string())),
      [this]() -> net::HttpClient& { return *IdHTTP2; },
      [this]() -> net::HttpClient& { return IdHTTP1->http(); });
  ui->setupUi(this);
  finish_controls();
  wire_handlers();
  FormCreate();
  if (quit_requested()) return;
  gui::WatchHooks hooks;
  hooks.busy = [this] { return busy(); };
  hooks.automatic_run = [this] { gui::run_guarded(dialogs(), this, [this] { bGetAllClick(); }); };
  hooks.close_for_good = [this] { close_for_good(); };
  watch_ = std::make_unique<gui::WatchSupport>(this, folder(), dialogs(), std::move(hooks),
                                               timings_.watch);
  // The first extraction is compared with the list loaded at start.
  watch_->set_previous(watch_entries(rows()));
  // A note that comes once the desktop has answered.
  connect(watch_.get(), &gui::WatchSupport::report_changed, this,
          [this] { refresh_report_dialog(); });
  when_painted([this] { watch_->start(); });
}

TfrmMain::~TfrmMain() {
  if (!destroyed_) FormDestroy();
  // Before the store it reads from.
  delete frmHistory_.data();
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
  secret_fields_.push_back({&account_.token_secret(), gui::SecretEdit(ui->eATS)});
  secret_fields_.push_back({&account_.password(), gui::SecretEdit(ui->ePASS)});
  for (TCBEditEx* e : {ui->eID, ui->ePASS, ui->eAT, ui->eATS, ui->eServer})
    e->set_input_method(false);
  ui->eKwd->set_input_method(true);
  ui->memTweet->setAttribute(Qt::WA_InputMethodEnabled, true);
  tweetCounter_ = new TweetCounter(ui->memTweet, ui->lblTweetLeft);
  ui->imfDef->setPixmap(picture("default_avatar"));

  // Every keyword taken is shown at once; held apart, it repaints the label only.
  gui::hold_label(ui->lblIngKWD);

  ui->LvItiran->setFont(gui::ui_font(13));
  ui->LvItiran->setColumnWidth(0, 300);
  ui->LvItiran->setColumnWidth(kChangeColumn, kChangeColumnWidth);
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

  timerSup = make_start_up_timer("timerSup");
}

void TfrmMain::wire_handlers() {
  auto g = [this](auto fn) { return gui::guarded(dialogs(), this, fn); };
  connect(ui->bEnd, &QPushButton::clicked, this, g([this] { bEndClick(); }));
  connect(ui->bGetAll, &QPushButton::clicked, this, g([this] { bGetAllClick(); }));
  connect(ui->bReport, &QPushButton::clicked, this, g([this] { bReportClick(); }));
  connect(ui->bSources, &QPushButton::clicked, this, g([this] { bSourcesClick(); }));
  connect(ui->bWatch, &QPushButton::clicked, this, g([this] { bWatchClick(); }));
  connect(ui->SpeedButton6, &QPushButton::clicked, this, g([this] { SpeedButton6Click(); }));
  connect(ui->bSave, &QPushButton::clicked, this, g([this] { bSaveClick(); }));
  connect(ui->bHistory, &QPushButton::clicked, this, g([this] { bHistoryClick(); }));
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
  connect(ui->cmbKind, &QComboBox::currentIndexChanged, this, g([this] { cmbKindChange(); }));
  connect(ui->bAuthorize, &QPushButton::clicked, this, g([this] { bAuthorizeClick(); }));
  connect(ui->eServer, &QLineEdit::textChanged, this, g([this] { show_mastodon_account(); }));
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
                                   // Made once the window is on screen, in this order, and
                                   // in any case before either client's first request.
                                   IdHTTP1->warm_up_later();
                                   IdHTTPAT->warm_up_later(IdHTTP1.get());
                                   when_painted([this] { IdHTTPAT->run_pending_warm_up(); });
                                 },
                                 [] { seed_nonce_generator(); },
                                 [this] { Dsp_Form(); },
                                 [this] { Read_ini(); },
                                 [this] { Load_List(); },
                                 [this] { Load_Sources(); },
                                 // Opened once the window is on screen, or at its first
                                 // use if that comes sooner.
                                 [this] {
                                   when_painted([this] {
                                     if (!history_) open_history();
                                   });
                                 },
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

bool TfrmMain::hide_instead_of_closing() {
  return watch_ && watch_->hide_to_tray();
}

void TfrmMain::closed() {
  // The browser and history windows go with the main window.
  if (sub2_) sub2_->close();
  if (frmHistory_) frmHistory_->close();
  if (watch_) watch_->closed();
}

void TfrmMain::bEndClick() {
  close_for_good();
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
  ui->cmbKind->setCurrentIndex(0);
  ui->eServer->clear();
  ui->memTweet->clear();
  ui->PageControl1->setCurrentIndex(0);
  // Panels not made yet are made empty.
  if (tweetPanels) tweetPanels->SBClear();
}

// --- account settings -------------------------------------------------------------------------

void TfrmMain::Read_ini() {
  std::vector<std::string> errors;
  const Account a = account_.load(errors);
  ui->eID->setText(gui::to_q(a.id));
  ui->eAT->setText(gui::to_q(a.access_token));
  for (SecretField& f : secret_fields_) f.edit.show(f.secret->value());
  dist_followed = a.dist_followed;
  (a.mode == 2 ? ui->rdoMode2 : ui->rdoMode1)->setChecked(true);
  mastodon_ = a.m;
  ui->eServer->setText(gui::to_q(a.m.server));
  ui->cmbKind->setCurrentIndex(a.mastodon ? 1 : 0);
  show_account_kind();
  show_mastodon_account();
  // The store is asked once the window is on screen (read_stored_secrets): it may be slow to
  // answer, or ask the user to unlock it.
  secrets_pending_ = true;
  report(errors);
}

void TfrmMain::read_stored_secrets() {
  if (!secrets_pending_) return;
  secrets_pending_ = false;
  account_.secrets().read([this](gui::KeptSecret& secret) {
    for (SecretField& f : secret_fields_)
      if (f.secret == &secret) f.edit.show_unless_changed(secret.value());
  });
}

const gui::SecretEdit& TfrmMain::secret_edit(const QString& name) const {
  for (const SecretField& f : secret_fields_)
    if (f.secret->place().name == name) return f.edit;
  throw std::logic_error("no field for the secret " + name.toStdString());
}

common::Text TfrmMain::token_secret() const {
  return secret_edit(QString::fromLatin1(kSecretName)).value();
}

common::Text TfrmMain::password() const {
  return secret_edit(QString::fromLatin1(kPasswordName)).value();
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (secrets_pending_ && !secrets_scheduled_) {
    secrets_scheduled_ = true;
    QTimer::singleShot(0, this, gui::guarded(dialogs(), this, [this] { read_stored_secrets(); }));
  }
}

void TfrmMain::Save_ini() {
  Account a;
  a.id = gui::from_q(ui->eID->text());
  a.password = password();
  a.access_token = gui::from_q(ui->eAT->text());
  a.token_secret = token_secret();
  a.dist_followed = dist_followed;
  a.mode = ui->rdoMode1->isChecked() ? 1 : 2;
  a.mastodon = mastodon_chosen();
  a.m = mastodon_;
  a.m.server = gui::from_q(ui->eServer->text());
  a.mastodon_token = mastodon_token();
  a.mastodon_client_secret = mastodon_client_secret();
  // A store still asked is given up: what it holds is not known, so it is not written.
  const gui::SecretsSaved saved = account_.save(a);
  for (const std::string& m : saved.errors)
    gui::show_error(dialogs(), this, QString::fromStdString(m));
  // Where the secrets went instead of the store: told once, as news rather than an error.
  if (!saved.notice.empty())
    dialogs().message(this, QString::fromStdString(saved.notice), gui::Icon::Information,
                      QString());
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
  // The tick may come before the window's first paint; its requests wait for it.
  when_painted([this] { maker_->start_up_tick(timerSup, silent_check); });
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

void TfrmMain::set_rows(const std::vector<KeywordRow>& list,
                        const std::vector<KeywordChange>& changes) {
  list_rows_ = list;
  ui->LvItiran->setRowCount(0);
  // All rows at once: the list shows them together, and is far quicker to fill that way.
  ui->LvItiran->setRowCount(static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    set_row(static_cast<int>(i), list[i].keyword, list[i].score);
    if (i >= changes.size() || changes[i].kind == KeywordChange::Kind::Same) continue;
    // View only: rows() reads the first two columns, so copy, export and kwd.lst never see it.
    auto* change = new QTableWidgetItem(QString::fromStdString(change_text(changes[i])));
    change->setTextAlignment(Qt::AlignCenter);
    change->setForeground(changes[i].kind == KeywordChange::Kind::Fell ? kFallColour : kRiseColour);
    ui->LvItiran->setItem(static_cast<int>(i), kChangeColumn, change);
  }
}

void TfrmMain::bGetAllClick() {
  const std::vector<KeywordSource> reading = enabled_sources(sources_);
  // Nothing to read would only empty the list.
  if (reading.empty()) {
    message(u8(kNoSources));
    return;
  }
  // The list shown before the extraction is what "前回比" and the watch list compare with.
  const std::vector<KeywordRow> previous = rows();
  // A close ends the extraction unfinished: the list it emptied comes back, on screen and in
  // kwd.lst.
  const std::vector<KeywordRow> before = list_rows_;
  if (watch_) watch_->run_started();
  ui->lblSyori->setText(u8(kBusyExtracting));
  ui->bGetAll->setEnabled(false);
  // The list of sources holds still while it is read.
  ui->bSources->setEnabled(false);
  ui->lblIngKWD->clear();
  ui->LvItiran->setRowCount(0);
  ui->lblSyori->repaint();
  const Busy busy(*this);
  const AtExit finish([this] {
    ui->lblSyori->clear();
    ui->bGetAll->setEnabled(true);
    ui->bSources->setEnabled(true);
    ui->lblIngKWD->clear();
  });
  // The walks and the count have work of their own between steps: events without a pause.
  const common::Pump step_fn = gui::pump_events;
  const KeywordProgress progress = [this](const common::Text& keyword) {
    ui->lblIngKWD->setText(gui::to_q(keyword));
    ui->lblIngKWD->repaint();
  };
  if (!collator_) collator_ = std::make_unique<KeywordCollator>();
  FeedReader reader(*IdHTTP1, *XMLDocument1, deploy(), step_fn, progress, stop_token());
  reader.keep_answers(&kept_answers_, watch_ && watch_->scheduled_run());
  std::vector<std::string> names;
  for (const KeywordSource& source : reading) names.push_back(source.name);
  report::RunRecorder run(names);
  if (!sources_writable_) run.note(kSourcesNote);
  reader.record_into(&run);
  const common::Text result =
      GetAll(reader, reading, step_fn, gui::pumped_wait(), *collator_, stop_token());
  // Also a run cut short by the closing window keeps what it reached.
  last_run_report_ = run.finish_run();
  has_run_report_ = true;
  // The window is closing: it closes once this has returned.
  if (closing()) {
    set_rows(before, last_changes_);
    return;
  }
  ui->bReport->setEnabled(true);
  if (last_run_report_.all_failed()) {
    // Not one feed could be read (no network): that says nothing about the keywords. The list
    // and its marks stay as they were, on screen and in kwd.lst, and neither the history nor
    // the watch list hears of the run.
    set_rows(before, last_changes_);
    last_run_report_.notes.push_back(kNothingFetchedMessage);
    refresh_report_dialog();
    // An automatic run leaves it to the report: a box would hold up the runs after it.
    if (!watch_ || !watch_->automatic_run()) message(u8(kNothingFetchedMessage));
    return;
  }
  const std::vector<KeywordRow> list = rows_from_tally(result);
  last_changes_ = compare_lists(previous, list);
  risen_keywords_ = ripplecast::risen_keywords(list, last_changes_);
  set_rows(list, last_changes_);
  record_run(list);
  if (watch_) watch_->after_run(watch_entries(previous, list), last_run_report_);
  refresh_report_dialog();
}

void TfrmMain::refresh_report_dialog() {
  if (gui::SourceReportDialog* open = gui::source_report_dialog(this); open && open->isVisible())
    open->set_report(last_run_report_);
}

const gui::WatchNotices::Outcome& TfrmMain::watch_outcome() const {
  static const gui::WatchNotices::Outcome kNone;
  return watch_ ? watch_->outcome() : kNone;
}

void TfrmMain::bReportClick() {
  if (!has_run_report_) return;
  gui::show_source_report(this, last_run_report_);
}

void TfrmMain::Load_Sources() {
  SourcesFile file = read_sources_file(folder() / kSourcesFile);
  sources_ = std::move(file.list);
  sources_writable_ = common::may_write_back(file.status);
  sources_problem_ = file.error;
  if (!sources_writable_) throw common::FileError(file.error + "\n" + kSourcesKept);
}

void TfrmMain::bSourcesClick() {
  // What "テスト" and the first fetch of an address use: a client of their own, set up as
  // IdHTTP1 is before every source, and a document of their own, so an extraction's are never
  // touched.
  auto client = [this] {
    return std::make_unique<ApiClient>(deploy(), timings_.api_read_timeout_ms);
  };
  SourcesDialogServices services{
      dialogs(),
      deploy(),
      folder() / kSourcesFile,
      sources_writable_,
      sources_problem_,
      [this, client](const KeywordSource& source) {
        const std::unique_ptr<ApiClient> api = client();
        xml::XmlDocument doc;
        return fetch_source(source, {*api, doc, deploy(), gui::pump_step, {}, stop_token()});
      },
      [this, client](const std::string& address) {
        const std::unique_ptr<ApiClient> api = client();
        xml::XmlDocument doc;
        return probe_source(address, {*api, doc, deploy(), gui::pump_step, {}, stop_token()});
      },
      [this]() -> const KeywordCollator& {
        if (!collator_) collator_ = std::make_unique<KeywordCollator>();
        return *collator_;
      },
  };
  TfrmSources dialog(this, sources_, std::move(services));
  if (dialog.exec() == QDialog::Accepted) sources_ = dialog.sources();
}

void TfrmMain::bWatchClick() {
  if (watch_) watch_->edit_words();
}

void TfrmMain::LvItiranSelectItem(int row, bool) {
  const QTableWidgetItem* item = ui->LvItiran->item(row, 0);
  if (item) ui->eKwd->setText(item->text());
}

void TfrmMain::SpeedButton6Click() {
  const QList<QTableWidgetSelectionRange> ranges = ui->LvItiran->selectedRanges();
  if (ui->LvItiran->rowCount() == 0 || ranges.isEmpty()) {
    message(u8(kNothingSelected));
    return;
  }
  const QTableWidgetItem* item = ui->LvItiran->item(ranges.front().topRow(), 0);
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(item ? item->text() : QString());
}

void TfrmMain::bSaveClick() {
  if (ui->LvItiran->rowCount() == 0) {
    message(u8(kNothingExtracted));
    return;
  }
  const std::optional<QString> path =
      dialogs().save_file(this, u8(kCsvName), u8(kCsvFilter), QStringLiteral("csv"));
  if (!path || path->isEmpty()) return;
  try {
    write_csv_export(std::filesystem::path(path->toStdString()), rows());
  } catch (const std::exception&) {
    message(u8(kSaveFailed));
  }
}

void TfrmMain::open_history() {
  // Told once the current handler has returned: the store may be in the middle of its work.
  auto report = [this](const HistoryProblem& problem) {
    const QString text = QString::fromStdString(history_problem_message(problem));
    QMetaObject::invokeMethod(
        this, [this, text] { message(text); }, Qt::QueuedConnection);
  };
  history_ =
      std::make_unique<HistoryStore>(folder() / kHistoryFile, common::unix_time_now(), report);
}

void TfrmMain::record_run(const std::vector<KeywordRow>& list) {
  // An extraction that found nothing (no network) tells nothing about the keywords.
  if (list.empty()) return;
  if (!history_) open_history();
  if (!history_) return;
  if (!history_->append(HistoryRun{common::unix_time_now(), list})) return;
  if (HistoryView* window = history_window()) {
    window->refresh_risers();
    window->show_keyword(window->charted());
  }
}

HistoryView* TfrmMain::history_window() const {
  return frmHistory_ ? history_view_ : nullptr;
}

void TfrmMain::bHistoryClick() {
  QString keyword;
  const QList<QTableWidgetSelectionRange> ranges = ui->LvItiran->selectedRanges();
  if (!ranges.isEmpty())
    if (const QTableWidgetItem* item = ui->LvItiran->item(ranges.front().topRow(), 0))
      keyword = item->text();
  if (!history_) open_history();
  if (HistoryView* window = history_window()) {
    if (!keyword.isEmpty()) window->show_keyword(keyword);
  } else {
    const HistoryViewCreate create = history_module();
    history_view_ = create ? create(kHistoryViewVersion, *history_, keyword, this) : nullptr;
    if (!history_view_) {
      dialogs().message(this, QString::fromUtf8(kHistoryNotLoaded), gui::Icon::Error, QString());
      return;
    }
    frmHistory_ = history_view_->widget();
    frmHistory_->setAttribute(Qt::WA_DeleteOnClose);
  }
  frmHistory_->show();
  frmHistory_->raise();
  frmHistory_->activateWindow();
}

void TfrmMain::Load_List() {
  ui->LvItiran->setRowCount(0);
  std::vector<KeywordRow> list;
  std::string error;
  const common::FileStatus status = ripplecast::Load_List(folder() / kKeywordListFile, list, error);
  // A file that is there but cannot be read is left alone at exit, so what it holds is kept.
  list_writable_ = common::may_write_back(status);
  if (!list_writable_) throw common::FileError(error);
  set_rows(list);
}

void TfrmMain::Save_List() {
  if (!list_writable_) return;
  // A list that still shows the rows as loaded or extracted goes back byte for byte: a keyword
  // that code page 932 cannot show stays as it came.
  std::vector<KeywordRow> on_screen = rows();
  bool same = on_screen.size() == list_rows_.size();
  for (size_t i = 0; same && i < on_screen.size(); ++i)
    same = on_screen[i].keyword == gui::from_q(gui::to_q(list_rows_[i].keyword)) &&
           on_screen[i].score == gui::from_q(gui::to_q(list_rows_[i].score));
  ripplecast::Save_List(folder() / kKeywordListFile, same ? list_rows_ : on_screen);
}

}  // namespace ripplecast
