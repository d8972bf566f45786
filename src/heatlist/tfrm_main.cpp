/*
 * Runs the main window: builds the HTTP clients and controls, loads the saved lists into the page
 * widgets and writes them back when the window is destroyed. In between, the widgets themselves
 * hold the data: lists() reads them back, while kept_ holds the loaded texts so that an unchanged
 * list can be saved exactly. The order of construction matters: the early advertisement download
 * needs its client, and FormCreate needs the controls that its steps clear and fill.
 */
#include "heatlist/tfrm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/images.h"
#include "gui/maker_services.h"
#include "gui/new_badge.h"
#include "gui/page_control.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "heatlist/core/actions.h"
#include "heatlist/core/advert.h"
#include "heatlist/core/hot_trends.h"
#include "heatlist/hot_trends_view.h"
#include "net/http_client.h"
#include "ui_tfrm_main.h"
#include "xml/xml_document.h"

// Resources of a static library must be registered by name, outside any namespace.
static void init_heatlist_resources() {
  Q_INIT_RESOURCE(heatlist);
}

namespace heatlist {

namespace {

constexpr int kOuterWidth = 946;
constexpr int kOuterHeight = 638;
constexpr int kListFontPixels = 13;

using gui::u8;

}  // namespace

// The base takes the program folder and the deploy settings by move, so what follows reads them
// through folder() and deploy() and not from s.
TfrmMain::TfrmMain(MainServices s, QWidget* parent)
    : MainWindow(s.dialogs, s.shell, std::move(s.program_folder), std::move(s.deploy),
                 u8(kBuiltInTitle), {kOuterWidth, kOuterHeight}, parent),
      ui(std::make_unique<Ui::TfrmMain>()),
      timings_(s.timings),
      hot_trends_page_(s.hot_trends_page),
      kept_answers_(folder() / kFeedCacheFolder) {
  set_profile_file(std::move(s.profile_file));
  init_heatlist_resources();
  // An address handed in by the caller wins; an empty one is replaced by the address built from
  // the deploy settings.
  if (hot_trends_page_.isEmpty())
    hot_trends_page_ = QString::fromStdString(hot_trends_url(deploy()));
  IdHTTP1 = std::make_unique<net::HttpClient>(
      client_settings(Client::Ranking, deploy(), timings_.ranking_read_timeout_ms));
  IdHTTP2 = std::make_unique<net::HttpClient>(
      client_settings(Client::Advertisement, deploy(), timings_.ad_read_timeout_ms));
  IdHTTP3 = std::make_unique<net::HttpClient>(
      client_settings(Client::Ping, deploy(), timings_.ping_read_timeout_ms));
  IdHTTP4 = std::make_unique<net::HttpClient>(
      client_settings(Client::UpdateCheck, deploy(), timings_.update_read_timeout_ms));
  XMLDocument1 = std::make_unique<xml::XmlDocument>();

  // The lambdas look the clients up at each call, so the services use whatever object the member
  // holds at that moment.
  maker_ = make_maker_services(
      gui::MakerSettings::heatlist(deploy(), QFile::decodeName(folder().c_str())),
      [this]() -> net::HttpClient& { return *IdHTTP3; },
      [this]() -> net::HttpClient& { return *IdHTTP4; }, timings_.hand_over);

  // Begun before the controls are built, so the download runs beside the rest of the start. It
  // needs IdHTTP2 from above, and dsp_Ad1 collects the result.
  start_early_ad();
  ui->setupUi(this);
  finish_controls();
  wire_handlers();
  FormCreate();
  // Leaving here keeps watch_ null, which is why the methods below test it before use.
  if (quit_requested()) return;
  gui::WatchHooks hooks;
  hooks.busy = [this] { return busy() || collecting_; };
  hooks.automatic_run = [this] { gui::run_guarded(dialogs(), this, [this] { collect(false); }); };
  hooks.close_for_good = [this] { close_for_good(); };
  watch_ = std::make_unique<gui::WatchSupport>(this, folder(), dialogs(), std::move(hooks),
                                               timings_.watch);
  // The first run is compared with the lists loaded at start.
  watch_->set_previous(watch_entries(lists(), captions()));
  // A note that comes once the desktop has answered.
  connect(watch_.get(), &gui::WatchSupport::report_changed, this,
          [this] { refresh_report_dialog(); });
  when_painted([this] { watch_->start(); });
}

// Saving reads the lists out of the widgets, so it has to happen in this body, while the members
// still exist. The flag keeps a FormDestroy that already ran from being repeated.
TfrmMain::~TfrmMain() {
  if (!destroyed_) FormDestroy();
}

// Numbers start at 1, so 3 gives list_boxes_[2]. Zero, the page of the hot-trends table, and
// numbers past the last list give null.
QListWidget* TfrmMain::list_box(unsigned number) const {
  if (number < 1 || number > kRankingListCount) return nullptr;
  return list_boxes_[number - 1];
}

// --- controls ---------------------------------------------------------------------------------

void TfrmMain::finish_controls() {
  // Decoded by Qt's own readers: a picture loaded by file name alone first has every installed
  // image plugin asked whether it reads the file, which costs several milliseconds of the start.
  setWindowIcon(QIcon(
      QPixmap::fromImage(gui::load_image_by_extension(QStringLiteral(":/heatlist/icon.png")))));
  show_version(ui->Label7, common::kHeatlistVersion);
  ui->LvGT->setFont(gui::ui_font(kListFontPixels));
  ui->LvGT->setColumnWidth(0, 200);
  ui->LvGT->setColumnWidth(1, 500);
  ui->LvGT->setColumnWidth(2, 400);
  ui->LvGT->header()->setSectionsClickable(false);
  ui->LvGT->header()->setSectionsMovable(false);
  gui::keep_selection_visible(ui->LvGT);
  // The order ties each box to its feed and page: index 0 is feed 1 on page 1. Another order would
  // show and save lists under the wrong feed.
  list_boxes_ = {ui->ListBox1, ui->ListBox2, ui->ListBox3, ui->ListBox4,
                 ui->ListBox5, ui->ListBox6, ui->ListBox7, ui->ListBox8};
  for (QListWidget* box : list_boxes_) gui::keep_selection_visible(box);
  // Entries new since the last run carry a "NEW" badge beside their text.
  ui->LvGT->setItemDelegateForColumn(0, new gui::NewBadgeDelegate(ui->LvGT));
  for (QListWidget* box : list_boxes_) box->setItemDelegate(new gui::NewBadgeDelegate(box));
  ui->ImgAd2->setPixmap(
      QPixmap::fromImage(gui::load_image_by_extension(QStringLiteral(":/heatlist/banner.bmp"))));

  // The scraper's browser lives here and is never shown.
  browser_panel = new QWidget(ui->Panel2);
  browser_panel->setObjectName(QStringLiteral("WebPanel"));
  browser_panel->setFixedSize(ui->ImgAd1->size());
  browser_panel->hide();

  timStartUp = make_start_up_timer("timStartUp");
  TimerTimeout = new QTimer(this);
  TimerTimeout->setObjectName(QStringLiteral("TimerTimeout"));
  // Sets the interval without starting the timer.
  TimerTimeout->setInterval(timings_.navigate_timeout_ms);
}

// The slots are all wrapped by g, which hands gui::guarded the dialogs and this window; connect a
// new handler the same way. The connections exist before FormCreate runs, so the page change in
// Dsp_form can already reach PageControl1Change.
void TfrmMain::wire_handlers() {
  auto g = [this](auto fn) { return gui::guarded(dialogs(), this, fn); };
  connect(ui->bEnd, &QPushButton::clicked, this, g([this] { bEndClick(); }));
  connect(ui->PageControl1, &QTabWidget::currentChanged, this, g([this] { PageControl1Change(); }));
  connect(ui->b1, &QPushButton::clicked, this, g([this] { b1Click(); }));
  connect(ui->b2, &QPushButton::clicked, this, g([this] { b2Click(); }));
  connect(ui->bWatch, &QPushButton::clicked, this, g([this] { bWatchClick(); }));
  connect(ui->bReport, &QPushButton::clicked, this, g([this] { bReportClick(); }));
  connect(ui->bCopy, &QPushButton::clicked, this, g([this] { bCopyClick(); }));
  connect(ui->SpeedButton1, &QPushButton::clicked, this, g([this] { SpeedButton1Click(); }));
  connect(ui->SpeedButton2, &QPushButton::clicked, this, g([this] { SpeedButton2Click(); }));
  connect(ui->bNews, &QPushButton::clicked, this, g([this] { bNewsClick(); }));
  connect(ui->LvGT, &HotTrendsView::double_clicked, this, g([this] { LvGTDblClick(); }));
  connect(ui->ImgAd1, &gui::ClickLabel::clicked, this, g([this] { ImgAd1Click(); }));
  connect(ui->ImgAd2, &gui::ClickLabel::clicked, this, g([this] { ImgAd2Click(); }));
  connect(ui->Label7, &gui::ClickLabel::clicked, this, g([this] { Label7Click(); }));
  connect(timStartUp, &QTimer::timeout, this, g([this] { timStartUpTimer(); }));
  connect(TimerTimeout, &QTimer::timeout, this, g([this] { TimerTimeoutTimer(); }));
}

// --- lifecycle --------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
  // create is given the form and list steps and the profile check. Without a pass, neither the
  // advertisement nor the start-up timer follows.
  const bool passed =
      create({[this] { Dsp_form(); }, [this] { Load_List(); }}, [this] { return get_idFile(); });
  if (!passed) return;
  // This can wait for the early download to end, so the start-up timer is started after that wait.
  step([this] { dsp_Ad1(); });
  timStartUp->start();
}

