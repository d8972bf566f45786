#include "ripplecast/tfrm_main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <system_error>

#include "common/files.h"
#include "common/maker.h"
#include "common/profile.h"
#include "common/text.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/maker_services.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "net/http_client.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/tally.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/api_access_holder.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/signer.h"
#include "ripplecast/twitter/token.h"
#include "xml/xml_document.h"

namespace ripplecast {

namespace {

constexpr int kOuterWidth = 930;
constexpr int kOuterHeight = 710;
constexpr int kTopBarHeight = 33;
constexpr int kLeftPanelWidth = 324;
constexpr int kBannerBarHeight = 96;
constexpr int kButtonBarHeight = 37;
constexpr int kTweetTopRow = 41;

const QColor kTopBarColour(0xAA, 0xAA, 0xFF);
const QColor kBannerBarColour(0x40, 0x80, 0x80);
const QColor kTweetAreaColour(0xC3, 0xDA, 0xF1);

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

using gui::coloured_panel;
using gui::named;
using gui::u8;

// Tabs of a fixed size, as the window's page control has them.
class FixedTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  QSize tabSizeHint(int) const override { return {200, 30}; }
};

class PageControl : public QTabWidget {
 public:
  explicit PageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new FixedTabBar(this)); }
};

// A picture packed at build time: width, height (32-bit little-endian), premultiplied ARGB32
// rows. Read without an image decoder, so showing the window loads no image plugins.
QImage packed_picture(const char* name) {
  QFile file(QStringLiteral(":/ripplecast/%1.argb").arg(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray block = file.readAll();
  auto u32 = [&](int at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[at + i]);
    return v;
  };
  if (block.size() < 8) return {};
  const quint32 w = u32(0), h = u32(4);
  if (w == 0 || h == 0 || w > 4096 || h > 4096 ||
      static_cast<quint64>(block.size()) != 8 + quint64(w) * h * 4)
    return {};
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), block.constData() + 8 + qsizetype(y) * w * 4, w * 4);
  return image;
}

QPixmap picture(const char* name) {
  return QPixmap::fromImage(packed_picture(name));
}

void make_bold(QWidget* w, const QColor& colour, QPalette::ColorRole role) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
  QPalette pal = w->palette();
  pal.setColor(role, colour);
  pal.setColor(QPalette::Inactive, role, colour);
  w->setPalette(pal);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  return gui::push_button(parent, name, caption);
}

