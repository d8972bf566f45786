// The token flow of Ripplecast's main window, from user name and password to the token boxes,
// through the real browser window against the stand-in web site and API.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "browser_env.h"
#include "gui/app_setup.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast_env.h"

using ripplecast::TfrmMain;
using namespace rctest;

namespace {

constexpr char kFollowPath[] = "/1.1/friendships/create.json";
const QString kDone = QString::fromUtf8("取得完了しました.");

// A window whose deployment names the given web site, with browser waits of `timeout_ms` (long
// enough for a page on a loaded machine; short where a test waits for the time-out itself) and a
// distributor account of this flow's own.
struct Flow {
  Env env{true, Env::Store::Memory};
  std::unique_ptr<TfrmMain> w;
  std::string tag = fresh_tag();
  std::string dist;

  explicit Flow(const char* web_service = "twitter_web", const char* dist_prefix = "dist_",
                int timeout_ms = 20000) {
    dist = dist_prefix + tag;
    env.use_service("twitter_web", web_service);
    env.timings.sub2 = {timeout_ms, 200, 200};
    env.write_profile(kProfileTitle, 1, dist);
    w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    ui(w).eID()->setText(QString::fromStdString("u" + tag));
    ui(w).ePASS()->setText(QStringLiteral("pass word"));
  }

  // Runs one flow; the button's click returns when it has ended.
  void run() {
    env.dialogs.calls.clear();
    click(ui(w).bGetToken());
  }
  size_t follows(size_t mark) const {
    return requests_with(mark, "twitter_api", kFollowPath, "screen_name",
                         QString::fromStdString(dist))
        .size();
  }
  QWidget* browser() { return w->frmSub2(); }
};

}  // namespace

// Whole flows, the follow of the distributor's account once.
class TokenFlowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void whole_flow_fills_the_boxes_and_follows_once() {
    Flow f;
    bool shown_during = false, button_during = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (f.w->sub2_made() && f.browser()->isVisible()) shown_during = true;
      if (!ui(f.w).bGetToken()->isEnabled()) button_during = false;
    });
    watch.start(50);
    const size_t mark = Services::get().mark();
    f.run();
    watch.stop();
    QVERIFY(shown_during);
    QVERIFY(!button_during);
    QVERIFY(!f.browser()->isVisible());
    QVERIFY(ui(f.w).bGetToken()->isEnabled());
    QCOMPARE(ui(f.w).eAT()->text(), QString(kAccessToken));
    QCOMPARE(ui(f.w).eATS()->text(), QString(kAccessSecret));
    const auto& calls = f.env.dialogs.calls;
    QCOMPARE(f.env.dialogs.messages(),
             QStringList({kDone, u("当ツール配布者の ") + QString::fromStdString(f.dist) +
                                     u(" をフォローします.")}));
    QCOMPARE(calls.at(0).icon, gui::Icon::None);
    QCOMPARE(calls.at(1).icon, gui::Icon::Information);
    QVERIFY(f.w->dist_followed);
    QTRY_COMPARE(f.follows(mark), size_t(1));
    // The page was filled in with the boxes as typed.
    const auto posted = requests_with(mark, "twitter_web", "/oauth/authorize",
                                      "session[username_or_email]", ui(f.w).eID()->text());
    QCOMPARE(posted.size(), size_t(1));
    QCOMPARE(posted[0].at("session[password]"), QString("pass word"));

    // A second flow (signing the session out first) follows no more.
    ui(f.w).eAT()->clear();
    ui(f.w).eATS()->clear();
    f.run();
    QCOMPARE(ui(f.w).eAT()->text(), QString(kAccessToken));
    QCOMPARE(f.env.dialogs.messages(), QStringList{kDone});
    // The follow is made inside the flow, and logged before it is answered.
    QCOMPARE(f.follows(mark), size_t(1));
    // The values go to the settings when the window goes.
    f.w.reset();
    QCOMPARE(f.env.config().get_string("ENV", "HAIFUF"), std::string("1"));
    QCOMPARE(f.env.config().get_string("ENV", "AT"), std::string(kAccessToken));
  }

  // The browser window's close button hides it; the flow goes on to its end.
  void closing_the_browser_window_hides_it_and_the_flow_goes_on() {
    Flow f;
    f.w->dist_followed = true;  // no follow here
    int closes = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (closes == 0 && f.w->sub2_made() && f.browser()->isVisible()) {
        ++closes;
        f.browser()->close();
      }
    });
    watch.start(20);
    f.run();
    watch.stop();
    QCOMPARE(closes, 1);
    QCOMPARE(ui(f.w).eAT()->text(), QString(kAccessToken));
    QCOMPARE(ui(f.w).eATS()->text(), QString(kAccessSecret));
    QCOMPARE(f.env.dialogs.messages(), QStringList{kDone});
    QVERIFY(!f.browser()->isVisible());
    QVERIFY(f.w->isVisible());
    QVERIFY(ui(f.w).bGetToken()->isEnabled());
  }

  void failed_follow_counts_as_done() {
    Flow f("twitter_web", "unknown_");
    const size_t mark = Services::get().mark();
    f.run();
    QCOMPARE(ui(f.w).eAT()->text(), QString(kAccessToken));
    QCOMPARE(f.env.dialogs.messages().size(), 2);  // nothing about the failure
    QVERIFY(f.w->dist_followed);
    QTRY_COMPARE(f.follows(mark), size_t(1));
    QCOMPARE(f.w->api_client().http().settings().user_agent,
             std::string(ripplecast::kRecreatedUserAgent));
  }
};