void TfrmMain::FormDestroy() {
  // Set before saving, so the destructor does not save a second time even if the step fails.
  destroyed_ = true;
  step([this] { Save_List(); });
}

// Two signals are sent: the stop request for code that watches the token, and abort_waits for a
// wait inside the browser, which may not have been created yet.
void TfrmMain::stop_for_close() {
  // The running operation stops as "中断" would stop it.
  stop_flag.request_stop();
  if (WebBrowser1) WebBrowser1->abort_waits();
}

// Answers false when watch_ was not made, as after a quit during creation.
bool TfrmMain::hide_instead_of_closing() {
  return watch_ && watch_->hide_to_tray();
}

void TfrmMain::closed() {
  if (watch_) watch_->closed();
}

void TfrmMain::bEndClick() {
  close_for_good();
}

void TfrmMain::bWatchClick() {
  if (watch_) watch_->edit_words();
}

// Entry i is the caption of page i, read from the tabs at each call. The tabs must match the array
// in number and order, since Qt gives an empty text for an index without a tab.
ListCaptions TfrmMain::captions() const {
  ListCaptions out;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = gui::from_q(ui->PageControl1->tabText(static_cast<int>(i)));
  return out;
}

void TfrmMain::set_page(int index) {
  // Not the user's choice: "ニュース表示" keeps following the page the user chose.
  const bool was = switching_page_;
  switching_page_ = true;
  ui->PageControl1->setCurrentIndex(index);
  // The change signal is emitted inside setCurrentIndex, so the flag is still set when
  // PageControl1Change runs. Restoring the earlier value instead of false keeps it set for an
  // enclosing call.
  switching_page_ = was;
}

