// Heatlist's main window in a temporary program folder against the stand-in services, on the
// offscreen platform: start-up and the profile gate, the controls, the list files, the copy,
// search and news actions, the advertisement panel, the update check with the companion
// hand-over, and the real programs side by side.
#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>

#include "gui/browser/browser.h"
#include "gui/wait_pump.h"
#include "heatlist_env.h"

using namespace hltest;
using heatlist::TfrmMain;

namespace {

const QString kProfileMessage = QString::fromUtf8(heatlist::kProfileMessage);
const QString kBuiltIn = QString::fromUtf8(heatlist::kBuiltInTitle);

// In page order. Entry 0 is the hot-trends table, and entries 1 to 8 belong to ListBox1 to
// ListBox8 and so to 01.dat to 08.dat.
const char* const kCaptions[] = {"Googleトレンド",   "デイリー",       "ピックアップ",
                                 "総合デイリー",     "人物デイリー",   "総合ウイークリー",
                                 "人物ウイークリー", "総合マンスリー", "人物マンスリー"};

// Nine list files with commas, double quotes (not next to a comma) and Japanese text.
struct ListFiles {
  // Three rows with a comma inside quotes, doubled quotes, an escaped ampersand and an empty
  // address. The field "言う""ね""" is read as 言う"ね".
  std::string gt =
      sj("\"天気\",\"天気 のニュース, 速報\",\"https://news.example.jp/a?x=1&y=2\"\r\n"
         "\"言う\"\"ね\"\"\",\"見出し \"\"引用\"\" 付き\",\"http://n.example.jp/2\"\r\n"
         "\"Trend B\",\"Trend B headline &amp; more\",\"\"\r\n");
  // Entry n - 1 goes to file n. The fourth one is empty, so 04.dat exists with no bytes in it.
  std::vector<std::string> ranking{sj("大谷翔平\r\n台風\r\n紅白歌合戦\r\n"),
                                   sj("年末ジャンボ <宝くじ> & 抽選\r\n  前後に空白  \r\n"),
                                   sj("a,b,c\r\n\"引用\"の語\r\n"),
                                   "",
                                   sj("東京～大阪\r\n"),
                                   sj("佐藤一郎\r\n"),
                                   sj("花火大会\r\n夏休み\r\n"),
                                   sj("x\r\ny\r\nz\r\n")};

  void write(const Env& env) const {
    env.put("gt.dat", gt);
    for (int n = 1; n <= 8; ++n) env.put(name(n).c_str(), ranking[static_cast<size_t>(n - 1)]);
  }
  // Works for a single digit only; the callers use 1 to 8.
  static std::string name(int n) { return "0" + std::to_string(n) + ".dat"; }
};

// Starts from the default fields, which make a profile that passes the gate, and applies one
// change. A case therefore differs from a good profile only in what it names.
ProfileFields fields(const std::function<void(ProfileFields&)>& change) {
  ProfileFields s;
  change(s);
  return s;
}

// Sends a press and a release through Qt's event handling, so it serves the clickable labels as
// well as the buttons.
void click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton);
}

// Pumps until cond() holds or ms pass.
bool wait_for(const std::function<bool()>& cond, int ms) {
  // The condition is asked once more after the deadline, so one that came true in the last moment
  // still counts. It must therefore bear repeated calls.
  return gui::pump_until(cond, gui::Deadline::in(std::chrono::milliseconds(ms))) ==
             gui::WaitEnd::Condition ||
         cond();
}

QString clipboard() {
  return QApplication::clipboard()->text();
}

// Clears first because a list that is not empty is loaded with its first row selected. Each row
// must exist, as item() gives null outside the list; the order of the rows given does not matter.
void select_rows(QListWidget* box, std::initializer_list<int> rows) {
  box->clearSelection();
  for (int r : rows) box->item(r)->setSelected(true);
}

void select_rows(QTreeWidget* view, std::initializer_list<int> rows) {
  view->clearSelection();
  for (int r : rows) view->topLevelItem(r)->setSelected(true);
}

// The address by the server's own host name; local_ad_url gives the same server under the name
// localhost.
QString ad_url(const char* name) {
  return QString::fromStdString(Services::get().base("ad")) + "/ad/" + name;
}

// The advertisement stand-in by the name "localhost", so that a test's requests can be told
// apart from those of tests running at the same time.
QString ad_host() {
  // Keeps the port and swaps the name before it: "name:8080" becomes "localhost:8080". The server
  // is the same, but the Host header of a request now differs.
  const QString host = QString::fromStdString(Services::get().host("ad"));
  return "localhost" + host.mid(host.indexOf(':'));
}
QString local_ad_url(const char* name) {
  return "http://" + ad_host() + "/ad/" + name;
}

}  // namespace

class HeatlistMainTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(kBuiltIn); }
  // Runs before each test. Opening a window with a valid profile replaces the process-wide title,
  // which would otherwise leak into the next test's captions.
  void init() { gui::set_application_title(kBuiltIn); }

  // --- start-up and the profile gate ---------------------------------------------------------

  void gate_closed_ends_and_keeps_files_as_loaded() {
    struct Case {
      const char* name;
      // Changes the folder after a valid profile and the list files have been written, so only the
      // damage named by the case keeps the gate shut.
      std::function<void(Env&)> spoil;
      QString caption;  // of the profile message
      // How many boxes come before the profile message, which is expected to be the last one.
      int errors_before;
    };
    const QString field4 = u("ヒートリスト　テスト配布版");
    const Case cases[] = {
        {"missing", [](Env& e) { fs::remove(e.folder / "init.tbx"); }, kBuiltIn, 0},
        {"seven bytes", [](Env& e) { e.put("init.tbx", "1234567"); }, kBuiltIn, 0},
        {"other key",
         [](Env& e) {
           // Well-formed content under another key. Decoding it does not give usable fields, so
           // the title stays the built-in one.
           e.put("init.tbx",
                 common::Encode("1,hlaff01,h,T,,", "OtherKey1234", testsupport::kTestIv));
         },
         kBuiltIn, 0},
        // Field 4 is taken before the gate is decided: the box carries it.
        {"aff_type 3",
         [](Env& e) { e.write_profile(fields([](ProfileFields& s) { s.aff_type = 3; })); }, field4,
         0},
        {"aff_type 0",
         [](Env& e) { e.write_profile(fields([](ProfileFields& s) { s.aff_type = 0; })); }, field4,
         0},
        {"wrong check",
         [](Env& e) {
           e.write_profile(fields([](ProfileFields& s) { s.matching_check = false; }));
         },
         field4, 0},
        {"empty aff_id",
         [](Env& e) {
           e.write_profile(fields([](ProfileFields& s) {
             s.aff_id = "";
             s.matching_check = false;
           }));
         },
         field4, 0},
        {"Ripplecast layout",
         [](Env& e) {
           // Encoded with the right key, so it can be read, but the fields of the other program
           // stand in different places and the gate stays closed.
           common::Profile p;
           p.aff_type = 1;
           p.aff_id = "hlaff01";
           p.dist_account = "dist";
           p.check_char = "d";
           p.profile_title = sj("リプルキャスト");
           e.put("init.tbx",
                 common::Encode(common::format_profile(p, common::ProfileLayout::Ripplecast),
                                testsupport::kTestKey, testsupport::kTestIv));
         },
         u("d"), 0},  // its field 4 is the check field "d"
        // Cannot be read: the reason first, then the profile message, and the program ends.
        {"unreadable",
         [](Env& e) {
           fs::remove(e.folder / "init.tbx");
           // A folder of that name exists but cannot be read as a file. Unlike a removed read
           // permission, this also works when the tests run as root.
           fs::create_directory(e.folder / "init.tbx");
         },
         kBuiltIn, 1},
    };
    for (const Case& c : cases) {
      // init() runs once per test, not per case, and the case before may have set the title from
      // its field 4.
      gui::set_application_title(kBuiltIn);
      Env env;
      const ListFiles files;
      files.write(env);
      c.spoil(env);
      // Taken before the window opens, so a request made during creation would be counted as well.
      const size_t mark = Services::get().mark();
      {
        // The window lives only inside this block. Its end is the moment when the lists would be
        // written, and the files are compared after it.
        auto w = env.open();
        QVERIFY2(w->quit_requested(), c.name);
        QCOMPARE(static_cast<int>(env.dialogs.messages().size()), c.errors_before + 1);
        QCOMPARE(env.dialogs.messages().back(), kProfileMessage);
        QCOMPARE(env.dialogs.shown_captions.back(), c.caption);
        // The timer stands for the usage report and the silent update check; an idle timer means
        // neither will follow.
        QVERIFY(!ui(w).timStartUp()->isActive());
        QVERIFY(ui(w).ImgAd1()->isHidden());
      }
      // Nothing was asked of the maker or the advertisement server.
      QCOMPARE(env.maker_requests(mark, "/hozon/uselog.php"), size_t{0});
      QCOMPARE(env.maker_requests(mark, "/up/uplist.html"), size_t{0});
      // Byte for byte as before: a program that ends at the gate must not replace the user's lists
      // with empty ones.
      QCOMPARE(env.slurp("gt.dat"), files.gt);
      for (int n = 1; n <= 8; ++n)
        QCOMPARE(env.slurp(ListFiles::name(n).c_str()), files.ranking[static_cast<size_t>(n - 1)]);
    }
  }

  void start_with_profile() {
    ProfileFields fields;
    fields.ad_img_url = ad_url("demo.png").toStdString();
    Env env(true, fields);
    const size_t mark = Services::get().mark();
    auto w = env.open();
    QVERIFY(!w->quit_requested());
    QVERIFY(env.dialogs.calls.empty());
    QCOMPARE(w->windowTitle(), u(fields.title));
    QCOMPARE(gui::application_title(), u(fields.title));
    QCOMPARE(w->aff_type, 1);
    QCOMPARE(w->aff_id, sj("hlaff01"));
    QCOMPARE(w->ad_link_url, sj(fields.ad_link_url));
    // The advertisement is in before the window shows; its file is gone.
    QVERIFY(!ui(w).ImgAd1()->isHidden());
    QCOMPARE(ui(w).ImgAd1()->pixmap().size(), QSize(320, 80));
    QVERIFY(files_starting(env.folder, "adimg1").empty());
    // The start-up work is armed but has not run, since no events have been processed since the
    // window was opened.
    QVERIFY(ui(w).timStartUp()->isActive());
    w->show();
    // The update list is asked for in the start-up tick, so its request shows that the tick has
    // come. The limit is wide because a real HTTP exchange is involved.
    QVERIFY(wait_for([&] { return env.maker_requests(mark, "/up/uplist.html") >= 1; }, 10000));
    // A single-shot tick that is no longer armed makes no second round.
    QTRY_VERIFY(!ui(w).timStartUp()->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(env.maker_requests(mark, "/hozon/uselog.php"), size_t{1});
    QCOMPARE(env.maker_requests(mark, "/up/uplist.html"), size_t{1});
    QVERIFY(!ui(w).timStartUp()->isActive());
    // Reset after the start-up check, so a check the user asks for later does report that there is
    // nothing new.
    QVERIFY(!w->silent_check);
    // Silent at start-up: nothing newer, nothing shown.
    QVERIFY(env.dialogs.calls.empty());
    QCOMPARE(ui(w).PageControl1()->currentIndex(), 0);
    // No run is under way: collecting can be started and there is nothing to interrupt.
    QVERIFY(ui(w).b1()->isEnabled());
    QVERIFY(!ui(w).b2()->isEnabled());
    QVERIFY(!ui(w).bNews()->isHidden());
    QVERIFY(!w->stop_flag.stop_requested());
    // The browser is made only when a run starts.
    QVERIFY(ui(w).WebBrowser1() == nullptr);
    click(ui(w).bEnd());
    QVERIFY(!w->isVisible());
  }

  // Started from another working folder, the data files are still those beside the program.
  void data_files_of_the_program_folder() {
    Env env;
    env.put("01.dat", sj("台風\r\n"));
    QTemporaryDir elsewhere;
    // Moves the process away before the window opens, so a data file opened by a bare name would
    // be looked for here.
    fs::current_path(elsewhere.path().toStdString());
    {
      auto w = env.open();
      QCOMPARE(rows_of(ui(w).ListBox1()), QStringList{u("台風")});
      // Opening the window has moved the process to the program folder, and relative names resolve
      // there from now on.
      QCOMPARE(fs::current_path(), env.folder);
      // Added to the control alone. It reaches the file below because the lists are saved from
      // what the controls hold.
      ui(w).ListBox1()->addItem(u("追加"));
    }
    QCOMPARE(env.slurp("01.dat"), sj("台風\r\n追加\r\n"));
    QVERIFY(!fs::exists(fs::path(elsewhere.path().toStdString()) / "01.dat"));
  }

  void controls_as_the_form_has_them() {
    Env env;
    auto w = env.open();
    QCOMPARE(w->size(), QSize(946, 638));
    w->show();
    // The tab bar is grabbed as an image below, so layout and painting have to be finished first.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(ui(w).Panel1()->height(), 41);
    QCOMPARE(ui(w).Panel3()->height(), 44);
    QCOMPARE(ui(w).Panel2()->height(), 160);
    QCOMPARE(ui(w).Label7()->text(), u("Ver 1.00"));
    QCOMPARE(ui(w).PageControl1()->count(), 9);
    // Each caption whole, and clear of its tab's edges (the longest, "総合ウイークリー", too).
    const QImage tabs = ui(w).PageControl1()->tabBar()->grab().toImage();
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(ui(w).PageControl1()->tabText(i), u(kCaptions[i]));
      const QRect r = ui(w).PageControl1()->tabBar()->tabRect(i);
      QCOMPARE(r.width(), 100);
      QCOMPARE(ui(w).PageControl1()->widget(i)->accessibleName(), u(kCaptions[i]));
      // The two ends start crossed, left at the right edge and right at the left edge, so the
      // first dark pixel sets both and later ones only widen the span.
      int left = r.right(), right = r.left();
      // The margins of 2 pixels at the sides and 4 at top and bottom keep the tab's frame from
      // being taken for lettering.
      for (int x = r.left() + 2; x <= r.right() - 2; ++x)
        for (int y = r.top() + 4; y <= r.bottom() - 4; ++y)
          if (qGray(tabs.pixel(x, y)) < 110) {
            left = std::min(left, x);
            right = std::max(right, x);
          }
      // With a tab 100 pixels wide at 0 to 99, the ink may reach from 4 to 95. A caption that is
      // cut off or squeezed runs into these margins.
      QVERIFY2(left - r.left() >= 4 && r.right() - right >= 4,
               qPrintable(QStringLiteral("%1: ink from %2 to %3 in %4..%5")
                              .arg(u(kCaptions[i]))
                              .arg(left)
                              .arg(right)
                              .arg(r.left())
                              .arg(r.right())));
    }
    QCOMPARE(ui(w).PageControl1()->widget(0), static_cast<QWidget*>(ui(w).LvGT()));
    QCOMPARE(ui(w).LvGT()->columnCount(), 3);
    const char* const headers[] = {"キーワード", "ニュースヘッドライン", "ニュースURL"};
    const int widths[] = {200, 500, 400};
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(ui(w).LvGT()->headerItem()->text(c), u(headers[c]));
      QCOMPARE(ui(w).LvGT()->columnWidth(c), widths[c]);
    }
    // Headers that do not react to clicks offer no sorting, so the rows stay in file order.
    QVERIFY(!ui(w).LvGT()->header()->sectionsClickable());
    QCOMPARE(ui(w).LvGT()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(ui(w).LvGT()->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(ui(w).LvGT()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(ui(w).LvGT()->font().pixelSize(), 13);
    QCOMPARE(w->font().pixelSize(), 12);
    // Page n holds list n, and page 0 is the table. Other code can therefore use the page index as
    // the list number.
    for (unsigned n = 1; n <= 8; ++n) {
      QListWidget* box = w->list_box(n);
      QCOMPARE(box->objectName(), QStringLiteral("ListBox%1").arg(n));
      QCOMPARE(box->selectionMode(), QAbstractItemView::ExtendedSelection);
      QCOMPARE(ui(w).PageControl1()->widget(static_cast<int>(n)), static_cast<QWidget*>(box));
    }
    // Only 1 to 8 are valid. Page 0 has no list box, so a caller that passes the page index must
    // expect null.
    QVERIFY(w->list_box(0) == nullptr && w->list_box(9) == nullptr);
    const std::pair<QPushButton*, const char*> buttons[] = {
        {ui(w).b1(), "■収集開始"},
        {ui(w).b2(), "中断"},
        {ui(w).bCopy(), "コピー"},
        {ui(w).SpeedButton1(), "選択ワードコピー"},
        {ui(w).SpeedButton2(), "ブラウザ検索"},
        {ui(w).bNews(), "ニュース表示"},
        {ui(w).bEnd(), "終了"}};
    for (const auto& [b, caption] : buttons) {
      QCOMPARE(b->text(), u(caption));
      QCOMPARE(b->accessibleName(), u(caption));
    }
    // Both are cast to the common base because a braced list needs one element type.
    for (QLabel* img :
         {static_cast<QLabel*>(ui(w).ImgAd1()), static_cast<QLabel*>(ui(w).ImgAd2())}) {
      QCOMPARE(img->size(), QSize(320, 80));
      QCOMPARE(img->cursor().shape(), Qt::PointingHandCursor);
      QVERIFY(!img->accessibleName().isEmpty());
    }
    // Present although this test sets no picture address: the second picture does not depend on
    // the download.
    QCOMPARE(ui(w).ImgAd2()->pixmap().size(), QSize(320, 80));
    QVERIFY(!ui(w).Label7()->accessibleName().isEmpty());
    QVERIFY(ui(w).browser_panel()->isHidden());
    QCOMPARE(ui(w).TimerTimeout()->interval(), Env::quick().navigate_timeout_ms);
  }

  void page_choice_shows_news_button_on_the_first_page_only() {
    Env env;
    auto w = env.open();
    // isVisible() is true only when the parents are shown as well, so the window has to be on
    // screen for this check.
    w->show();
    // Visits every page and returns to the first from two different ones, so the button must come
    // back as well as go.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 0, 5, 0}) {
      ui(w).PageControl1()->tabBar()->setCurrentIndex(i);
      QCOMPARE(ui(w).bNews()->isVisible(), i == 0);
    }
  }

  // --- lists kept between runs ---------------------------------------------------------------

  // Bytes that code page 932 cannot show go back to the list files as they came.
  void list_bytes_outside_code_page_932_are_kept() {
    Env env;
    // 0x81 opens a two-byte character in code page 932, but 0x7F cannot be its second byte. The
    // other odd bytes stand alone, one in each remaining field.
    const std::string gt = "\"\x81\x7f\",\"\xff head\",\"http://n.example.jp/\xa0\"\r\n";
    const std::string ranking = "\x81\x7f\r\n" + sj("普通") + "\r\n\xfd\xfe\r\n";
    env.put("gt.dat", gt);
    env.put("04.dat", ranking);
    {
      auto w = env.open();
      // A line of undecodable bytes is still one entry; none is dropped or joined with its
      // neighbour.
      QCOMPARE(ui(w).ListBox4()->count(), 3);
    }
    QCOMPARE(env.slurp("gt.dat"), gt);
    QCOMPARE(env.slurp("04.dat"), ranking);
  }

  void lists_survive_a_restart() {
    Env env;
    const ListFiles files;
    files.write(env);
    {
      auto w = env.open();
      QCOMPARE(column_of(ui(w).LvGT(), 0), (QStringList{u("天気"), u("言う\"ね\""), u("Trend B")}));
      QCOMPARE(column_of(ui(w).LvGT(), 1),
               (QStringList{u("天気 のニュース, 速報"), u("見出し \"引用\" 付き"),
                            u("Trend B headline & more")}));  // the page's "&amp;" as "&"
      QCOMPARE(column_of(ui(w).LvGT(), 2), (QStringList{u("https://news.example.jp/a?x=1&y=2"),
                                                        u("http://n.example.jp/2"), QString()}));
      // Loading selects the first row, so the copy, search and news buttons have something to act
      // on at once.
      QCOMPARE(selected_rows(ui(w).LvGT()), QList<int>{0});
      QCOMPARE(rows_of(ui(w).ListBox2()),
               (QStringList{u("年末ジャンボ <宝くじ> & 抽選"), u("  前後に空白  ")}));
      QCOMPARE(rows_of(ui(w).ListBox3()), (QStringList{u("a,b,c"), u("\"引用\"の語")}));
      QCOMPARE(ui(w).ListBox4()->count(), 0);
      QCOMPARE(rows_of(ui(w).ListBox5()), QStringList{q932("東京～大阪")});
      // List 4 is left out because its file is empty and it has no row to select.
      for (unsigned n : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
        QCOMPARE(selected_rows(w->list_box(n)), QList<int>{0});
        QCOMPARE(w->list_box(n)->currentRow(), 0);
      }
    }
    // Written back byte for byte, the empty list as an empty file.
    QCOMPARE(env.slurp("gt.dat"), files.gt);
    for (int n = 1; n <= 8; ++n)
      QCOMPARE(env.slurp(ListFiles::name(n).c_str()), files.ranking[static_cast<size_t>(n - 1)]);
    {
      // Reads what the first window wrote, so the second start sees the saved lists and not the
      // files prepared by the test.
      auto w = env.open();
      QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 3);
      QCOMPARE(rows_of(ui(w).ListBox8()), (QStringList{"x", "y", "z"}));
    }
  }

  void list_file_edges() {
    struct Case {
      const char* name;
      std::string gt;
      QStringList keywords;
      QStringList headlines;
    };
    // Reading is lenient: CR LF, a lone LF and a lone CR each end a line, missing fields are
    // empty, and quotes may be absent. An empty line inside stays as an empty row, while a break
    // at the end adds none.
    const Case cases[] = {
        {"no final break",
         sj("\"a\",\"h1\",\"u1\"\r\n\"b\",\"h2\",\"u2\""),
         {"a", "b"},
         {"h1", "h2"}},
        {"empty line inside",
         "\"a\",\"h1\",\"u1\"\r\n\r\n\"b\",\"h2\",\"u2\"\r\n",
         {"a", "", "b"},
         {"h1", "", "h2"}},
        {"fewer fields", "a\r\n\"b\",\"h2\"\r\n", {"a", "b"}, {"", "h2"}},
        {"lone LF and CR",
         "\"a\",\"h1\",\"u\"\n\"b\",\"h2\",\"u\"\r\"c\",\"h3\",\"u\"\n",
         {"a", "b", "c"},
         {"h1", "h2", "h3"}},
        {"empty file", "", {}, {}},
    };
    for (const Case& c : cases) {
      Env env;
      env.put("gt.dat", c.gt);
      auto w = env.open();
      QCOMPARE(column_of(ui(w).LvGT(), 0), c.keywords);
      QCOMPARE(column_of(ui(w).LvGT(), 1), c.headlines);
      // An empty table has no row to select; otherwise it is the first.
      QCOMPARE(selected_rows(ui(w).LvGT()), c.keywords.isEmpty() ? QList<int>{} : QList<int>{0});
    }
  }

  // A list file that is there but cannot be read is not replaced by an empty list at exit.
  void unreadable_list_file_is_left_alone() {
    Env env;
    env.put("01.dat", sj("台風\r\n"));
    // A folder in place of the file is there but cannot be read, which is different from a list
    // that does not exist yet.
    fs::create_directory(env.folder / "03.dat");
    {
      auto w = env.open();
      QCOMPARE(ui(w).ListBox3()->count(), 0);
      QCOMPARE(rows_of(ui(w).ListBox1()), QStringList{u("台風")});
    }
    QVERIFY(env.dialogs.messages().isEmpty());
    // The save at exit leaves out the list that failed to load, so the empty control does not
    // overwrite what is there.
    QVERIFY(fs::is_directory(env.folder / "03.dat"));
    // One bad file does not keep the others from being loaded and saved.
    QCOMPARE(env.slurp("01.dat"), sj("台風\r\n"));
    QCOMPARE(env.slurp("02.dat"), std::string());
  }

  // --- copy, search and news -----------------------------------------------------------------

  void copy_whole_list_and_selected_entries() {
    Env env;
    ListFiles files;
    // Five rows, so that a selection can leave gaps between its entries.
    files.ranking[0] = sj("大谷翔平\r\n台風\r\n紅白歌合戦\r\n花火大会\r\n株価\r\n");
    files.write(env);
    auto w = env.open();
    struct Case {
      const char* name;
      int page;
      std::function<void()> select;
      QPushButton* button;
      QString expected;
    };
    // Every copied entry ends with CR LF, the last one too. With nothing to copy, an empty text is
    // expected and not the previous clipboard content.
    const Case cases[] = {
        // Only the keyword of a hot-trends row, never its headline or URL.
        {"all of page 0", 0, [] {}, ui(w).bCopy(), u("天気\r\n言う\"ね\"\r\nTrend B\r\n")},
        {"three selected of デイリー", 1,
         [&] {
           // Selected in the order 4, 1, 2 but copied in list order: rows 1, 2 and 4.
           select_rows(ui(w).ListBox1(), {4, 1, 2});
         },
         ui(w).SpeedButton1(), u("台風\r\n紅白歌合戦\r\n株価\r\n")},
        {"all of デイリー", 1, [] {}, ui(w).bCopy(),
         u("大谷翔平\r\n台風\r\n紅白歌合戦\r\n花火大会\r\n株価\r\n")},
        {"selected rows of page 0", 0,
         [&] {
           select_rows(ui(w).LvGT(), {2, 0});
         },
         ui(w).SpeedButton1(), u("天気\r\nTrend B\r\n")},
        {"nothing selected", 2, [&] { ui(w).ListBox2()->clearSelection(); }, ui(w).SpeedButton1(),
         QString()},
        {"empty list", 4, [] {}, ui(w).bCopy(), QString()},
        {"full-width tilde as 932 has it", 5, [] {}, ui(w).bCopy(), q932("東京～大阪\r\n")},
    };
    for (const Case& c : cases) {
      // The copy buttons act on the page in front, so the page has to be chosen before the
      // selection and the click.
      ui(w).PageControl1()->setCurrentIndex(c.page);
      c.select();
      // A known text beforehand shows whether the button wrote at all; the two cases with nothing
      // to copy have to clear it.
      QApplication::clipboard()->setText(QStringLiteral("old"));
      click(c.button);
      QVERIFY2(clipboard() == c.expected, c.name);
    }
  }

  void web_search_per_selected_entry() {
    Env env;
    env.put("01.dat", sj("a b\r\n台風\r\n天気 予報\r\n"));
    env.put("gt.dat", sj("\"東京\",\"h\",\"u\"\r\n\"x&y\",\"h\",\"u\"\r\n"
                         "\"A&amp;B &lt;C&gt;\",\"h\",\"u\"\r\n"));
    auto w = env.open();
    const QString base = QStringLiteral("http://%1/search?p=")
                             .arg(QString::fromStdString(Services::get().host("websearch")));
    const QString tail = QStringLiteral("&aq=-1&oq=&ei=UTF-8&fr=top_ga1_sa&x=wrt");
    ui(w).PageControl1()->setCurrentIndex(1);
    // Selected out of order; the searches still open in list order, rows 0, 1 and 2.
    select_rows(ui(w).ListBox1(), {2, 0, 1});
    click(ui(w).SpeedButton2());
    // The lists are kept in code page 932, but the address takes UTF-8: 台風 becomes six escaped
    // bytes, three per character. A blank turns into a plus sign.
    QCOMPARE(env.shell.opened,
             (std::vector<QString>{base + "a+b" + tail, base + "%E5%8F%B0%E9%A2%A8" + tail,
                                   base + "%E5%A4%A9%E6%B0%97+%E4%BA%88%E5%A0%B1" + tail}));
    env.shell.opened.clear();
    ui(w).PageControl1()->setCurrentIndex(0);
    // The ampersand in "x&y" must be sent as %26; left as it is, it would end the search term
    // after the x.
    select_rows(ui(w).LvGT(), {0, 1, 2});
    click(ui(w).SpeedButton2());
    // A keyword the page's markup escaped is searched for as it shows.
    QCOMPARE(env.shell.opened,
             (std::vector<QString>{base + "%E6%9D%B1%E4%BA%AC" + tail, base + "x%26y" + tail,
                                   base + "A%26B+%3CC%3E" + tail}));
    // The shell adds to its record with every call, so it is emptied before the next click is
    // judged.
    env.shell.opened.clear();
    ui(w).LvGT()->clearSelection();
    click(ui(w).SpeedButton2());
    QVERIFY(env.shell.opened.empty());
  }

  void news_opens_each_selected_row() {
    Env env;
    // Row 1 has an empty address, and row 3 is a second good one for the double-click below.
    env.put("gt.dat",
            "\"a\",\"h\",\"http://n.example.jp/1\"\r\n\"b\",\"h\",\"\"\r\n"
            "\"c\",\"h\",\"http://n.example.jp/3?x=1&y=2\"\r\n\"d\",\"h\",\"http://n.example.jp/"
            "4\"\r\n");
    auto w = env.open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // An empty address is handed over too (and fails there); the next row is still tried.
    select_rows(ui(w).LvGT(), {2, 0, 1});
    click(ui(w).bNews());
    QCOMPARE(env.shell.opened, (std::vector<QString>{u("http://n.example.jp/1"), QString(),
                                                     u("http://n.example.jp/3?x=1&y=2")}));
    // Two rows selected, a double-click on one of them opens both.
    env.shell.opened.clear();
    select_rows(ui(w).LvGT(), {0, 3});
    // The item view takes mouse events on its viewport, and visualItemRect gives its position in
    // the same coordinates.
    QWidget* vp = ui(w).LvGT()->viewport();
    const QPoint at = ui(w).LvGT()->visualItemRect(ui(w).LvGT()->topLevelItem(3)).center();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    QCOMPARE(env.shell.opened,
             (std::vector<QString>{u("http://n.example.jp/1"), u("http://n.example.jp/4")}));
    // The double-click must not reduce the selection to the row under the mouse, or only one page
    // would have opened.
    QCOMPARE(selected_rows(ui(w).LvGT()), (QList<int>{0, 3}));
    // A single click on one of them narrows the selection once the double-click time is over.
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    // The limit has to be longer than the double-click interval, since the narrowing waits until
    // no second click can follow.
    QVERIFY(wait_for([&] { return selected_rows(ui(w).LvGT()) == QList<int>{3}; },
                     QApplication::doubleClickInterval() + 2000));
    env.shell.opened.clear();
    ui(w).LvGT()->clearSelection();
    click(ui(w).bNews());
    QVERIFY(env.shell.opened.empty());
  }

  // --- advertisement panel -------------------------------------------------------------------

  void advertisement_picture() {
    struct Case {
      const char* name;
      QString address;
      // Whether the picture appears. In the cases expected to fail, the panel stays hidden without
      // any box.
      bool shown;
      // Whether the server is asked at all. The first four addresses are turned away by their
      // beginning alone, before any request.
      bool requested;
    };
    // Same server and path as the plain "png" case, so only the scheme can make the difference.
    const QString ad_https = "https://" + ad_host() + "/ad/demo.png";
    // The scheme is taken literally, in lower case, while the content type is accepted in either
    // case. An unknown type, a broken picture or a 404 costs one request and shows nothing.
    const Case cases[] = {
        {"empty field 5", QString(), false, false},
        {"no http", u("ad.example.jp/demo.png"), false, false},
        {"upper-case HTTP", local_ad_url("demo.png").replace("http", "HTTP"), false, false},
        {"https", ad_https, false, false},
        {"png", local_ad_url("demo.png"), true, true},
        {"jpeg", local_ad_url("pic.jpg"), true, true},
        {"gif", local_ad_url("pic.gif"), true, true},
        {"bmp", local_ad_url("pic.bmp"), true, true},
        {"upper-case content type", local_ad_url("upper.png"), true, true},
        {"text/html", local_ad_url("error.html"), false, true},
        {"unknown image type", local_ad_url("unknown"), false, true},
        {"type naming a path", local_ad_url("evil"), false, true},
        {"type with a second extension", local_ad_url("evil.exe"), false, true},
        {"broken picture", local_ad_url("broken.png"), false, true},
        {"404", local_ad_url("missing.png"), false, true},
    };
    for (const Case& c : cases) {
      ProfileFields fields;
      fields.ad_img_url = c.address.toStdString();
      Env env(true, fields);
      const size_t mark = Services::get().mark();
      auto w = env.open();
      QVERIFY2(env.dialogs.calls.empty(), c.name);
      QVERIFY2(ui(w).ImgAd1()->isHidden() == !c.shown, c.name);
      QVERIFY2(ui(w).ImgAd1()->pixmap().isNull() == !c.shown, c.name);
      size_t asked = 0;
      // Counts only requests for this path under the name localhost, which keeps those of other
      // tests on the shared server out.
      for (const auto& r : Services::get().requests_since(mark, "ad"))
        asked += r.at("headers").value("host", "") == ad_host().toStdString() &&
                         QString::fromStdString(r.at("path")) == QUrl(c.address).path()
                     ? 1
                     : 0;
      QVERIFY2((asked == 1) == c.requested, c.name);
      // The picture passes through a file in the program folder, which has to be gone after
      // success and failure alike.
      QVERIFY2(files_starting(env.folder, "adimg1").empty(), c.name);
      // The content type has a say in the file's extension; a type that names a path must not
      // place a file outside the program folder.
      QVERIFY2(!fs::exists(env.folder.parent_path() / "x"), c.name);
      // The second picture is there whatever became of the first.
      QVERIFY(!ui(w).ImgAd2()->isHidden());
    }
  }

  void advertisement_clicks() {
    struct Case {
      const char* name;
      // The value -1 passes the gate as 1 and 2 do, but belongs to no network, so the second
      // picture has nothing to open.
      int aff_type;
      const char* link;
      QString affiliate;  // empty: nothing opened
    };
    const QString infotop = QString::fromStdString(Services::get().host("infotop"));
    const QString infocart = QString::fromStdString(Services::get().host("infocart"));
    // The profile's id is placed differently for the two networks: as the aid parameter for type
    // 1, and as a part of the path for type 2.
    const Case cases[] = {
        {"infotop", 1, "http://ad.example.jp/landing?from=heatlist",
         "http://" + infotop + "/click.php?aid=hlaff01&iid=HL100"},
        {"infocart", 2, "", "http://" + infocart + "/t/7002/hlaff01/"},
        {"no network", -1, "http://ad.example.jp/", QString()},
    };
    for (const Case& c : cases) {
      ProfileFields fields;
      fields.aff_type = c.aff_type;
      fields.ad_link_url = c.link;
      Env env(true, fields);
      auto w = env.open();
      QVERIFY(!w->quit_requested());
      // Field 6 unchanged, also when it is empty.
      click(ui(w).ImgAd1());
      // One entry is expected even for an empty link: the click hands over the field as it is and
      // leaves the judging to the shell.
      QCOMPARE(env.shell.opened, std::vector<QString>{u(c.link)});
      env.shell.opened.clear();
      click(ui(w).ImgAd2());
      // An empty affiliate means that no call was made, which is not the same as one call with an
      // empty address.
      QCOMPARE(env.shell.opened,
               c.affiliate.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.affiliate});
    }
  }

  // --- update check and the companion hand-over -----------------------------------------------

  void update_check_on_request() {
    struct Case {
      const char* name;
      // The version offered, in hundredths like the program's own 100 for "Ver 1.00". So 101 is
      // newer, while "1.01" is not a whole number and counts as nothing new.
      std::string first_line;
      std::vector<bool> answers;
      QStringList messages;
      int questions;
      bool updater;
    };
    const Case cases[] = {
        {"same version", "100", {}, {u("新しいバージョンはありません.")}, 0, false},
        {"decimal point", "1.01", {}, {u("新しいバージョンはありません.")}, 0, false},
        {"empty list", "-", {}, {u("新しいバージョンはありません.")}, 0, false},
        {"unreachable", "404", {}, {u("新しいバージョンはありません.")}, 0, false},
        {"newer, No", "101", {false}, {}, 1, false},
        {"newer, Yes", "101", {true}, {}, 1, true},
    };
    for (const Case& c : cases) {
      Env env;
      env.set_update_list(c.first_line);
      auto w = env.open();
      w->show();
      // The silent check at start-up shows nothing (a newer version is asked about: No).
      QTRY_VERIFY(!ui(w).timStartUp()->isActive());
      QVERIFY(env.dialogs.messages().isEmpty());
      // In the cases with version 101 the silent check has already asked once and been told No,
      // and that question must not be counted below.
      env.dialogs.calls.clear();
      env.dialogs.question_answers = c.answers;
      click(ui(w).Label7());
      QVERIFY2(env.dialogs.messages() == c.messages, c.name);
      int questions = 0;
      for (const auto& call : env.dialogs.calls)
        if (call.kind == u"question") {
          ++questions;
          QCOMPARE(call.caption, u("更新"));
          QCOMPARE(call.text, u("新しいバージョンがあります. 更新しますか？"));
        }
      QCOMPARE(questions, c.questions);
      // The updater is started only after Yes; the other outcomes leave the shell untouched.
      QCOMPARE(env.shell.started.size(), size_t{c.updater ? 1u : 0u});
      if (c.updater) {
        const auto& s = env.shell.started.front();
        QCOMPARE(QDir(s.program).absolutePath(),
                 QDir(QString::fromStdString((env.folder / "patchrun").string())).absolutePath());
        // The updater is told where to fetch from by its only argument, the maker's base address
        // followed by "/up/".
        QCOMPARE(s.args, QStringList{QString::fromStdString(env.deploy.maker_base_url + "/up/")});
        // Once the updater is started, the program closes its own window, through the event loop.
        QTRY_VERIFY(!w->isVisible());
      } else {
        QVERIFY(w->isVisible());
      }
    }
  }

  // friend.run marks a running companion. The program writes friend.kill, waits until the
  // companion removes it or the bound runs out, clears friend.run and starts the updater. Closing
  // the window during the wait calls the updater off.
  void companion_hand_over_before_the_updater() {
    struct Case {
      const char* name;
      // The script polls for friend.kill and checks that it holds "kill", CR and LF; the shell's
      // $(...) drops the final LF, hence the comparison with "kill\r". Removing the file is its
      // answer.
      const char* companion;  // shell script run in the program folder; empty: none started
      bool updater;
      bool close_during_wait;
    };
    const Case cases[] = {
        {"companion answers",
         "while [ ! -e friend.kill ]; do sleep 0.02; done; "
         "[ \"$(cat friend.kill)\" = \"$(printf 'kill\\r')\" ] && echo ok > answered; rm "
         "friend.kill",
         true, false},
        // No answer: the bound ends the wait and the update goes on.
        {"companion never answers", "", true, false},
        // The window is closed while it waits: no updater behind the user's back.
        {"closed during the wait", "", false, true},
    };
    for (const Case& c : cases) {
      Env env;
      env.set_update_list("101");
      // Without this marker there would be no companion to wait for, and none of the cases would
      // reach the wait.
      env.put("friend.run", "");
      heatlist::MainTimings t = Env::quick();
      // Long enough for the script, which looks every 20 ms, and for the close at 600 ms to fall
      // inside the wait.
      t.hand_over.bound = std::chrono::milliseconds(1500);
      auto w = env.open(t);
      env.dialogs.question_answers = {false};  // the start-up check
      w->show();
      QTRY_VERIFY(!ui(w).timStartUp()->isActive());
      QProcess companion;
      if (*c.companion) {
        companion.setWorkingDirectory(QString::fromStdString(env.folder.string()));
        companion.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QString::fromUtf8(c.companion)});
        QVERIFY(companion.waitForStarted());
      }
      // When the updater is asked for, the companion's marker must already be gone.
      bool kill_gone_at_start = false;
      // Runs at the moment the updater is asked for. Checking after the click would not show in
      // which order the two things happened.
      env.shell.on_start = [&] { kill_gone_at_start = !fs::exists(env.folder / "friend.kill"); };
      // Fires while the click below is still being handled, because the wait for the companion
      // keeps processing events.
      if (c.close_during_wait) QTimer::singleShot(600, w.get(), [&] { w->close(); });
      // Set only after the start-up check has used up its own answer, so this Yes goes to the
      // click.
      env.dialogs.question_answers = {true};
      env.shell.started.clear();
      const auto before = std::chrono::steady_clock::now();
      // Returns only when the whole hand-over is done, so the time measured around it is the
      // length of the wait.
      click(ui(w).Label7());
      const auto waited = std::chrono::steady_clock::now() - before;
      QCOMPARE(env.shell.started.size(), size_t{c.updater ? 1u : 0u});
      if (*c.companion) {
        // The script may have ended already, and waitForFinished returns false for a process that
        // is not running.
        QVERIFY(companion.state() == QProcess::NotRunning || companion.waitForFinished(5000));
        QVERIFY2(fs::exists(env.folder / "answered"), "friend.kill held \"kill\" CR LF");
        QVERIFY(kill_gone_at_start);
        // Shorter than the bound, so the answer ended the wait and not the clock.
        QVERIFY(waited < std::chrono::milliseconds(1500));
        QVERIFY(!fs::exists(env.folder / "friend.run"));
      } else if (!c.close_during_wait) {
        // With no answer the full bound is used, and the stale marker is then removed all the
        // same.
        QVERIFY(waited >= std::chrono::milliseconds(1500));
        QVERIFY(!fs::exists(env.folder / "friend.run"));
      }
      // Holds for all three cases: the window goes because of the update or because of the close
      // asked for during the wait.
      QTRY_VERIFY(!w->isVisible());
    }
  }

  // A collection run whose page cannot even be asked for ends at once as stopped.
  void refused_navigation_stops_the_run() {
    Env env;
    // An entry from an earlier run, to show below that starting a run empties the lists.
    env.put("01.dat", sj("前回\r\n"));
    // The second argument replaces the page address, and this one is refused before anything is
    // sent.
    auto w = env.open(Env::quick(), QStringLiteral("not an address"));
    w->show();
    click(ui(w).b1());
    // The message is already there when the click returns, so the run has ended within the click.
    QCOMPARE(env.dialogs.messages(), QStringList{u("中断しました.")});
    // The flag stays set after the run, so a stopped run can still be told from one that has
    // finished.
    QVERIFY(w->stop_flag.stop_requested());
    QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 0);
    for (unsigned n = 1; n <= 8; ++n) QCOMPARE(w->list_box(n)->count(), 0);
    // The buttons have to return to their idle state on this early way out too, or no new run
    // could be started.
    QVERIFY(ui(w).b1()->isEnabled());
    QVERIFY(!ui(w).b2()->isEnabled());
    QCOMPARE(ui(w).PageControl1()->currentIndex(), 0);
    // The browser object is made when a run starts, but its engine only when a page is really
    // asked for, and that never happened here.
    QVERIFY(ui(w).WebBrowser1() != nullptr && !ui(w).WebBrowser1()->engine_started());
  }

  // --- the real programs -----------------------------------------------------------------------

  void second_copy_exits_and_ripplecast_runs_beside() {
    const QByteArray heatlist_bin = qgetenv("RH_HEATLIST_BIN");
    QVERIFY(!heatlist_bin.isEmpty());
    Env env;
    // The program takes the folder it lies in as its data folder, so a copy in the temporary
    // folder works on the test's files.
    fs::copy_file(heatlist_bin.toStdString(), env.folder / "heatlist");
    // The program reads deploy.ini from its folder; the maker address there carries the tag.
    {
      std::string ini = env.slurp("deploy.ini");
      const std::string key = "maker_base_url=";
      const size_t at = ini.find(key);
      QVERIFY(at != std::string::npos);
      // Replaces the text from the key up to the end of that line and leaves the CR LF and the
      // other settings as they are.
      ini.replace(at, ini.find("\r\n", at) - at, key + env.deploy.maker_base_url);
      env.put("deploy.ini", ini);
    }
    QTemporaryDir runtime;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("XDG_RUNTIME_DIR", runtime.path());  // a lock of these copies' own
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    const size_t mark = Services::get().mark();
    QProcess first;
    first.setProcessEnvironment(pe);
    // Started from a folder other than its own, so it has to find its data beside the program
    // file.
    first.setWorkingDirectory(QDir::tempPath());
    first.start(QString::fromStdString((env.folder / "heatlist").string()), {});
    QVERIFY(first.waitForStarted());
    // The usage report comes after the single-instance check, so by now the first copy holds the
    // lock and the second can be tried.
    QVERIFY(wait_for([&] { return env.maker_requests(mark, "/hozon/uselog.php") == 1; }, 15000));

    QProcess second;
    second.setProcessEnvironment(pe);
    second.start(QString::fromStdString((env.folder / "heatlist").string()), {});
    // Nobody ends the second copy: it has to leave by itself, and with exit code 0, since finding
    // another copy running is not an error.
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Still the one request of the first copy, so the second ended before its own start-up work.
    QCOMPARE(env.maker_requests(mark, "/hozon/uselog.php"), size_t{1});

    const QByteArray ripplecast_bin = qgetenv("RH_RIPPLECAST_BIN");
    if (!ripplecast_bin.isEmpty()) {
      QTemporaryDir rc_dir;
      const fs::path rc_folder = rc_dir.path().toStdString();
      Services::get().write_deploy(rc_folder, "ripplecast");
      const common::DeploySettings rc_deploy = common::load_deploy(rc_folder / "deploy.ini");
      common::Profile p;
      p.aff_type = 1;
      p.aff_id = "aff01";
      p.dist_account = "dist_account";
      // Derived from the account it belongs to, so that the profile passes the other program's
      // gate.
      p.check_char = common::profile_check_char(p.dist_account);
      // Encoded with the key from this folder's own deploy.ini, the one the program will read it
      // with.
      common::write_file_atomic(
          rc_folder / "init.tbx",
          common::Encode(common::format_profile(p, common::ProfileLayout::Ripplecast),
                         rc_deploy.secret_text_key, rc_deploy.secret_text_iv));
      fs::copy_file(ripplecast_bin.toStdString(), rc_folder / "ripplecast");
      QProcess rc;
      // The same runtime folder as for the first program, so both look for their locks in one
      // place and would collide if they shared a name.
      rc.setProcessEnvironment(pe);
      rc.start(QString::fromStdString((rc_folder / "ripplecast").string()), {});
      QVERIFY(rc.waitForStarted());
      // Ripplecast makes its picture folder while its window is created.
      // Past the single-instance check by then: the two programs do not shut each other out.
      QVERIFY(wait_for([&] { return fs::is_directory(rc_folder / "tmp"); }, 15000));
      QCOMPARE(rc.state(), QProcess::Running);
      QCOMPARE(first.state(), QProcess::Running);
      // Ended and waited for before its temporary folder is removed at the end of this block.
      rc.terminate();
      QVERIFY(rc.waitForFinished(10000));
    } else {
      qWarning("RH_RIPPLECAST_BIN not set: the Ripplecast half is left out");
    }
    // The first copy has outlived both the second copy and the other program.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
  }
};

// Supplies main() with a QApplication; the include below brings in the meta-object code for the
// class defined in this source file.
QTEST_MAIN(HeatlistMainTest)
#include "test_heatlist_main.moc"
