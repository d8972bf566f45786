#include "heatlist/tfrm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <system_error>

#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/images.h"
#include "gui/maker_services.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "heatlist/core/actions.h"
#include "heatlist/core/advert.h"
#include "heatlist/core/hot_trends.h"
#include "heatlist/hot_trends_view.h"
#include "net/http_client.h"
#include "xml/xml_document.h"

// Resources of a static library must be registered by name, outside any namespace.
static void init_heatlist_resources() {
  Q_INIT_RESOURCE(heatlist);
}

namespace heatlist {

namespace {

constexpr int kOuterWidth = 946;
constexpr int kOuterHeight = 638;
constexpr int kTopBarHeight = 41;
constexpr int kActionBarHeight = 44;
constexpr int kBottomBarHeight = 160;
constexpr int kTabWidth = 100;
constexpr int kAdWidth = 320;
constexpr int kAdHeight = 80;
constexpr int kListFontPixels = 13;

const QColor kTopBarColour(0x8C, 0x1C, 0x13);
const QColor kBottomBarColour(0xF3, 0xE6, 0xD8);

// Captions of the nine pages, by index.
constexpr const char* kPageCaptions[] = {"Googleトレンド",   "デイリー",       "ピックアップ",
                                         "総合デイリー",     "人物デイリー",   "総合ウイークリー",
                                         "人物ウイークリー", "総合マンスリー", "人物マンスリー"};
static_assert(std::size(kPageCaptions) == kRankingListCount + 1);

using gui::named;
using gui::u8;

// Captions as long as eight full-width characters fill a tab: little padding beside them.
class TabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// Tabs of one fixed width, as the window's page control has them.
class FixedTabBar : public QTabBar {
 public:
  explicit FixedTabBar(QWidget* parent) : QTabBar(parent) {
    auto* style = new TabStyle;
    style->setParent(this);
    setStyle(style);
    setElideMode(Qt::ElideNone);
  }

 protected:
  QSize tabSizeHint(int index) const override {
    return {kTabWidth, QTabBar::tabSizeHint(index).height()};
  }
};

class PageControl : public QTabWidget {
 public:
  explicit PageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new FixedTabBar(this)); }
};