void TfrmMain::PageControl1Change() {
  if (switching_page_) return;
  // The news addresses are a column of the hot-trends table; the ranking pages have none to open.
  ui->bNews->setVisible(ui->PageControl1->currentIndex() == 0);
}

void TfrmMain::Dsp_form() {
  ui->LvGT->clear();
  for (QListWidget* box : list_boxes_) box->clear();
  set_page(0);
  ui->b1->setEnabled(true);
  ui->b2->setEnabled(false);
  // A stop source cannot be reset once a stop was requested, so a new one takes its place. Tokens
  // taken from the old source stay tied to the old request and must be fetched again.
  stop_flag = std::stop_source();
}

// --- lists ------------------------------------------------------------------------------------

namespace {

// The row's text as read is kept beside what it shows (its markup's escapes as characters), so
// the list is saved as it was read.
constexpr int kReadTextRole = Qt::UserRole + 1;

QTreeWidgetItem* hot_trend_item(const HotTrendRow& row) {
  auto* item = new QTreeWidgetItem(QStringList{
      gui::to_q(shown_text(row.keyword)), gui::to_q(shown_text(row.headline)), gui::to_q(row.url)});
  item->setData(0, kReadTextRole, gui::to_q(row.keyword));
  item->setData(1, kReadTextRole, gui::to_q(row.headline));
  // Leaving out the editable flag keeps the shown text from being changed in place, away from the
  // copy kept as read.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
  return item;
}

// The address column is shown as read and carries no second copy, so it falls back to its
// displayed text.
common::Text read_text(const QTreeWidgetItem* item, int column) {
  const QVariant read = item->data(column, kReadTextRole);
  return gui::from_q(read.isValid() ? read.toString() : item->text(column));
}

}  // namespace

