// Heatlist's collection run with the real browser engine: the stand-in hot-trends page (its
// script builds the anchors from "#pn=p4"), the eight stand-in ranking feeds, stopping, a page
// that never completes, closing during a run, and the anchor rules on a page of our own.
#include <QCloseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <memory>

#include "browser_env.h"
#include "gui/browser/browser.h"
#include "heatlist_env.h"

using namespace hltest;
using heatlist::TfrmMain;

namespace {

const QString kDone = QString::fromUtf8(heatlist::kRunDoneMessage);
const QString kStopped = QString::fromUtf8(heatlist::kRunStoppedMessage);

// What the stand-in feeds give, list by list (see tests/services/routes/heatlist.py).
const std::vector<QStringList>& feed_titles() {
  static const std::vector<QStringList> titles{
      {u("大谷翔平"), u("台風"), u("紅白歌合戦")},
      {u("年末ジャンボ <宝くじ> & 抽選"), u("  前後に空白  "), u("紅白歌合戦"), u("紅白歌合戦")},
      {u("天気予報"), u("株価"), u("新型スマホ"), q932("東京～大阪")},
      {},  // RSS 1.0 layout
      {},  // not well-formed
      {},  // 404
      {u("花火大会"), u("夏休み"), u("お盆")},
      {u("佐藤一郎"), u("田中次郎"), u("高橋三郎")},
  };
  return titles;
}

// Waits for the run's closing message (the run itself pumps inside the click).
bool run_ends(Env& env, int ms = 30000) {
  return testsupport::pump_until([&] { return !env.dialogs.messages().isEmpty(); }, ms);
}

void check_all_feeds(TfrmMain& w) {
  for (unsigned n = 1; n <= 8; ++n) {
    const QStringList& want = feed_titles()[n - 1];
    QCOMPARE(rows_of(w.list_box(n)), want);
    QCOMPARE(selected_rows(w.list_box(n)), want.isEmpty() ? QList<int>{} : QList<int>{0});
  }
}

void check_stand_in_trends(TfrmMain& w) {
  QCOMPARE(column_of(ui(w).LvGT(), 0), (QStringList{u("天気"), u("Trend B")}));
  QCOMPARE(column_of(ui(w).LvGT(), 1),
           (QStringList{u("天気 のニュース"), u("Trend B headline & more")}));
  QCOMPARE(column_of(ui(w).LvGT(), 2),
           (QStringList{u("https://news.example.jp/a1"), u("https://news.example.jp/b2?x=1&y=2")}));
  QCOMPARE(selected_rows(ui(w).LvGT()), QList<int>{0});
}

// Points the window's deployment at a stand-in by the name "localhost"; its Host header.
std::string localhost(Env& env, const std::string& service) {
  const std::string host = Services::get().host(service);
  const std::string named = "localhost" + host.substr(host.find(':'));
  env.deploy.hosts[service] = named;
  return named;
}

// Clicks a button once the current event has been handled, as a user's click arrives.
void click_soon(QPushButton* b) {
  QMetaObject::invokeMethod(
      b, [b] { b->click(); }, Qt::QueuedConnection);
}

}  // namespace

class HeatlistRunTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(QString::fromUtf8(heatlist::kBuiltInTitle)); }

  void whole_run_fills_all_lists() {
    Env env;
    // Other tests use the same stand-ins at the same time: this one names them "localhost", so
    // that its requests can be told apart in their log.
    const std::string ranking_host = localhost(env, "ranking");
    const std::string trends_host = localhost(env, "trends");
    env.put("03.dat", sj("古い\r\n"));
    {
      auto w = env.open();
      w->show();
      QVERIFY(w->hot_trends_page().startsWith("https://"));
      QVERIFY(w->hot_trends_page().endsWith("/trends/hottrends#pn=p4"));
      // The pages the run shows, in order.
      QList<int> pages;
      connect(ui(w).PageControl1(), &QTabWidget::currentChanged, w.get(),
              [&](int i) { pages << i; });
      const size_t mark = Services::get().mark();
      ui(w).b1()->click();
      QVERIFY(run_ends(env));
      QCOMPARE(env.dialogs.messages(), QStringList{kDone});
      QVERIFY(ui(w).WebBrowser1() != nullptr && !ui(w).WebBrowser1()->isVisible());
      check_stand_in_trends(*w);
      check_all_feeds(*w);
      QCOMPARE(pages, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
      QCOMPARE(ui(w).PageControl1()->currentIndex(), 0);
      QVERIFY(ui(w).b1()->isEnabled());
      QVERIFY(!ui(w).b2()->isEnabled());
      QVERIFY(!ui(w).bNews()->isHidden());
      // One request per feed, all side by side on clients made as IdHTTP1 was; the fragment
      // never reaches the server. The 404 of feed 6 puts a new client in place for the next
      // run.
      const auto feed_requests = [&](size_t since) {
        std::vector<std::pair<std::string, std::string>> out;  // path, user agent
        for (const auto& r : Services::get().requests_since(since, "ranking"))
          if (r.at("headers").value("host", "") == ranking_host)
            out.emplace_back(r.at("path"), r.at("headers").value("user-agent", ""));
        std::sort(out.begin(), out.end());
        return out;
      };
      const std::string first_agent =
          "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; .NET CLR 1.1.4322)";
      const std::string later_agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
      const auto with_agent = [](const std::string& agent) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& feed : heatlist::ranking_feeds())
          out.emplace_back(std::string(feed.path), agent);
        std::sort(out.begin(), out.end());
        return out;
      };
      QCOMPARE(feed_requests(mark), with_agent(first_agent));
      size_t page_requests = 0;
      for (const auto& r : Services::get().requests_since(mark, "trends")) {
        if (r.at("headers").value("host", "") != trends_host) continue;
        const std::string path = r.at("path"), query = r.at("query");
        QVERIFY((path + query).find("pn=p4") == std::string::npos);
        page_requests += path == "/trends/hottrends" ? 1 : 0;
      }
      QCOMPARE(page_requests, size_t{1});
      env.dialogs.calls.clear();
      const size_t again = Services::get().mark();
      ui(w).b1()->click();
      QVERIFY(run_ends(env));
      QCOMPARE(feed_requests(again), with_agent(later_agent));
    }
    // Saved at exit as collected: the headline with the page's "&amp;", as read.
    QCOMPARE(env.slurp("gt.dat"),
             sj("\"天気\",\"天気 のニュース\",\"https://news.example.jp/a1\"\r\n"
                "\"Trend B\",\"Trend B headline &amp; "
                "more\",\"https://news.example.jp/b2?x=1&y=2\"\r\n"));
    QCOMPARE(env.slurp("03.dat"), sj("天気予報\r\n株価\r\n新型スマホ\r\n東京～大阪\r\n"));
    QCOMPARE(env.slurp("04.dat"), std::string());
  }

  // "中断" while the third feed is walked keeps its titles so far; the next run collects all.
  void stop_during_third_feed_then_run_again() {
    Env env;
    auto w = env.open();
    w->show();
    QMetaObject::Connection hook =
        connect(ui(w).ListBox3()->model(), &QAbstractItemModel::rowsInserted, w.get(),
                [&] { click_soon(ui(w).b2()); });
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    disconnect(hook);
    QCOMPARE(env.dialogs.messages(), QStringList{kStopped});
    QVERIFY(w->stop_flag.stop_requested());
    check_stand_in_trends(*w);
    QCOMPARE(rows_of(ui(w).ListBox1()), feed_titles()[0]);
    QCOMPARE(rows_of(ui(w).ListBox2()), feed_titles()[1]);
    QCOMPARE(rows_of(ui(w).ListBox3()), QStringList{u("天気予報")});
    QCOMPARE(selected_rows(ui(w).ListBox3()), QList<int>{0});
    for (unsigned n = 4; n <= 8; ++n) QCOMPARE(w->list_box(n)->count(), 0);
    QVERIFY(ui(w).b1()->isEnabled());
    QVERIFY(!ui(w).b2()->isEnabled());
    QCOMPARE(ui(w).PageControl1()->currentIndex(), 0);

    // The same page again: its scripts build the list again.
    env.dialogs.calls.clear();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QVERIFY(!w->stop_flag.stop_requested());
    check_stand_in_trends(*w);
    check_all_feeds(*w);
  }

  // The browser's engine ends with each run, the page's renderer with it, and the next run starts
  // it again.
  void engine_ends_with_each_run() {
    Env env;
    auto w = env.open();
    w->show();
    for (int run = 1; run <= 2; ++run) {
      // While the scrape fills the table the page lives in its renderer.
      int renderers = 0;
      const QMetaObject::Connection seen =
          connect(ui(w).LvGT()->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            renderers = std::max(renderers, testsupport::engine_processes_of_kind("renderer"));
          });
      env.dialogs.calls.clear();
      ui(w).b1()->click();
      QVERIFY(run_ends(env));
      disconnect(seen);
      QCOMPARE(env.dialogs.messages(), QStringList{kDone});
      check_stand_in_trends(*w);
      check_all_feeds(*w);
      QVERIFY2(renderers > 0, qPrintable(QString::number(run)));
      QVERIFY(!ui(w).WebBrowser1()->engine_started());
      QVERIFY2(testsupport::pump_until(
                   [] { return testsupport::engine_processes_of_kind("renderer") == 0; }, 10000),
               qPrintable(QString::number(run)));
    }
  }

  // "中断" while the page loads: the table stays empty and no feed is read.
  void stop_during_the_page_wait() {
    Env env;
    auto w = env.open(Env::quick(), testsupport::web("twitter_web", "/test/hang"));
    w->show();
    QTimer::singleShot(800, w.get(), [&] { ui(w).b2()->click(); });
    ui(w).b1()->click();
    QVERIFY(run_ends(env, 10000));
    QCOMPARE(env.dialogs.messages(), QStringList{kStopped});
    QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 0);
    for (unsigned n = 1; n <= 8; ++n) QCOMPARE(w->list_box(n)->count(), 0);
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QVERIFY(!ui(w).WebBrowser1()->engine_started());
  }

  // A page that never completes: after the time-out the table stays empty, the feeds still fill.
  void page_that_never_completes() {
    Env env;
    heatlist::MainTimings t = Env::quick();
    t.navigate_timeout_ms = 1500;
    auto w = env.open(t, testsupport::web("twitter_web", "/test/never"));
    w->show();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QVERIFY(w->nav_timeout);
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 0);
    check_all_feeds(*w);
  }

  // A picture and a script of the page that never arrive cost nothing: the table fills once the
  // page's own document has loaded, well within the wait.
  void page_with_a_stalled_picture_fills_the_table() {
    Env env;
    heatlist::MainTimings t = Env::quick();
    t.navigate_timeout_ms = 30000;
    auto w = env.open(t, testsupport::web("trends", "/trends/stalled#pn=p4"));
    w->show();
    ui(w).b1()->click();
    QVERIFY(run_ends(env, 60000));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QVERIFY(!w->nav_timeout);
    check_stand_in_trends(*w);
    check_all_feeds(*w);
  }

  // A page that cannot be loaded at all (nothing listens) ends the wait at once.
  void page_that_cannot_load() {
    Env env;
    auto w = env.open(Env::quick(), QStringLiteral("https://127.0.0.1:1/trends/hottrends#pn=p4"));
    w->show();
    ui(w).b1()->click();
    QVERIFY(run_ends(env));
    QCOMPARE(env.dialogs.messages(), QStringList{kDone});
    QVERIFY(!w->nav_timeout);
    QCOMPARE(ui(w).LvGT()->topLevelItemCount(), 0);
    check_all_feeds(*w);
  }

  // Closing the window during a run ends the run first, then the window closes and saves.
  // Closing the window during a run ends the run first, then the window closes and saves. The
  // lists the run filled to their end are new; every other list is as it was before the run,
  // on screen and on disk, byte for byte (a folder in place of a list file stays).
  void close_during_a_run() {
    Env env;
    const std::string before02 = sj("前の二\r\n");
    const std::string before03 = sj("古い\r\n");
    const std::string before05 = "\x81\x7f odd\r\n";  // bytes code page 932 cannot show
    env.put("02.dat", before02);
    env.put("03.dat", before03);
    env.put("05.dat", before05);
    fs::create_directory(env.folder / "04.dat");
    {
      auto w = env.open();
      w->show();
      bool closed_early = false;
      connect(ui(w).ListBox2()->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
        if (ui(w).ListBox2()->count() == 1) {
          QMetaObject::invokeMethod(
              w.get(), [&] { w->close(); }, Qt::QueuedConnection);
          closed_early = true;
        }
      });
      ui(w).b1()->click();
      QVERIFY(closed_early);
      QVERIFY(w->closing());
      QVERIFY(!w->collecting());
      QTRY_VERIFY(!w->isVisible());
      // No message on the way out.
      QVERIFY(env.dialogs.messages().isEmpty());
      check_stand_in_trends(*w);
      QCOMPARE(rows_of(ui(w).ListBox1()), feed_titles()[0]);
      QCOMPARE(rows_of(ui(w).ListBox2()), QStringList{u("前の二")});
      QCOMPARE(rows_of(ui(w).ListBox3()), QStringList{u("古い")});
      QCOMPARE(ui(w).ListBox4()->count(), 0);
    }
    QCOMPARE(env.slurp("01.dat"), sj("大谷翔平\r\n台風\r\n紅白歌合戦\r\n"));
    QCOMPARE(env.slurp("02.dat"), before02);
    QCOMPARE(env.slurp("03.dat"), before03);
    QVERIFY(fs::is_directory(env.folder / "04.dat"));
    QCOMPARE(env.slurp("05.dat"), before05);
    QCOMPARE(env.slurp("06.dat"), std::string());
    QVERIFY(env.slurp("gt.dat").find(sj("天気")) != std::string::npos);
  }

  // "ニュース表示" follows only the page the user chose, never the run's own page switches.
  void news_button_follows_the_users_page_only() {
    Env env;
    auto w = env.open();
    w->show();
    for (int chosen : {0, 2}) {
      QTabBar* tabs = ui(w).PageControl1()->tabBar();
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(chosen).center());
      QCOMPARE(ui(w).PageControl1()->currentIndex(), chosen);
      const bool shown = chosen == 0;
      QCOMPARE(!ui(w).bNews()->isHidden(), shown);
      QList<bool> during;
      const auto watch = connect(ui(w).PageControl1(), &QTabWidget::currentChanged, w.get(),
                                 [&] { during << !ui(w).bNews()->isHidden(); });
      env.dialogs.calls.clear();
      ui(w).b1()->click();
      QVERIFY(run_ends(env));
      disconnect(watch);
      QVERIFY(during.size() >= 9);  // the run went through its pages
      QVERIFY2(!during.contains(!shown), qPrintable(QString::number(chosen)));
      QCOMPARE(!ui(w).bNews()->isHidden(), shown);
    }
  }

  // The anchor rules, on a page of our own read from the live document.
  void anchors_give_exactly_their_rows() {
    struct Case {
      const char* name;
      const char* anchor;  // HTML of one anchor
      bool row;
      const char* keyword;
      const char* headline;
      const char* url;
    };
#define HL_ONCLICK "onclick=\"_gaq.push(['_trackEvent', 'news-headline', 'click']);\""
#define HL_SPAN "<span class=\"hottrends-single-trend-news-title\">"
    const Case cases[] = {
        {"plain",
         "<a href=\"http://n.example.jp/1\" " HL_ONCLICK ">" HL_SPAN "<b>台風</b>が接近</span></a>",
         true, "台風", "台風が接近", "http://n.example.jp/1"},
        {"tracking only",
         "<a href=\"http://n.example.jp/2\" onclick=\"_gaq.push(['nav'])\">" HL_SPAN
         "<b>外</b></span></a>",
         false, "", "", ""},
        {"headline marker without tracking",
         "<a href=\"http://n.example.jp/3\" onclick=\"news-headline\">" HL_SPAN
         "<b>外</b></span></a>",
         false, "", "", ""},
        {"no onclick", "<a href=\"http://n.example.jp/4\">" HL_SPAN "<b>外</b></span></a>", false,
         "", "", ""},
        {"no href", "<a " HL_ONCLICK ">" HL_SPAN "<b>外</b></span></a>", false, "", "", ""},
        {"no bold part",
         "<a href=\"http://n.example.jp/5\" " HL_ONCLICK ">" HL_SPAN "太字なし</span></a>", false,
         "", "", ""},
        {"blank keyword",
         "<a href=\"http://n.example.jp/6\" " HL_ONCLICK ">" HL_SPAN "<b>   </b>空白</span></a>",
         false, "", "", ""},
        {"leading space kept",
         "<a href=\"http://n.example.jp/7\" " HL_ONCLICK ">" HL_SPAN
         "<b> 先頭</b>に空白</span></a>",
         true, " 先頭", " 先頭に空白", "http://n.example.jp/7"},
        // Shown as the characters; the row keeps the references, as gt.dat does.
        {"ampersand as its reference",
         "<a href=\"http://n.example.jp/8?a=1&amp;b=2\" " HL_ONCLICK ">" HL_SPAN
         "<b>A&amp;B</b> &amp; C &lt;D&gt;</span></a>",
         true, "A&B", "A&B & C <D>", "http://n.example.jp/8?a=1&b=2"},
        // The document closes every element, so an unclosed title shows as the marker in text.
        {"title span not closed",
         "<a href=\"http://n.example.jp/9\" " HL_ONCLICK
         ">class=&quot;hottrends-single-trend-news-title&quot;&gt;"
         "<b>閉じない</b></a>",
         false, "", "", ""},
        {"other class",
         "<a href=\"http://n.example.jp/10\" " HL_ONCLICK
         "><span class=\"hottrends-single-trend-title\"><b>別</b></span></a>",
         false, "", "", ""},
        {"text around the span",
         "<a href=\"http://n.example.jp/11\" " HL_ONCLICK ">前" HL_SPAN
         "<b>株価</b>が<i>上昇</i></span>後</a>",
         true, "株価", "株価が上昇", "http://n.example.jp/11"},
        {"same keyword again",
         "<a href=\"http://n.example.jp/12\" " HL_ONCLICK ">" HL_SPAN
         "<b>台風</b>の続報</span></a>",
         true, "台風", "台風の続報", "http://n.example.jp/12"},
        {"not in 932",
         "<a href=\"http://n.example.jp/13\" " HL_ONCLICK ">" HL_SPAN
         "<b>絵文字</b>\xF0\x9F\x98\x80</span></a>",
         true, "絵文字", "絵文字?", "http://n.example.jp/13"},
    };
#undef HL_ONCLICK
#undef HL_SPAN
    Env env;
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n";
    QStringList keywords, headlines, urls;
    for (const Case& c : cases) {
      page += std::string(c.anchor) + "\n";
      if (!c.row) continue;
      keywords << u(c.keyword);
      headlines << u(c.headline);
      urls << u(c.url);
    }
    page += "</body></html>\n";
    const fs::path file = env.folder / "anchors.html";
    std::ofstream(file, std::ios::binary) << page;
    heatlist::MainTimings t = Env::quick();
    t.settle_ms = 200;
    auto w = env.open(
        t, QUrl::fromLocalFile(QString::fromStdString(file.string())).toString() + "#pn=p4");
    w->main_proc2();
    QCOMPARE(column_of(ui(w).LvGT(), 0), keywords);
    QCOMPARE(column_of(ui(w).LvGT(), 1), headlines);
    QCOMPARE(column_of(ui(w).LvGT(), 2), urls);
  }
};

int main(int argc, char** argv) {
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  HeatlistRunTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_heatlist_run.moc"