QLabel* label_for(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* l = named(new QLabel(u8(caption), parent), name);
  l->setBuddy(buddy);
  buddy->setAccessibleName(u8(caption));
  return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TfrmMain::TfrmMain(MainServices s, QWidget* parent)
    : QWidget(parent),
      dialogs_(s.dialogs),
      shell_(s.shell),
      secrets_(s.secrets),
      folder_(std::move(s.program_folder)),
      deploy_(std::move(s.deploy)),
      timings_(s.timings),
      profile_file_(s.profile_file.empty() ? folder_ / "init.tbx" : std::move(s.profile_file)),
      account_(folder_, deploy_, secrets_),
      hosts_(TwitterHosts::from(deploy_)) {
  setObjectName(QStringLiteral("frmMain"));
  IdHTTP1 = std::make_unique<ApiClient>(deploy_, timings_.api_read_timeout_ms);
  api_access_ = access_of(*IdHTTP1);
  signer_ = std::make_unique<Signer>(consumer_from(deploy_));
  IdHTTPAT = std::make_unique<ApiClient>(deploy_, timings_.token_read_timeout_ms);
  IdHTTP2 = std::make_unique<net::HttpClient>(
      gui::ripplecast_ping_settings(deploy_, timings_.ping_read_timeout_ms));
  XMLDocument1 = std::make_unique<xml::XmlDocument>();
  gui::MakerServices::Hooks hooks;
  hooks.ping_client = [this]() -> net::HttpClient& { return *IdHTTP2; };
  hooks.update_client = [this]() -> net::HttpClient& { return IdHTTP1->http(); };
  hooks.close_main = [this] { close(); };
  hooks.closing = [this] { return closing_; };
  hooks.pump = [] { gui::pump_step(); };
  maker_ = std::make_unique<gui::MakerServices>(
      gui::MakerSettings::ripplecast(deploy_, QString::fromStdString(folder_.string())), dialogs_,
      shell_, this, std::move(hooks));
  build_controls();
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

void TfrmMain::pump() {
  gui::pump_step();
  if (closing_) throw OperationCancelled{};
}

TfrmMain::Busy::Busy(TfrmMain& window) : window_(window) {
  ++window_.running_;
}

TfrmMain::Busy::~Busy() {
  if (--window_.running_ == 0 && window_.closing_)
    // The close the user asked for, now that nothing runs any more.
    QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
}

// --- controls ---------------------------------------------------------------------------------

void TfrmMain::build_controls() {
  setWindowTitle(u8(kBuiltInTitle));
  setWindowIcon(QIcon(picture("icon")));
  setFont(gui::ui_font(gui::kUiFontPixels));
  resize(kOuterWidth, kOuterHeight);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  build_top_bar();
  root->addWidget(Panel1);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  build_account_panel();
  middle->addWidget(Panel4);
  PageControl1 = named(new PageControl(this), "PageControl1");
  build_keyword_tab();
  build_tweet_tab();
  middle->addWidget(PageControl1, 1);
  root->addLayout(middle, 1);

  build_bottom_bars();
  root->addWidget(StatusBar1);
  root->addWidget(Panel2);
  root->addWidget(Panel3);

  // Made last, so that the keyboard reaches them after every other control.
  build_clickable_labels();

  timerSup = new QTimer(this);
  timerSup->setObjectName(QStringLiteral("timerSup"));
  timerSup->setInterval(1);
  timerSup->setSingleShot(true);
}

void TfrmMain::build_top_bar() {
  Panel1 = coloured_panel(this, "Panel1", kTopBarColour);
  Panel1->setFixedHeight(kTopBarHeight);
  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(8, 0, 8, 0);
  Label1 = named(new QLabel(u8("リプルキャスト"), Panel1), "Label1");
  QFont title_font = gui::ui_font(16);
  title_font.setBold(true);
  Label1->setFont(title_font);
  QPalette pal = Label1->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  Label1->setPalette(pal);
  row->addWidget(Label1);
  row->addStretch(1);
}

void TfrmMain::build_clickable_labels() {
  const int v = common::kRipplecastVersion;
  const QString version =
      QStringLiteral("Ver %1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
  lblVer = named(new gui::ClickLabel(version, Panel1), "lblVer", version);
  lblVer->setCursor(Qt::PointingHandCursor);
  lblVer->setToolTip(u8("新しいバージョンを確認します"));
  Panel1->layout()->addWidget(lblVer);

  // The transparent label over the banner takes its clicks.
  Label8 = named(new gui::ClickLabel(QString(), Panel6), "Label8", u8("バナー広告"));
  Label8->setGeometry(Image1->geometry());
  Label8->setAttribute(Qt::WA_TranslucentBackground);
  Label8->raise();
}

void TfrmMain::build_account_panel() {
  Panel4 = coloured_panel(this, "Panel4", QColor());
  Panel4->setFixedWidth(kLeftPanelWidth);
  auto* outer = new QVBoxLayout(Panel4);
  outer->setContentsMargins(6, 6, 6, 6);
  grpLOGIN = named(new QGroupBox(u8("ツイッターアカウント"), Panel4), "grpLOGIN",
                   u8("ツイッターアカウント"));
  auto* col = new QVBoxLayout(grpLOGIN);
  col->setSpacing(4);

  // Created in tab order; the labels point at their fields.
  eID = named(new TCBEditEx(grpLOGIN), "eID");
  ePASS = named(new TCBEditEx(grpLOGIN), "ePASS");
  bGetToken = button(grpLOGIN, "bGetToken", "トークン取得");
  eAT = named(new TCBEditEx(grpLOGIN), "eAT");
  eATS = named(new TCBEditEx(grpLOGIN), "eATS");
  Label2 = label_for(grpLOGIN, "Label2", "ユーザー名 (メールアドレス不可)", eID);
  Label3 = label_for(grpLOGIN, "Label3", "パスワード", ePASS);
  Label4 = label_for(grpLOGIN, "Label4", "アクセストークン", eAT);
  Label5 = label_for(grpLOGIN, "Label5", "アクセストークンシークレット", eATS);
  ePASS->set_star_mask();
  eATS->set_star_mask();
  for (TCBEditEx* e : {eID, ePASS, eAT, eATS}) e->set_input_method(false);

  col->addWidget(Label2);
  col->addWidget(eID);
  col->addSpacing(6);
  col->addWidget(Label3);
  col->addWidget(ePASS);
  col->addSpacing(6);
  col->addWidget(bGetToken, 0, Qt::AlignRight);
  col->addSpacing(6);
  col->addWidget(Label4);
  col->addWidget(eAT);
  col->addSpacing(6);
  col->addWidget(Label5);
  col->addWidget(eATS);
  outer->addWidget(grpLOGIN);
  outer->addStretch(1);

  imfDef = named(new QLabel(Panel4), "imfDef");
  imfDef->setFixedSize(48, 48);
  imfDef->setScaledContents(true);
  imfDef->setPixmap(picture("default_avatar"));
  imfDef->hide();
}

void TfrmMain::build_keyword_tab() {
  TabSheet1 = named(new QWidget(PageControl1), "TabSheet1");
  auto* col = new QVBoxLayout(TabSheet1);
  col->setContentsMargins(8, 8, 8, 8);

  auto* top = new QHBoxLayout;
  bGetAll = button(TabSheet1, "bGetAll", "トレンドキーワード抽出");
  make_bold(bGetAll, Qt::red, QPalette::ButtonText);
  bGetAll->setMinimumSize(180, 28);
  lblSyori = named(new QLabel(TabSheet1), "lblSyori", u8("処理状況"));
  make_bold(lblSyori, Qt::red, QPalette::WindowText);
  lblSyori->setMinimumWidth(60);
  lblIngKWD = named(new QLabel(TabSheet1), "lblIngKWD", u8("読み込み中のキーワード"));
  top->addWidget(bGetAll);
  top->addWidget(lblSyori);
  top->addWidget(lblIngKWD, 1);
  col->addLayout(top);

  LvItiran = named(new QTableWidget(0, 2, TabSheet1), "LvItiran", u8("キーワード一覧"));
  LvItiran->setFont(gui::ui_font(13));
  LvItiran->setHorizontalHeaderLabels({u8("キーワード"), u8("スコア")});
  LvItiran->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LvItiran->setColumnWidth(0, 300);
  LvItiran->horizontalHeader()->setStretchLastSection(false);
  LvItiran->horizontalHeader()->setHighlightSections(false);
  LvItiran->verticalHeader()->hide();
  LvItiran->verticalHeader()->setDefaultSectionSize(20);
  LvItiran->setShowGrid(true);
  LvItiran->setSelectionBehavior(QAbstractItemView::SelectRows);
  LvItiran->setSelectionMode(QAbstractItemView::SingleSelection);
  LvItiran->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LvItiran->setWordWrap(false);
  LvItiran->setTabKeyNavigation(false);
  // The selection stays plainly visible while the list does not have the focus.
  QPalette pal = LvItiran->palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight,
               pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Active, QPalette::HighlightedText));
  LvItiran->setPalette(pal);
  col->addWidget(LvItiran, 1);

  auto* bottom = new QHBoxLayout;
  SpeedButton6 = button(TabSheet1, "SpeedButton6", "コピー");
  SpeedButton6->setIcon(QIcon(picture("copy")));
  bSave = button(TabSheet1, "bSave", "CSV保存");
  bSave->setIcon(QIcon(picture("save")));
  bottom->addWidget(SpeedButton6);
  bottom->addWidget(bSave);
  bottom->addStretch(1);
  col->addLayout(bottom);

  PageControl1->addTab(TabSheet1, u8("キーワード抽出"));
}

void TfrmMain::build_tweet_tab() {
  TabSheet2 = named(new QWidget(PageControl1), "TabSheet2");
  auto* col = new QVBoxLayout(TabSheet2);
  col->setContentsMargins(0, 0, 0, 4);
  col->setSpacing(4);

  auto* top_box = new QWidget(TabSheet2);
  top_box->setFixedHeight(kTweetTopRow);
  auto* top = new QHBoxLayout(top_box);
  top->setContentsMargins(6, 2, 6, 2);
  eKwd = named(new TCBEditEx(top_box), "eKwd");
  Label6 = label_for(top_box, "Label6", "検索キーワード", eKwd);
  eKwd->set_input_method(true);
  GroupBox1 = named(new QGroupBox(u8("優先モード"), top_box), "GroupBox1", u8("優先モード"));
  auto* modes = new QHBoxLayout(GroupBox1);
  modes->setContentsMargins(6, 0, 6, 0);
  rdoMode1 = named(new QRadioButton(u8("最新"), GroupBox1), "rdoMode1", u8("最新"));
  rdoMode2 = named(new QRadioButton(u8("人気"), GroupBox1), "rdoMode2", u8("人気"));
  rdoMode1->setChecked(true);
  modes->addWidget(rdoMode1);
  modes->addWidget(rdoMode2);
  bKensaku = button(top_box, "bKensaku", "ツイート検索");
  make_bold(bKensaku, Qt::red, QPalette::ButtonText);
  bMKensaku = button(top_box, "bMKensaku", "メンション検索");
  make_bold(bMKensaku, Qt::red, QPalette::ButtonText);
  top->addWidget(Label6);
  top->addWidget(eKwd, 1);
  top->addWidget(GroupBox1);
  top->addWidget(bKensaku);
  top->addWidget(bMKensaku);
  col->addWidget(top_box);

  // A plain scroll box of the same look until the panel view is first needed (tweet_panels()).
  sbTweet = named(new QScrollArea(TabSheet2), "sbTweet", u8("ツイート一覧"));
  sbTweet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = sbTweet->palette();
  pal.setColor(QPalette::Window, kTweetAreaColour);
  pal.setColor(QPalette::WindowText, Qt::black);
  sbTweet->setPalette(pal);
  sbTweet->viewport()->setPalette(pal);
  sbTweet->viewport()->setAutoFillBackground(true);
  sbTweet->setMinimumHeight(200);
  col->addWidget(sbTweet, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(6, 0, 6, 0);
  memTweet = named(new QPlainTextEdit(TabSheet2), "memTweet", u8("ツイート"));
  memTweet->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memTweet->setFixedHeight(70);
  memTweet->setTabChangesFocus(true);
  memTweet->setAttribute(Qt::WA_InputMethodEnabled, true);
  auto* buttons = new QVBoxLayout;
  bPost = button(TabSheet2, "bPost", "ツイート");
  SpeedButton1 = button(TabSheet2, "SpeedButton1", "ブラウザ");
  SpeedButton1->setIcon(QIcon(picture("browser")));
  buttons->addWidget(bPost);
  buttons->addWidget(SpeedButton1);
  buttons->addStretch(1);
  bottom->addWidget(memTweet, 1);
  bottom->addLayout(buttons);
  col->addLayout(bottom);

  PageControl1->addTab(TabSheet2, u8("ツイート検索"));
}

void TfrmMain::build_bottom_bars() {
  StatusBar1 = named(new QStatusBar(this), "StatusBar1", u8("ステータスバー"));
  StatusBar1->setSizeGripEnabled(false);

  Panel2 = coloured_panel(this, "Panel2", kBannerBarColour);
  Panel2->setFixedHeight(kBannerBarHeight);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(8, 0, 8, 0);
  Panel6 = coloured_panel(Panel2, "Panel6", QColor());
  Panel6->setFixedSize(552, 77);
  Image1 = named(new QLabel(Panel6), "Image1", u8("バナー"));
  Image1->setGeometry(1, 1, 550, 75);
  Image1->setPixmap(picture("banner"));
  row->addStretch(1);
  row->addWidget(Panel6, 0, Qt::AlignVCenter);

  Panel3 = coloured_panel(this, "Panel3", QColor());
  Panel3->setFixedHeight(kButtonBarHeight);
  auto* bar = new QHBoxLayout(Panel3);
  bar->setContentsMargins(8, 4, 8, 4);
  bEnd = button(Panel3, "bEnd", "終了");
  bEnd->setMinimumWidth(100);
  bar->addStretch(1);
  bar->addWidget(bEnd);
}

void TfrmMain::wire_handlers() {
  auto g = [this](auto fn) { return gui::guarded(dialogs_, this, fn); };
  connect(bEnd, &QPushButton::clicked, this, g([this] { bEndClick(); }));
  connect(bGetAll, &QPushButton::clicked, this, g([this] { bGetAllClick(); }));
  connect(SpeedButton6, &QPushButton::clicked, this, g([this] { SpeedButton6Click(); }));
  connect(bSave, &QPushButton::clicked, this, g([this] { bSaveClick(); }));
  connect(lblVer, &gui::ClickLabel::clicked, this, g([this] { lblVerClick(); }));
  connect(Label8, &gui::ClickLabel::clicked, this, g([this] { Label8Click(); }));
  connect(Label8, &gui::ClickLabel::entered, this, g([this] { Label8MouseEnter(); }));
  connect(Label8, &gui::ClickLabel::left, this, g([this] { Label8MouseLeave(); }));
  connect(timerSup, &QTimer::timeout, this, g([this] { timerSupTimer(); }));
  connect(bGetToken, &QPushButton::clicked, this, g([this] { bGetTokenClick(); }));
  connect(bKensaku, &QPushButton::clicked, this, g([this] { bKensakuClick(); }));
  connect(bMKensaku, &QPushButton::clicked, this, g([this] { bMKensakuClick(); }));
  connect(bPost, &QPushButton::clicked, this, g([this] { bPostClick(); }));
  connect(SpeedButton1, &QPushButton::clicked, this, g([this] { SpeedButton1Click(); }));
  connect(PageControl1, &QTabWidget::currentChanged, this, g([this] {
            if (PageControl1->currentWidget() == TabSheet2) tweet_panels();
          }));
  connect(LvItiran->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            gui::run_guarded(dialogs_, this, [&] {
              // The old row is deselected first, then the new one selected.
              for (const QItemSelectionRange& r : deselected)
                for (int row = r.top(); row <= r.bottom(); ++row) LvItiranSelectItem(row, false);
              for (const QItemSelectionRange& r : selected)
                for (int row = r.top(); row <= r.bottom(); ++row) LvItiranSelectItem(row, true);
            });
          });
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
    if (ec) throw std::runtime_error(folder_.string() + ": " + ec.message());
  });
  silent_check = false;
  step([this] {
    IdHTTP1->warm_up();
    IdHTTPAT->warm_up();
  });
  step([] { seed_nonce_generator(); });
  step([this] { Dsp_Form(); });
  step([this] { Read_ini(); });
  step([this] { Load_List(); });
  bool passed = false;
  step([&] { passed = get_idFile(); });
  if (passed) {
    timerSup->start();
  } else {
    dialogs_.message(this, u8(kProfileMessage), gui::Icon::None, QString());
    quit_requested_ = true;
  }
}