void TfrmMain::add_hot_trend_row(const HotTrendRow& row) {
  ui->LvGT->addTopLevelItem(hot_trend_item(row));
}

// Accepts the null that list_box gives for a number without a list; that and an empty box leave
// the selection alone.
void TfrmMain::select_first(QListWidget* box) {
  if (!box || box->count() == 0) return;
  box->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
}

void TfrmMain::select_first_row() {
  if (ui->LvGT->topLevelItemCount() == 0) return;
  // Rows widens the selection from the cell at (0, 0) to the whole line, and ClearAndSelect drops
  // what was selected before.
  ui->LvGT->selectionModel()->setCurrentIndex(
      ui->LvGT->model()->index(0, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Hot-trends rows come back as they were read, not as shown; ranking lines are taken from the
// display. Both pass through Qt's text, so characters that do not survive that conversion come
// back changed, which lists_to_save makes up for.
HeatLists TfrmMain::lists() const {
  HeatLists out;
  out.hot_trends.reserve(static_cast<std::size_t>(ui->LvGT->topLevelItemCount()));
  for (int r = 0; r < ui->LvGT->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = ui->LvGT->topLevelItem(r);
    out.hot_trends.push_back({read_text(item, 0), read_text(item, 1), read_text(item, 2)});
  }
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    const QListWidget* box = list_boxes_[n];
    auto& lines = out.ranking[n];
    lines.reserve(static_cast<std::size_t>(box->count()));
    for (int r = 0; r < box->count(); ++r) lines.push_back(gui::from_q(box->item(r)->text()));
  }
  return out;
}

namespace {

// What a list of texts becomes on screen and back.
template <typename Row>
Row shown(const Row& row);
// Repeats the conversion a text goes through on its way to a widget and back. Comparing raw bytes
// instead would report a change in an untouched list whenever that trip loses something.
template <>
common::Text shown(const common::Text& t) {
  return gui::from_q(gui::to_q(t));
}
template <>
HotTrendRow shown(const HotTrendRow& r) {
  return {shown(r.keyword), shown(r.headline), shown(r.url)};
}
// Only kept is converted, because on_screen has made the trip already. Order and number count:
// three lines against four kept ones differ at once, while two empty lists match.
template <typename Row>
bool shows(const std::vector<Row>& on_screen, const std::vector<Row>& kept) {
  if (on_screen.size() != kept.size()) return false;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (!(on_screen[i] == shown(kept[i]))) return false;
  return true;
}

}  // namespace

// The lists are judged separately, so a change in one ranking leaves the others exact. A single
// altered line makes that whole list go out as read back from the screen.
HeatLists TfrmMain::lists_to_save() const {
  HeatLists out = lists();
  // A list that still shows what was kept goes back byte for byte.
  if (shows(out.hot_trends, kept_.hot_trends)) out.hot_trends = kept_.hot_trends;
  for (std::size_t n = 0; n < kRankingListCount; ++n)
    if (shows(out.ranking[n], kept_.ranking[n])) out.ranking[n] = kept_.ranking[n];
  return out;
}

void TfrmMain::show_hot_trends(const std::vector<HotTrendRow>& hot_trends) {
  ui->LvGT->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(hot_trends.size()));
  for (const HotTrendRow& row : hot_trends) rows.push_back(hot_trend_item(row));
  // The tree takes ownership of the items here and receives them in one insertion, not one for
  // each row.
  ui->LvGT->addTopLevelItems(rows);
  select_first_row();
}

// The number must lie between 1 and kRankingListCount; unlike list_box, this does not check it.
// show_lists keeps to that by pairing number n with ranking[n - 1].
void TfrmMain::show_ranking(std::size_t number, const std::vector<common::Text>& lines) {
  QListWidget* box = list_boxes_[number - 1];
  box->clear();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const common::Text& line : lines) texts.push_back(gui::to_q(line));
  box->addItems(texts);
  select_first(box);
}