// A page without the PIN: the user is asked.
class TokenPinTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void pin_asked_when_the_page_shows_none() {
    struct Case {
      const char* name;
      std::optional<QString> typed;
      bool filled;
      const char* message;  // contained in the only message; nullptr: none
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, false, nullptr},
        {"empty", QString(), false, nullptr},
        {"wrong", QString("7654321"), false, "401"},
        {"typed, with spaces", QString(" 1234567 "), true, "取得完了しました."},
    };
    Flow f("twitter_web_nopin");
    f.w->dist_followed = true;  // no follow here
    for (const Case& c : cases) {
      ui(f.w).eAT()->setText("before");
      ui(f.w).eATS()->setText("before secret");
      f.env.dialogs.input_answers = {c.typed};
      const size_t mark = Services::get().mark();
      f.run();
      const auto& calls = f.env.dialogs.calls;
      QVERIFY2(!calls.empty() && calls[0].kind == "input", c.name);
      QCOMPARE(calls[0].caption, u("PIN入力"));
      QCOMPARE(calls[0].text, u("PINを入力してください"));
      const QStringList shown = f.env.dialogs.messages();
      if (c.message) {
        QVERIFY2(shown.size() == 1 && shown[0].contains(u(c.message)), c.name);
      } else {
        QVERIFY2(shown.isEmpty(), c.name);
      }
      QCOMPARE(ui(f.w).eAT()->text(), QString(c.filled ? kAccessToken : "before"));
      QCOMPARE(ui(f.w).eATS()->text(), QString(c.filled ? kAccessSecret : "before secret"));
      QVERIFY(!f.browser()->isVisible());
      QVERIFY(ui(f.w).bGetToken()->isEnabled());
      QCOMPARE(f.follows(mark), size_t(0));
    }
  }
};

// An authorisation page that never completes, and closing the window meanwhile.
class TokenStallTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void page_that_never_completes_ends_silently() {
    Flow f("twitter_web_stall", "dist_", 3000);
    ui(f.w).eAT()->setText("before");
    QElapsedTimer clock;
    clock.start();
    f.run();
    QVERIFY(clock.elapsed() >= 3000);
    QVERIFY(f.env.dialogs.calls.empty());
    QCOMPARE(ui(f.w).eAT()->text(), QString("before"));
    QVERIFY(!f.browser()->isVisible());
    QVERIFY(ui(f.w).bGetToken()->isEnabled());
    QVERIFY(!f.w->dist_followed);
  }

  void closing_during_a_flow_ends_it_and_saves() {
    Flow f("twitter_web_stall", "dist_", 60000);
    const size_t mark = Services::get().mark();
    QElapsedTimer since_close;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      // Once the browser waits for the authorisation page.
      if (since_close.isValid()) return;
      for (const auto& r : Services::get().requests_since(mark, "twitter_web_stall"))
        if (r.at("path") == "/oauth/authorize") {
          since_close.start();
          f.w->close();
        }
    });
    watch.start(50);
    f.run();
    watch.stop();
    QVERIFY(since_close.isValid());
    // Well before the 60 s the page wait would take, however loaded the machine.
    QVERIFY2(since_close.elapsed() < 30000, qPrintable(QString::number(since_close.elapsed())));
    QVERIFY(!f.browser()->isVisible());
    QVERIFY(f.env.dialogs.calls.empty());
    QTRY_VERIFY(!f.w->isVisible());
    ui(f.w).eAT()->setText("saved");
    f.w.reset();
    QCOMPARE(f.env.config().get_string("ENV", "AT"), std::string("saved"));
  }
};

int main(int argc, char** argv) {
  // The first argument names the group to run: flow, pin or stall.
  const std::string group = argc > 1 ? argv[1] : "";
  if (argc > 1) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  std::unique_ptr<QObject> test;
  if (group == "flow") test = std::make_unique<TokenFlowTest>();
  if (group == "pin") test = std::make_unique<TokenPinTest>();
  if (group == "stall") test = std::make_unique<TokenStallTest>();
  if (!test) {
    qCritical("usage: test_ripplecast_token flow|pin|stall [QtTest options]");
    return 2;
  }
  return QTest::qExec(test.get(), argc, argv);
}

#include "test_ripplecast_token.moc"