void TfrmMain::FormDestroy() {
  destroyed_ = true;
  // Each file on its own: one that cannot be written costs none of the others.
  step([this] { Save_ini(); });
  step([this] { Save_List(); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (running_ > 0) {
    // The running operation sees the flag at its next pump step, unwinds, then closes again.
    closing_ = true;
    // A token flow waiting for the browser gives up at its next step.
    if (auto* browser = qobject_cast<TfrmSub2*>(sub2_.get())) browser->abort_waits();
    event->ignore();
    return;
  }
  event->accept();
  // The browser window goes with the main window.
  if (sub2_) sub2_->close();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (sized_) return;
  sized_ = true;
  gui::place_outer(this, kOuterWidth, kOuterHeight);
}

void TfrmMain::bEndClick() {
  close();
}

void TfrmMain::set_title(const QString& title) {
  gui::set_main_title(this, title);
}

void TfrmMain::report(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) gui::show_error(dialogs_, this, QString::fromStdString(e));
}

void TfrmMain::Dsp_Form() {
  const auto tmp = folder_ / kTmpFolder;
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  if (ec) throw common::FileError(tmp.string() + ": " + ec.message());
  for (QLineEdit* e : {static_cast<QLineEdit*>(eID), static_cast<QLineEdit*>(ePASS),
                       static_cast<QLineEdit*>(eAT), static_cast<QLineEdit*>(eATS)})
    e->clear();
  lblSyori->clear();
  lblIngKWD->clear();
  LvItiran->setRowCount(0);
  eKwd->clear();
  rdoMode1->setChecked(true);
  memTweet->clear();
  PageControl1->setCurrentIndex(0);
  // Panels not made yet are made empty.
  if (tweetPanels) tweetPanels->SBClear();
}

TweetPanels* TfrmMain::tweet_panels() {
  if (!tweetPanels) {
    // A hundred slots of seven controls each: made when the tweet tab is first used, so that
    // start-up does not pay for them.
    auto* panels = new TweetPanels(TabSheet2);
    panels->setAccessibleName(sbTweet->accessibleName());
    panels->setMinimumHeight(sbTweet->minimumHeight());
    QWidget* placeholder = sbTweet;
    delete TabSheet2->layout()->replaceWidget(placeholder, panels);
    delete placeholder;
    QWidget::setTabOrder(bMKensaku, panels);
    tweetPanels = panels;
    sbTweet = panels;
    wire_tweet_panels(panels);
    panels->show();
  }
  return tweetPanels;
}

// --- account settings -------------------------------------------------------------------------

void TfrmMain::Read_ini() {
  std::vector<std::string> errors;
  const Account a = account_.load(errors);
  eID->setText(gui::to_q(a.id));
  eAT->setText(gui::to_q(a.access_token));
  eATS->setText(gui::to_q(a.token_secret));
  dist_followed = a.dist_followed;
  (a.mode == 2 ? rdoMode2 : rdoMode1)->setChecked(true);
  ePASS->setText(gui::to_q(a.password));
  // The store's value is fetched once the window is on screen (load_token_secret): the secret
  // service may be slow to answer or ask the user to unlock it.
  secret_pending_ = true;
  report(errors);
}

void TfrmMain::load_token_secret() {
  if (!secret_pending_) return;
  secret_pending_ = false;
  if (std::optional<common::Text> stored = account_.read_stored_secret())
    if (!eATS->isModified()) eATS->setText(gui::to_q(*stored));
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (secret_pending_ && !secret_scheduled_) {
    secret_scheduled_ = true;
    QTimer::singleShot(0, this, gui::guarded(dialogs_, this, [this] { load_token_secret(); }));
  }
}

void TfrmMain::Save_ini() {
  load_token_secret();  // so that a value never fetched is not overwritten
  Account a;
  a.id = gui::from_q(eID->text());
  a.password = gui::from_q(ePASS->text());
  a.access_token = gui::from_q(eAT->text());
  a.token_secret = gui::from_q(eATS->text());
  a.dist_followed = dist_followed;
  a.mode = rdoMode1->isChecked() ? 1 : 2;
  report(account_.save(a));
}

// --- profile and maker services ---------------------------------------------------------------

bool TfrmMain::get_idFile() {
  const common::Profile p = common::read_profile(profile_file_, common::ProfileLayout::Ripplecast,
                                                 deploy_.secret_text_key, deploy_.secret_text_iv);
  aff_type = p.aff_type;
  aff_id = p.aff_id;
  dist_account = p.dist_account;
  // An unreadable profile closes the gate; the reason is shown before the profile message.
  if (!p.read_error.empty()) throw common::FileError(p.read_error);
  const common::Text title = common::profile_window_title(p, common::ProfileLayout::Ripplecast);
  if (!title.empty()) set_title(gui::to_q(title));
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
  Label8->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::Label8MouseLeave() {
  Label8->unsetCursor();
}

// --- keyword list -----------------------------------------------------------------------------

void TfrmMain::set_row(int row, const common::Text& keyword, const common::Text& score) {
  LvItiran->setItem(row, 0, new QTableWidgetItem(gui::to_q(keyword)));
  auto* score_item = new QTableWidgetItem(gui::to_q(score));
  score_item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LvItiran->setItem(row, 1, score_item);
}

std::vector<KeywordRow> TfrmMain::rows() const {
  std::vector<KeywordRow> out;
  out.reserve(static_cast<size_t>(LvItiran->rowCount()));
  for (int r = 0; r < LvItiran->rowCount(); ++r) {
    const QTableWidgetItem* k = LvItiran->item(r, 0);
    const QTableWidgetItem* s = LvItiran->item(r, 1);
    out.push_back(
        {k ? gui::from_q(k->text()) : common::Text(), s ? gui::from_q(s->text()) : common::Text()});
  }
  return out;
}

void TfrmMain::set_rows(const std::vector<KeywordRow>& list) {
  LvItiran->setRowCount(0);
  // All rows at once: the list shows them together, and is far quicker to fill that way.
  LvItiran->setRowCount(static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    set_row(static_cast<int>(i), list[i].keyword, list[i].score);
}

void TfrmMain::bGetAllClick() {
  lblSyori->setText(u8(kBusyExtracting));
  bGetAll->setEnabled(false);
  lblIngKWD->clear();
  LvItiran->setRowCount(0);
  lblSyori->repaint();
  const Busy busy(*this);
  auto finish = [this] {
    lblSyori->clear();
    bGetAll->setEnabled(true);
    lblIngKWD->clear();
  };
  const common::Pump step_fn = [this] { pump(); };
  const KeywordProgress progress = [this](const common::Text& keyword) {
    lblIngKWD->setText(gui::to_q(keyword));
    lblIngKWD->repaint();
  };
  common::Text result;
  try {
    if (!collator_) collator_ = std::make_unique<KeywordCollator>();
    FeedReader reader(*IdHTTP1, *XMLDocument1, deploy_, step_fn, progress);
    result = GetAll(reader, step_fn, *collator_);
  } catch (const OperationCancelled&) {
    finish();
    return;
  } catch (...) {
    finish();
    throw;
  }
  set_rows(rows_from_tally(result));
  finish();
}

void TfrmMain::LvItiranSelectItem(int row, bool) {
  const QTableWidgetItem* item = LvItiran->item(row, 0);
  if (item) eKwd->setText(item->text());
}

void TfrmMain::SpeedButton6Click() {
  const QList<QTableWidgetSelectionRange> ranges = LvItiran->selectedRanges();
  if (LvItiran->rowCount() == 0 || ranges.isEmpty()) {
    dialogs_.message(this, u8(kNothingSelected), gui::Icon::None, QString());
    return;
  }
  const QTableWidgetItem* item = LvItiran->item(ranges.front().topRow(), 0);
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(item ? item->text() : QString());
}

void TfrmMain::bSaveClick() {
  if (LvItiran->rowCount() == 0) {
    dialogs_.message(this, u8(kNothingExtracted), gui::Icon::None, QString());
    return;
  }
  const std::optional<QString> path =
      dialogs_.save_file(this, u8(kCsvName), u8(kCsvFilter), QStringLiteral("csv"));
  if (!path || path->isEmpty()) return;
  try {
    write_csv_export(std::filesystem::path(path->toStdString()), rows());
  } catch (const std::exception&) {
    dialogs_.message(this, u8(kSaveFailed), gui::Icon::None, QString());
  }
}

void TfrmMain::Load_List() {
  LvItiran->setRowCount(0);
  std::vector<KeywordRow> list;
  try {
    list = ripplecast::Load_List(folder_ / kKeywordListFile);
  } catch (...) {
    // Left alone at exit, so what it holds is not lost.
    list_readable_ = false;
    throw;
  }
  set_rows(list);
}

void TfrmMain::Save_List() {
  if (!list_readable_) return;
  ripplecast::Save_List(folder_ / kKeywordListFile, rows());
}

// --- tweet tab --------------------------------------------------------------------------------

void TfrmMain::wire_tweet_panels(TweetPanels* panels) {
  connect(panels, &TweetPanels::ImgClick, this,
          [this](int n) { gui::run_guarded(dialogs_, this, [&] { ImgClick(n); }); });
  connect(panels, &TweetPanels::URLClick, this, [this](const QString& link) {
    gui::run_guarded(dialogs_, this, [&] { reTXTURLClick(link); });
  });
  connect(panels, &TweetPanels::RTClick, this,
          [this](int n) { gui::run_guarded(dialogs_, this, [&] { bRTClick(n); }); });
}

void TfrmMain::message(const QString& text) {
  dialogs_.message(this, text, gui::Icon::None, QString());
}

AccountInputs TfrmMain::account_inputs() const {
  return {gui::from_q(eID->text()), gui::from_q(ePASS->text()), gui::from_q(eAT->text()),
          gui::from_q(eATS->text())};
}

void TfrmMain::SBClear() {
  tweet_panels()->SBClear();
}

void TfrmMain::poll_close() {
  // No sleep: the next blocking request follows at once.
  QCoreApplication::processEvents();
  if (closing_) throw OperationCancelled{};
}

void TfrmMain::bKensakuClick() {
  const InputCheck check = check_search_inputs(gui::from_q(eKwd->text()), account_inputs());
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
  grpLOGIN->setEnabled(false);
  bKensaku->setEnabled(false);
  bMKensaku->setEnabled(false);
  lblSyori->setText(u8(kBusySearching));
  repaint();
  const Busy busy(*this);
  const AtExit restore([this] {
    lblSyori->clear();
    grpLOGIN->setEnabled(true);
    bKensaku->setEnabled(true);
    bMKensaku->setEnabled(true);
  });
  try {
    fn();
  } catch (const OperationCancelled&) {
    // The window is closing; it closes once this has unwound.
  }
}

void TfrmMain::main_proc() {
  SBClear();
  const Retrieval r =
      fetch_search(*signer_, api_access_, hosts_, gui::from_q(eKwd->text()), rdoMode2->isChecked(),
                   gui::from_q(eAT->text()), gui::from_q(eATS->text()));
  show_statuses(r.statuses);
}

void TfrmMain::main_proc2() {
  SBClear();
  const Retrieval r = fetch_mentions(*signer_, api_access_, hosts_, gui::from_q(eAT->text()),
                                     gui::from_q(eATS->text()));
  show_statuses(r.statuses);
}

void TfrmMain::show_statuses(const std::vector<Status>& statuses) {
  TweetPanels* panels = tweet_panels();
  const QImage fallback = imfDef->pixmap().toImage();
  const std::filesystem::path tmp = folder_ / kTmpFolder;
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
    poll_close();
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
  memTweet->setPlainText(gui::to_q(
      retweet_text(gui::from_q(panels->screen_name(n)), gui::from_q(panels->tweet_text(n)))));
  QTextCursor caret = memTweet->textCursor();
  caret.setPosition(0);
  memTweet->setTextCursor(caret);
  memTweet->setFocus();
}

void TfrmMain::bPostClick() {
  const common::Text memo = gui::from_q(memTweet->toPlainText());
  if (!has_tweet(memo)) return;
  bPost->setEnabled(false);
  repaint();
  const Busy busy(*this);
  PostResult result;
  {
    const AtExit enable([this] { bPost->setEnabled(true); });
    result = post_tweet(*signer_, api_access_, hosts_, memo, gui::from_q(eAT->text()),
                        gui::from_q(eATS->text()));
  }
  if (result.outcome == PostOutcome::Posted) memTweet->clear();
  message(gui::to_q(post_message(result.outcome)));
}

void TfrmMain::SpeedButton1Click() {
  shell_.open_url(QString::fromStdString(hosts_.profile_url(gui::from_q(eID->text()))));
}

// --- token flow -------------------------------------------------------------------------------

void TfrmMain::bGetTokenClick() {
  if (common::trim_blanks(gui::from_q(eID->text())).empty()) {
    dialogs_.message(this, u8(kNoUserName), gui::Icon::Error, QString());
    eID->setFocus();
    return;
  }
  if (common::trim_blanks(gui::from_q(ePASS->text())).empty()) {
    dialogs_.message(this, u8(kNoPassword), gui::Icon::Error, QString());
    ePASS->setFocus();
    return;
  }
  auto* browser = qobject_cast<TfrmSub2*>(frmSub2());
  if (!browser) throw std::runtime_error("browser window not available");
  bGetToken->setEnabled(false);
  const Busy busy(*this);
  const AtExit end([this, browser] {
    browser->hide();
    bGetToken->setEnabled(true);
  });
  browser->show();
  browser->raise();
  try {
    get_token(*browser);
  } catch (const OperationCancelled&) {
    // The window is closing; it closes once this has unwound.
  } catch (const std::exception&) {
    // A page given up half-way by a closing window is no failure to report.
    if (!closing_) throw;
  }
}

void TfrmMain::get_token(TfrmSub2& browser) {
  // Every browser wait returns early once the window is closing; nothing more is then shown.
  auto stop_if_closing = [this] {
    if (closing_) throw OperationCancelled{};
  };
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
  stop_if_closing();
  browser.choose_document_complete();
  if (!browser.WaitNavigate(authorize_url(hosts_, request.token))) {
    browser.choose_navigation_complete();
    stop_if_closing();
    return;
  }
  browser.choose_navigation_complete();
  browser.WaitRefresh();
  stop_if_closing();
  browser.AutoInput("input", "text", gui::from_q(eID->text()), "session[username_or_email]");
  browser.AutoInput("input", "password", gui::from_q(ePASS->text()), "session[password]");
  browser.choose_document_complete();
  if (!browser.WaitClick2("input", "allow")) {
    browser.choose_navigation_complete();
    stop_if_closing();
    return;
  }
  browser.choose_navigation_complete();
  stop_if_closing();
  common::Text source;
  try {
    source = browser.GetSource();
  } catch (const std::exception&) {
    return;
  }

  std::optional<std::string> pin = pin_from_page(source);
  if (!pin) {
    const std::optional<QString> typed =
        dialogs_.input(this, u8(kPinCaption), u8(kPinPrompt), QString());
    stop_if_closing();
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
  eAT->setText(gui::to_q(access.token));
  eATS->setText(gui::to_q(access.secret));
  message(u8(kTokenDone));

  if (!dist_followed) {
    dialogs_.message(this, gui::to_q(follow_message(dist_account)), gui::Icon::Information,
                     QString());
    follow_distributor(*signer_, api_access_, hosts_, dist_account, gui::from_q(eAT->text()),
                       gui::from_q(eATS->text()));
    // Once only, whether or not it went through.
    dist_followed = true;
  }
}

}  // namespace ripplecast