void TfrmMain::show_lists(const HeatLists& l) {
  show_hot_trends(l.hot_trends);
  for (std::size_t n = 1; n <= kRankingListCount; ++n) show_ranking(n, l.ranking[n - 1]);
}

void TfrmMain::Load_List() {
  HeatLists loaded;
  const ListStatuses statuses = load_lists(folder(), loaded);
  // A file that is there but cannot be read is left alone at exit, so what it holds is kept.
  writable_ = writable_pages(statuses);
  show_lists(loaded);
  // Moved only after show_lists has read it. From here kept_ is what lists_to_save compares the
  // screen with.
  kept_ = std::move(loaded);
}

// The loop's range is evaluated once, so save_lists has finished before the first message appears.
// Each message gets a dialog of its own.
void TfrmMain::Save_List() {
  for (const std::string& e : save_lists(folder(), lists_to_save(), writable_))
    gui::show_error(dialogs(), this, QString::fromStdString(e));
}

// --- profile, maker services, advertisement ---------------------------------------------------

bool TfrmMain::get_idFile() {
  // Hands over the profile that start_early_ad read and empties the member, so a later call passes
  // nothing on. The fields below are filled even when the gate refuses; the return value alone
  // tells the outcome.
  const common::Profile p = read_gate_profile(common::ProfileLayout::Heatlist,
                                              std::exchange(profile_read_, std::nullopt));
  aff_type = p.aff_type;
  aff_id = p.aff_id;
  ad_img_url = p.ad_img_url;
  ad_link_url = p.ad_link_url;
  return p.passed;
}

void TfrmMain::start_early_ad() {
  profile_read_ = read_profile_file(common::ProfileLayout::Heatlist);
  const common::Profile& p = *profile_read_;
  // Returning here leaves early_ad_ without a task, which dsp_Ad1 takes to mean that there is no
  // picture.
  if (!p.passed || !p.read_error.empty() || !should_fetch(p.ad_img_url)) return;
  // Runs on another thread, so IdHTTP2 belongs to the task until dsp_Ad1 has collected it. The
  // address is copied because p refers to profile_read_, which get_idFile empties meanwhile. The
  // task yields an image and leaves the pixmap to dsp_Ad1, as pixmaps belong to the GUI thread.
  early_ad_ = std::async(std::launch::async, [this, url = p.ad_img_url] {
    AdPicture ad;
    ad.outcome = fetch_ad_picture(
        *IdHTTP2, url, folder(), [&ad](const std::filesystem::path& file, const char*) {
          ad.picture = gui::load_image_by_extension(QFile::decodeName(file.c_str()));
          // Tells fetch_ad_picture whether Qt could decode the file.
          return !ad.picture.isNull();
        });
    return ad;
  });
}