QFrame* panel(QWidget* parent, const char* name, const QColor& colour, int height) {
  QFrame* p = gui::coloured_panel(parent, name, colour);
  p->setFixedHeight(height);
  return p;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  QPushButton* b = gui::push_button(parent, name, caption);
  b->setMinimumHeight(30);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TfrmMain::Busy::Busy(TfrmMain& w) : w_(w) {
  ++w_.busy_;
}

TfrmMain::Busy::~Busy() {
  // The close the user asked for, now that nothing runs any more.
  if (--w_.busy_ == 0 && w_.closing_)
    QMetaObject::invokeMethod(&w_, &QWidget::close, Qt::QueuedConnection);
}

TfrmMain::TfrmMain(MainServices s, QWidget* parent)
    : QWidget(parent),
      dialogs_(s.dialogs),
      shell_(s.shell),
      folder_(std::move(s.program_folder)),
      deploy_(std::move(s.deploy)),
      timings_(s.timings),
      hot_trends_page_(s.hot_trends_page),
      profile_file_(s.profile_file.empty() ? folder_ / "init.tbx" : std::move(s.profile_file)) {
  init_heatlist_resources();
  setObjectName(QStringLiteral("frmMain"));
  if (hot_trends_page_.isEmpty())
    hot_trends_page_ = QString::fromStdString(hot_trends_url(deploy_));
  IdHTTP1 = std::make_unique<net::HttpClient>(
      client_settings(Client::Ranking, deploy_, timings_.ranking_read_timeout_ms));
  IdHTTP2 = std::make_unique<net::HttpClient>(
      client_settings(Client::Advertisement, deploy_, timings_.ad_read_timeout_ms));
  IdHTTP3 = std::make_unique<net::HttpClient>(
      client_settings(Client::Ping, deploy_, timings_.ping_read_timeout_ms));
  IdHTTP4 = std::make_unique<net::HttpClient>(
      client_settings(Client::UpdateCheck, deploy_, timings_.update_read_timeout_ms));
  XMLDocument1 = std::make_unique<xml::XmlDocument>();

  gui::MakerServices::Hooks hooks;
  hooks.ping_client = [this]() -> net::HttpClient& { return *IdHTTP3; };
  hooks.update_client = [this]() -> net::HttpClient& { return *IdHTTP4; };
  hooks.close_main = [this] { close(); };
  hooks.closing = [this] { return closing_; };
  hooks.pump = [this] { pump(); };
  maker_ = std::make_unique<gui::MakerServices>(
      gui::MakerSettings::heatlist(deploy_, QFile::decodeName(folder_.c_str())), dialogs_, shell_,
      this, std::move(hooks), timings_.hand_over);

  build_controls();
  wire_handlers();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  if (!destroyed_) FormDestroy();
}

QListWidget* TfrmMain::list_box(unsigned number) const {
  if (number < 1 || number > kRankingListCount) return nullptr;
  return list_boxes_[number - 1];
}

void TfrmMain::pump() {
  gui::pump_step();
}

// --- controls ---------------------------------------------------------------------------------

void TfrmMain::build_controls() {
  setWindowTitle(u8(kBuiltInTitle));
  setWindowIcon(QIcon(QStringLiteral(":/heatlist/icon.png")));
  setFont(gui::ui_font(gui::kUiFontPixels));
  resize(kOuterWidth, kOuterHeight);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  build_top_bar();
  root->addWidget(Panel1);
  build_pages();
  root->addWidget(PageControl1, 1);
  build_action_bar();
  root->addWidget(Panel3);
  build_bottom_bar();
  root->addWidget(Panel2);

  timStartUp = new QTimer(this);
  timStartUp->setObjectName(QStringLiteral("timStartUp"));
  timStartUp->setInterval(1);
  timStartUp->setSingleShot(true);
  TimerTimeout = new QTimer(this);
  TimerTimeout->setObjectName(QStringLiteral("TimerTimeout"));
  TimerTimeout->setInterval(timings_.navigate_timeout_ms);
}

void TfrmMain::build_top_bar() {
  Panel1 = panel(this, "Panel1", kTopBarColour, kTopBarHeight);
  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(10, 0, 10, 0);
  const int v = common::kHeatlistVersion;
  const QString version =
      QStringLiteral("Ver %1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
  Label7 = named(new gui::ClickLabel(version, Panel1), "Label7", version);
  Label7->setCursor(Qt::PointingHandCursor);
  Label7->setToolTip(u8("新しいバージョンを確認します"));
  QPalette pal = Label7->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  Label7->setPalette(pal);
  row->addStretch(1);
  row->addWidget(Label7);
}

void TfrmMain::build_pages() {
  PageControl1 = named(new PageControl(this), "PageControl1", u8("ランキング"));

  auto* view = new HotTrendsView(PageControl1);
  LvGT = named(static_cast<QTreeWidget*>(view), "LvGT", u8(kPageCaptions[0]));
  LvGT->setFont(gui::ui_font(kListFontPixels));
  LvGT->setColumnCount(3);
  LvGT->setHeaderLabels({u8("キーワード"), u8("ニュースヘッドライン"), u8("ニュースURL")});
  LvGT->setColumnWidth(0, 200);
  LvGT->setColumnWidth(1, 500);
  LvGT->setColumnWidth(2, 400);
  LvGT->header()->setStretchLastSection(false);
  LvGT->header()->setSectionsClickable(false);
  LvGT->header()->setSectionsMovable(false);
  LvGT->setRootIsDecorated(false);
  LvGT->setItemsExpandable(false);
  LvGT->setUniformRowHeights(true);
  LvGT->setAllColumnsShowFocus(true);
  LvGT->setSelectionBehavior(QAbstractItemView::SelectRows);
  LvGT->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LvGT->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LvGT->setWordWrap(false);
  gui::keep_selection_visible(LvGT);
  PageControl1->addTab(LvGT, u8(kPageCaptions[0]));

  static constexpr const char* kBoxNames[] = {"ListBox1", "ListBox2", "ListBox3", "ListBox4",
                                              "ListBox5", "ListBox6", "ListBox7", "ListBox8"};
  QListWidget** boxes[] = {&ListBox1, &ListBox2, &ListBox3, &ListBox4,
                           &ListBox5, &ListBox6, &ListBox7, &ListBox8};
  for (std::size_t n = 1; n <= kRankingListCount; ++n) {
    auto* box = named(new QListWidget(PageControl1), kBoxNames[n - 1], u8(kPageCaptions[n]));
    box->setSelectionMode(QAbstractItemView::ExtendedSelection);
    box->setEditTriggers(QAbstractItemView::NoEditTriggers);
    box->setUniformItemSizes(true);
    gui::keep_selection_visible(box);
    *boxes[n - 1] = box;
    list_boxes_[n - 1] = box;
    PageControl1->addTab(box, u8(kPageCaptions[n]));
  }
}

void TfrmMain::build_action_bar() {
  Panel3 = panel(this, "Panel3", QColor(), kActionBarHeight);
  Panel3->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(Panel3);
  row->setContentsMargins(8, 6, 8, 6);
  b1 = button(Panel3, "b1", "■収集開始");
  QFont bold = b1->font();
  bold.setBold(true);
  b1->setFont(bold);
  b1->setMinimumWidth(110);
  b2 = button(Panel3, "b2", "中断");
  b2->setMinimumWidth(70);
  bCopy = button(Panel3, "bCopy", "コピー");
  SpeedButton1 = button(Panel3, "SpeedButton1", "選択ワードコピー");
  SpeedButton2 = button(Panel3, "SpeedButton2", "ブラウザ検索");
  bNews = button(Panel3, "bNews", "ニュース表示");
  row->addWidget(b1);
  row->addWidget(b2);
  row->addSpacing(24);
  row->addWidget(bCopy);
  row->addWidget(SpeedButton1);
  row->addWidget(SpeedButton2);
  row->addWidget(bNews);
  row->addStretch(1);
}

void TfrmMain::build_bottom_bar() {
  Panel2 = panel(this, "Panel2", kBottomBarColour, kBottomBarHeight);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(10);
  ImgAd1 = named(new gui::ClickLabel(QString(), Panel2), "ImgAd1", u8("広告"));
  ImgAd2 = named(new gui::ClickLabel(QString(), Panel2), "ImgAd2", u8("バナー広告"));
  for (gui::ClickLabel* img : {ImgAd1, ImgAd2}) {
    img->setFixedSize(kAdWidth, kAdHeight);
    img->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    img->setCursor(Qt::PointingHandCursor);
  }
  ImgAd1->hide();  // until the distributor's picture is in
  ImgAd2->setPixmap(QPixmap(QStringLiteral(":/heatlist/banner.bmp")));
  bEnd = button(Panel2, "bEnd", "終了");
  bEnd->setMinimumWidth(100);
  // The scraper's browser lives here and is never shown.
  browser_panel = new QWidget(Panel2);
  browser_panel->setObjectName(QStringLiteral("WebPanel"));
  browser_panel->setFixedSize(kAdWidth, kAdHeight);
  browser_panel->hide();
  row->addWidget(ImgAd1, 0, Qt::AlignVCenter);
  row->addWidget(ImgAd2, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(bEnd, 0, Qt::AlignVCenter);
}

void TfrmMain::wire_handlers() {
  auto g = [this](auto fn) { return gui::guarded(dialogs_, this, fn); };
  connect(bEnd, &QPushButton::clicked, this, g([this] { bEndClick(); }));
  connect(PageControl1, &QTabWidget::currentChanged, this, g([this] { PageControl1Change(); }));
  connect(b1, &QPushButton::clicked, this, g([this] { b1Click(); }));
  connect(b2, &QPushButton::clicked, this, g([this] { b2Click(); }));
  connect(bCopy, &QPushButton::clicked, this, g([this] { bCopyClick(); }));
  connect(SpeedButton1, &QPushButton::clicked, this, g([this] { SpeedButton1Click(); }));
  connect(SpeedButton2, &QPushButton::clicked, this, g([this] { SpeedButton2Click(); }));
  connect(bNews, &QPushButton::clicked, this, g([this] { bNewsClick(); }));
  connect(static_cast<HotTrendsView*>(LvGT), &HotTrendsView::double_clicked, this,
          g([this] { LvGTDblClick(); }));
  connect(ImgAd1, &gui::ClickLabel::clicked, this, g([this] { ImgAd1Click(); }));
  connect(ImgAd2, &gui::ClickLabel::clicked, this, g([this] { ImgAd2Click(); }));
  connect(Label7, &gui::ClickLabel::clicked, this, g([this] { Label7Click(); }));
  connect(timStartUp, &QTimer::timeout, this, g([this] { timStartUpTimer(); }));
  connect(TimerTimeout, &QTimer::timeout, this, g([this] { TimerTimeoutTimer(); }));
}

// --- lifecycle --------------------------------------------------------------------------------

void TfrmMain::step(const std::function<void()>& fn) {
  gui::run_guarded(dialogs_, this, fn);
}

void TfrmMain::FormCreate() {
  // Every step runs even when an earlier one failed, so the profile gate is always decided.
  step([this] {
    std::error_code ec;
    std::filesystem::current_path(folder_, ec);
    if (ec) throw common::FileError(folder_.string() + ": " + ec.message());
  });
  step([this] { Dsp_form(); });
  step([this] { Load_List(); });
  bool passed = false;
  step([&] { passed = get_idFile(); });
  if (passed) {
    step([this] { dsp_Ad1(); });
    timStartUp->start();
  } else {
    dialogs_.message(this, u8(kProfileMessage), gui::Icon::None, QString());
    quit_requested_ = true;
  }
}

void TfrmMain::FormDestroy() {
  destroyed_ = true;
  step([this] { Save_List(); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (busy_ > 0) {
    // The running operation stops as "中断" would stop it; the window closes once it has ended.
    closing_ = true;
    stop_flag = true;
    if (WebBrowser1) WebBrowser1->abort_waits();
    event->ignore();
    return;
  }
  event->accept();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  gui::place_outer(this, kOuterWidth, kOuterHeight);
}

void TfrmMain::bEndClick() {
  close();
}

void TfrmMain::set_title(const QString& title) {
  gui::set_main_title(this, title);
}

void TfrmMain::set_page(int index) {
  PageControl1->setCurrentIndex(index);
}

void TfrmMain::PageControl1Change() {
  bNews->setVisible(PageControl1->currentIndex() == 0);
}

void TfrmMain::Dsp_form() {
  LvGT->clear();
  for (QListWidget* box : list_boxes_) box->clear();
  set_page(0);
  b1->setEnabled(true);
  b2->setEnabled(false);
  stop_flag = false;
}

// --- lists ------------------------------------------------------------------------------------

void TfrmMain::add_hot_trend_row(const HotTrendRow& row) {
  auto* item = new QTreeWidgetItem(
      QStringList{gui::to_q(row.keyword), gui::to_q(row.headline), gui::to_q(row.url)});
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
  LvGT->addTopLevelItem(item);
}

void TfrmMain::select_first(QListWidget* box) {
  if (!box || box->count() == 0) return;
  box->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
}

void TfrmMain::select_first_row() {
  if (LvGT->topLevelItemCount() == 0) return;
  LvGT->selectionModel()->setCurrentIndex(
      LvGT->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

HeatLists TfrmMain::lists() const {
  HeatLists out;
  out.hot_trends.reserve(static_cast<std::size_t>(LvGT->topLevelItemCount()));
  for (int r = 0; r < LvGT->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = LvGT->topLevelItem(r);
    out.hot_trends.push_back(
        {gui::from_q(item->text(0)), gui::from_q(item->text(1)), gui::from_q(item->text(2))});
  }
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    const QListWidget* box = list_boxes_[n];
    auto& lines = out.ranking[n];
    lines.reserve(static_cast<std::size_t>(box->count()));
    for (int r = 0; r < box->count(); ++r) lines.push_back(gui::from_q(box->item(r)->text()));
  }
  return out;
}

void TfrmMain::show_lists(const HeatLists& l) {
  LvGT->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(l.hot_trends.size()));
  for (const HotTrendRow& row : l.hot_trends) {
    auto* item = new QTreeWidgetItem(
        QStringList{gui::to_q(row.keyword), gui::to_q(row.headline), gui::to_q(row.url)});
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    rows.push_back(item);
  }
  LvGT->addTopLevelItems(rows);
  select_first_row();
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    QListWidget* box = list_boxes_[n];
    box->clear();
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(l.ranking[n].size()));
    for (const common::Text& line : l.ranking[n]) lines.push_back(gui::to_q(line));
    box->addItems(lines);
    select_first(box);
  }
}

void TfrmMain::Load_List() {
  HeatLists loaded;
  const ListStatuses statuses = load_lists(folder_, loaded);
  // A file that is there but cannot be read is left alone at exit, so what it holds is kept.
  writable_ = writable_pages(statuses);
  show_lists(loaded);
}

void TfrmMain::Save_List() {
  for (const std::string& e : save_lists(folder_, lists(), writable_))
    gui::show_error(dialogs_, this, QString::fromStdString(e));
}

// --- profile, maker services, advertisement ---------------------------------------------------

bool TfrmMain::get_idFile() {
  const common::Profile p = common::read_profile(profile_file_, common::ProfileLayout::Heatlist,
                                                 deploy_.secret_text_key, deploy_.secret_text_iv);
  aff_type = p.aff_type;
  aff_id = p.aff_id;
  ad_img_url = p.ad_img_url;
  ad_link_url = p.ad_link_url;
  // The title is taken before the gate is decided, so a failure box already carries it.
  const common::Text title = common::profile_window_title(p, common::ProfileLayout::Heatlist);
  if (!title.empty()) set_title(gui::to_q(title));
  // An unreadable profile closes the gate; the reason is shown before the profile message.
  if (!p.read_error.empty()) throw common::FileError(p.read_error);
  return p.passed;
}

void TfrmMain::dsp_Ad1() {
  ImgAd1->clear();
  ImgAd1->hide();
  QImage picture;
  const AdOutcome outcome = fetch_ad_picture(
      *IdHTTP2, ad_img_url, folder_, [&picture](const std::filesystem::path& file, const char*) {
        picture = gui::load_image_by_extension(QFile::decodeName(file.c_str()));
        return !picture.isNull();
      });
  if (outcome != AdOutcome::Shown) return;
  ImgAd1->setPixmap(QPixmap::fromImage(picture));
  ImgAd1->show();
}

void TfrmMain::ImgAd1Click() {
  shell_.open_url(gui::to_q(ad_link_url));
}

void TfrmMain::ImgAd2Click() {
  maker_->open_affiliate(aff_type, aff_id);
}

void TfrmMain::timStartUpTimer() {
  Busy busy(*this);
  maker_->start_up_tick(timStartUp, silent_check);
}

void TfrmMain::Label7Click() {
  Busy busy(*this);
  maker_->update_check(silent_check);
}

// --- copy, search and news --------------------------------------------------------------------

std::vector<common::Text> TfrmMain::page_entries(bool selected_only) const {
  std::vector<common::Text> out;
  const int page = PageControl1->currentIndex();
  if (page == 0) {
    for (int r = 0; r < LvGT->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* item = LvGT->topLevelItem(r);
      if (!selected_only || item->isSelected()) out.push_back(gui::from_q(item->text(0)));
    }
    return out;
  }
  const QListWidget* box = list_box(static_cast<unsigned>(page));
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

void TfrmMain::SpeedButton2Click() {
  for (const common::Text& keyword : page_entries(true))
    shell_.open_url(QString::fromStdString(search_url(deploy_, keyword)));
}

void TfrmMain::bNewsClick() {
  for (int r = 0; r < LvGT->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = LvGT->topLevelItem(r);
    // Whatever the system makes of the address, the next row is tried.
    if (item->isSelected()) shell_.open_url(item->text(2));
  }
}

void TfrmMain::LvGTDblClick() {
  bNewsClick();
}

}  // namespace heatlist