void TfrmMain::dsp_Ad1() {
  ui->ImgAd1->clear();
  ui->ImgAd1->hide();
  // Started at creation whenever the profile, which the gate passed, names a picture to fetch.
  if (!early_ad_.valid()) return;
  // Blocks until the task ends, and rethrows here what the task threw. The future is invalid
  // afterwards, so a second call would just hide the picture.
  const AdPicture ad = early_ad_.get();
  if (ad.outcome != AdOutcome::Shown) return;
  ui->ImgAd1->setPixmap(QPixmap::fromImage(ad.picture));
  ui->ImgAd1->show();
}

void TfrmMain::ImgAd1Click() {
  shell().open_url(gui::to_q(ad_link_url));
}

void TfrmMain::ImgAd2Click() {
  maker_->open_affiliate(aff_type, aff_id);
}

void TfrmMain::timStartUpTimer() {
  // The tick may come before the window's first paint; its requests wait for it.
  when_painted([this] {
    // Created inside the callback, so the window counts as busy during the tick's work and not
    // while it waits for the paint.
    Busy busy(*this);
    maker_->start_up_tick(timStartUp, silent_check);
  });
}

void TfrmMain::Label7Click() {
  Busy busy(*this);
  maker_->update_check(silent_check);
}

// --- copy, search and news --------------------------------------------------------------------

std::vector<common::Text> TfrmMain::page_entries(bool selected_only) const {
  std::vector<common::Text> out;
  const int page = ui->PageControl1->currentIndex();
  // The table gives its keywords as shown, not as read. Any other page index doubles as the number
  // of a list box.
  if (page == 0) {
    for (int r = 0; r < ui->LvGT->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* item = ui->LvGT->topLevelItem(r);
      if (!selected_only || item->isSelected()) out.push_back(gui::from_q(item->text(0)));
    }
    return out;
  }
  const QListWidget* box = list_box(static_cast<unsigned>(page));
  // With no current page the index is -1, which the cast turns into a huge number, so list_box
  // gives null and the result is empty.
  if (!box) return out;
  for (int r = 0; r < box->count(); ++r) {
    const QListWidgetItem* item = box->item(r);
    if (!selected_only || item->isSelected()) out.push_back(gui::from_q(item->text()));
  }
  return out;
}

void TfrmMain::copy_to_clipboard(const std::vector<common::Text>& entries) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(gui::to_q(clipboard_text(entries)));
}

void TfrmMain::bCopyClick() {
  copy_to_clipboard(page_entries(false));
}

void TfrmMain::SpeedButton1Click() {
  copy_to_clipboard(page_entries(true));
}

// Opens one search for each selected entry of the current page: three selected lines open three
// addresses, and none selected opens nothing.
void TfrmMain::SpeedButton2Click() {
  for (const common::Text& keyword : page_entries(true))
    shell().open_url(QString::fromStdString(search_url(deploy(), keyword)));
}

// Works on the table's selection whichever page is in front.
void TfrmMain::bNewsClick() {
  for (int r = 0; r < ui->LvGT->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = ui->LvGT->topLevelItem(r);
    // Whatever the system makes of the address, the next row is tried.
    if (item->isSelected()) shell().open_url(item->text(2));
  }
}

// Acts on the whole selection, not just the row under the pointer. It relies on HotTrendsView
// holding back the narrowing of a multi-row selection until the double-click time has passed.
void TfrmMain::LvGTDblClick() {
  bNewsClick();
}

}  // namespace heatlist
