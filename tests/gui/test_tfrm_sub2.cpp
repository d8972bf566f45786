// The browser window of the token flow, with the real engine against the stand-in web site.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

#include "browser_env.h"
#include "common/text.h"
#include "gui/browser/browser.h"
#include "gui/qtext.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tcb_edit_ex.h"
#include "support/controls.h"
#include "support/x_title.h"

using ripplecast::TfrmSub2;
using testsupport::pump_until;
using testsupport::Services;
using testsupport::web;

namespace {

constexpr ripplecast::Sub2Timings kFast{5000, 100, 100};

common::Text site(const QString& path) {
  return gui::from_q(web("twitter_web", path));
}

// Other test processes use the site at the same time: this one's requests carry this tag in
// their query, form body or session cookie.
const QString kTag = QStringLiteral("p%1").arg(getpid());

bool ours(const nlohmann::json& r) {
  const std::string tag = kTag.toStdString();
  const auto& h = r.at("headers");
  return r.at("query").get<std::string>().find(tag) != std::string::npos ||
         r.at("body").get<std::string>().find(tag) != std::string::npos ||
         (h.contains("cookie") && h.at("cookie").get<std::string>().find(tag) != std::string::npos);
}

// This process's requests to the site since a mark, as "METHOD path?query".
QStringList requests_since(size_t mark) {
  QStringList out;
  for (const auto& r : Services::get().requests_since(mark, "twitter_web")) {
    if (!ours(r)) continue;
    QString line = QString::fromStdString(r.at("method").get<std::string>() + " " +
                                          r.at("path").get<std::string>());
    const std::string q = r.at("query").get<std::string>();
    if (!q.empty()) line += "?" + QString::fromStdString(q);
    out << line;
  }
  return out;
}

// The decoded form fields of the last POST to a path since a mark.
QUrlQuery last_post(size_t mark, const std::string& path) {
  QUrlQuery form;
  for (const auto& r : Services::get().requests_since(mark, "twitter_web"))
    if (ours(r) && r.at("method") == "POST" && r.at("path") == path) {
      QString body = QString::fromStdString(r.at("body").get<std::string>());
      form = QUrlQuery(body.replace('+', ' '));
    }
  return form;
}

QString field(const QUrlQuery& form, const QString& name) {
  return form.queryItemValue(QUrl::toPercentEncoding(name), QUrl::FullyDecoded);
}

// The window's controls by their component names.
struct Form {
  const QObject* w;
  QWidget* Panel5() const { return testsupport::control<QWidget>(w, "Panel5"); }
  QToolButton* bBack() const { return testsupport::control<QToolButton>(w, "bBack"); }
  QToolButton* bGo() const { return testsupport::control<QToolButton>(w, "bGo"); }
  ripplecast::TCBEditEx* eURL() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eURL");
  }
  QToolButton* bRef() const { return testsupport::control<QToolButton>(w, "bRef"); }
  QToolButton* bStop() const { return testsupport::control<QToolButton>(w, "bStop"); }
  gui::Browser* WebBrowser1() const { return testsupport::control<gui::Browser>(w, "WebBrowser1"); }
  QTimer* TimerTimeout() const { return testsupport::control<QTimer>(w, "TimerTimeout"); }
};
template <typename W>
Form ui(const W& w) {
  return {testsupport::window_of(w)};
}

}  // namespace

// A fresh window for every test function, with short timings.
class Sub2Fixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<TfrmSub2> w;

  void make(ripplecast::Sub2Timings t = kFast) {
    w = std::make_unique<TfrmSub2>(site("/"), nullptr, t);
    w->show();
  }

 protected Q_SLOTS:
  void init() { make(); }
  void cleanup() { w.reset(); }
};

// The window, and the waits for pages.
class Sub2WaitTest : public Sub2Fixture {
  Q_OBJECT

 private Q_SLOTS:
  // No title text on screen either: not the program's name, which Qt's X11 backend would put
  // in place of an empty title.
  void no_title_text_on_screen() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs an X display (run through tools/test-session.sh)");
    QCoreApplication::setApplicationName(QString::fromUtf8("ミルテオ　リプルキャスト"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
      const QString title = testsupport::wait_for_x_title(
          w.get(), [](const QString& t) { return t.isEmpty(); }, property);
      QVERIFY2(title.isEmpty(), qPrintable(QString::fromLatin1(property) + ": " + title));
    }
  }

  void window_layout() {
    QCOMPARE(w->size(), QSize(548, 474));
    QCOMPARE(w->windowTitle(), QString());
    QCOMPARE(ui(w).Panel5()->geometry(), QRect(0, 0, 548, 49));
    QCOMPARE(ui(w).bBack()->geometry(), QRect(7, 12, 25, 24));
    QCOMPARE(ui(w).bGo()->geometry(), QRect(31, 12, 25, 24));
    QCOMPARE(ui(w).eURL()->geometry(), QRect(61, 15, 438, 18));
    QCOMPARE(ui(w).bRef()->geometry(), QRect(500, 12, 25, 24));
    QCOMPARE(ui(w).bStop()->geometry(), QRect(524, 12, 25, 24));
    QVERIFY(ui(w).eURL()->isReadOnly());
    for (QToolButton* b : {ui(w).bBack(), ui(w).bGo(), ui(w).bRef(), ui(w).bStop()})
      QCOMPARE(b->icon().availableSizes(), QList<QSize>{QSize(16, 16)});
    w->resize(700, 500);
    QCOMPARE(ui(w).eURL()->width(), 438 + 152);
    QCOMPARE(ui(w).bStop()->x(), 524 + 152);
    QCOMPARE(ui(w).WebBrowser1()->geometry(), QRect(0, 49, 700, 451));
    QVERIFY(!ui(w).WebBrowser1()->engine_started());  // nothing loaded yet
  }

  void wait_navigate_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("document_mode");
    QTest::addColumn<bool>("expected");
    QTest::newRow("page, navigation mode")
        << web("twitter_web", "/test/frame?n=1") << false << true;
    QTest::newRow("page, document mode") << web("twitter_web", "/test/frame?n=1") << true << true;
    QTest::newRow("frames, document mode") << web("twitter_web", "/test/frames") << true << true;
    QTest::newRow("error status page") << web("generic", "/status/500") << false << true;
    QTest::newRow("unknown CA") << web("badtls", "/echo") << false << false;
    QTest::newRow("refused") << web("refused", "/") << true << false;
    QTest::newRow("not an address") << "::" << false << false;
  }
  void wait_navigate() {
    QFETCH(QString, address);
    QFETCH(bool, document_mode);
    QFETCH(bool, expected);
    document_mode ? w->choose_document_complete() : w->choose_navigation_complete();
    QCOMPARE(w->WaitNavigate(gui::from_q(address)), expected);
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QVERIFY(!w->nav_timeout());
    if (expected) QCOMPARE(ui(w).eURL()->text(), address);
  }

  // A page that never completes ends the wait at the time-out, without the pause after it.
  void never_completing_page_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("body never ends") << "/test/never";
    QTest::newRow("no answer at all") << "/test/hang";
  }
  void never_completing_page() {
    QFETCH(QString, path);
    make({1000, 30000, 100});
    QElapsedTimer t;
    t.start();
    QVERIFY(!w->WaitNavigate(site(path)));
    QVERIFY(w->nav_timeout());
    QVERIFY(!w->nav_done());
    QVERIFY(t.elapsed() >= 1000);
    QVERIFY2(t.elapsed() < 15000, "the pause after a wait ran");
    ui(w).WebBrowser1()->stop();
  }

  // Document-complete mode ends at the first frame's document; navigation-complete at the
  // page's own document, however long a frame takes (here longer than the time-out allows).
  void frames_first_document_complete_ends_the_wait() {
    make({1500, 100, 100});
    const QString frames = web("twitter_web", "/test/frames?slow=4000");
    w->choose_navigation_complete();
    QVERIFY(w->WaitNavigate(gui::from_q(frames)));
    QVERIFY(ui(w).WebBrowser1()->busy());  // the slow frame is still on its way
    w->choose_document_complete();
    QVERIFY(w->WaitNavigate(gui::from_q(frames)));
    QCOMPARE(ui(w).eURL()->text(), frames);
    // Later documents (the slow frame, frame 2's next pages, a new page) no longer count.
    QVERIFY(ui(w).WebBrowser1()->navigate(web("twitter_web", "/test/frame?n=9")));
    QVERIFY(pump_until(
        [&] {
          return ui(w).WebBrowser1()->address().endsWith("n=9") && !ui(w).WebBrowser1()->busy();
        },
        5000));
    QCOMPARE(ui(w).eURL()->text(), frames);
  }

  void wait_refresh() {
    QVERIFY(!w->WaitRefresh());  // nothing loaded
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QVERIFY(w->WaitNavigate(site("/test/frame?n=1&t=" + kTag)));
    const size_t mark = Services::get().mark();
    QVERIFY(w->WaitRefresh());
    QVERIFY(w->download_done());
    QCOMPARE(requests_since(mark), QStringList{"GET /test/frame?n=1&t=" + kTag});
    QCOMPARE(w->completion_mode(), TfrmSub2::Completion::Navigation);
  }

  void get_source_converts_to_the_code_page() {
    QCOMPARE(w->GetSource(), common::Text());  // no document yet
    QVERIFY(w->WaitNavigate(site("/test/source")));
    const common::Text src = w->GetSource();
    // U+2603 has no place in code page 932.
    QVERIFY(src.find(gui::lit("<p id=\"t\">トレンド ? &amp; &lt;b&gt;</p>")) != common::Text::npos);
  }
};

// Form fields, clicks and the PIN page.
class Sub2PageTest : public Sub2Fixture {
  Q_OBJECT

 private Q_SLOTS:
  void auto_input_fills_only_matching_fields() {
    QVERIFY(w->WaitNavigate(site("/oauth/authorize?pin=lower&oauth_token=" + kTag)));
    w->AutoInput("input", "text", gui::lit("ユーザー名"), "session[username_or_email]");
    w->AutoInput("input", "password", "pa&ss=word", "session[password]");
    w->AutoInput("input", "password", "never", "session[PASSWORD]");
    w->AutoInput("a", "password", "never", "session[password]");
    const auto inputs =
        ui(w).WebBrowser1()->elements(QStringLiteral("input"), {QStringLiteral("value")}, false);
    QStringList values;
    for (const auto& e : inputs) values << e.id + "=" + e.attributes[0].value_or("-");
    QCOMPARE(values,
             (QStringList{"=" + kTag, "=lower", "username_or_email=\u30e6\u30fc\u30b6\u30fc\u540d",
                          "decoy_text=-", "password=pa&ss=word", "decoy_password=-",
                          "cancel=Cancel", "allow=Authorize app"}));

    // The authorise button submits both, and the page after it shows the PIN.
    const size_t mark = Services::get().mark();
    w->choose_document_complete();
    QVERIFY(w->WaitClick2("input", "allow"));
    const QUrlQuery form = last_post(mark, "/oauth/authorize");
    QCOMPARE(field(form, "session[username_or_email]"),
             QStringLiteral("\u30e6\u30fc\u30b6\u30fc\u540d"));
    // The text field of the same name stays empty.
    QCOMPARE(
        form.allQueryItemValues(QUrl::toPercentEncoding("session[password]"), QUrl::FullyDecoded),
        (QStringList{"", "pa&ss=word"}));
    QVERIFY(w->GetSource().find("\"code-desc\"><code>1234567</code>") != common::Text::npos);
  }

  // The PIN page's variants, read the way the token flow reads them.
  void pin_page_variants_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower case") << "lower"
                                << "1234567";
    QTest::newRow("upper case") << "upper"
                                << "1234567";
    QTest::newRow("no PIN") << "none"
                            << "";
  }
  void pin_page_variants() {
    QFETCH(QString, pin);
    QFETCH(QString, expected);
    w->choose_document_complete();
    QVERIFY(w->WaitNavigate(site("/oauth/authorize?oauth_token=tok2&pin=" + pin)));
    w->choose_navigation_complete();
    w->AutoInput("input", "text", "user", "session[username_or_email]");
    w->AutoInput("input", "password", "pw", "session[password]");
    w->choose_document_complete();
    QVERIFY(w->WaitClick2("input", "allow"));
    w->choose_navigation_complete();
    common::Text src = w->GetSource();
    src = common::replace_all(common::replace_all(src, "<CODE>", "<code>"), "</CODE>", "</code>");
    const common::Text marker = "\"code-desc\"><code>";
    const common::Text found = src.find(marker) == common::Text::npos
                                   ? ""
                                   : common::extract_after(src, marker, "<", "", "");
    QCOMPARE(QString::fromStdString(found), expected);
  }

  void wait_click2_without_the_element() {
    const QString page = web("twitter_web", "/test/frame?n=1");
    QVERIFY(w->WaitNavigate(gui::from_q(page)));
    QElapsedTimer t;
    t.start();
    QVERIFY(!w->WaitClick2("input", "allow"));
    QVERIFY(!w->WaitClick2("a", "allow"));  // the page's one link has another id
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QVERIFY(t.elapsed() < kFast.timeout_ms);
    gui::wait_pump(300);
    QCOMPARE(ui(w).WebBrowser1()->address(), page);
  }

  void wait_click2_takes_the_first_of_an_id() {
    QVERIFY(w->WaitNavigate(site("/test/classes")));
    QVERIFY(w->WaitClick2("a", "dup"));
    QVERIFY(w->GetSource().find("<p id=\"which\">id-first</p>") != common::Text::npos);
  }

  // The whole class attribute must match, exactly.
  void wait_click_a_matches_the_whole_class_data() {
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QString>("clicked");  // empty: nothing
    QTest::newRow("exact") << "js-signout-button"
                           << "exact";
    QTest::newRow("whole attribute of two") << "btn js-signout-button"
                                            << "partial-before";
    QTest::newRow("trailing space") << "js-signout-button "
                                    << "trailing-space";
    QTest::newRow("other case") << "js-signout-BUTTON"
                                << "";
    QTest::newRow("none") << "no-such-class"
                          << "";
  }
  void wait_click_a_matches_the_whole_class() {
    QFETCH(QString, class_name);
    QFETCH(QString, clicked);
    QVERIFY(w->WaitNavigate(site("/test/classes?t=" + kTag)));
    const size_t mark = Services::get().mark();
    w->choose_document_complete();
    QCOMPARE(w->WaitClickA("a", gui::from_q(class_name), 0), !clicked.isEmpty());
    w->choose_navigation_complete();
    gui::wait_pump(clicked.isEmpty() ? 300 : 0);
    QCOMPARE(requests_since(mark),
             clicked.isEmpty() ? QStringList()
                               : QStringList{"GET /test/clicked?which=" + clicked + "&t=" + kTag});
  }

  // Mode 1 clicks and pauses; it does not wait for a page.
  void wait_click_a_mode_1() {
    make({5000, 100, 400});
    QVERIFY(w->WaitNavigate(site("/test/classes")));
    QElapsedTimer t;
    t.start();
    QVERIFY(w->WaitClickA("a", "js-signout-button", 1));
    QVERIFY(t.elapsed() >= 400);
    QVERIFY(!ui(w).TimerTimeout()->isActive());
    QVERIFY(
        pump_until([&] { return ui(w).WebBrowser1()->address().contains("which=exact&"); }, 5000));
  }
};

// Signing out, closing the window, the buttons.
class Sub2SessionTest : public Sub2Fixture {
  Q_OBJECT

 private Q_SLOTS:
  void log_out_data() {
    QTest::addColumn<QString>("form");        // empty: not signed in
    QTest::addColumn<QString>("signed_out");  // the sign-out request the site saw
    QTest::newRow("not signed in") << ""
                                   << "";
    QTest::newRow("signed in, no markers") << "none"
                                           << "";
    QTest::newRow("direct link") << "direct"
                                 << "via=direct";
    QTest::newRow("through the menu") << "menu"
                                      << "via=menu";
    QTest::newRow("both forms") << "both"
                                << "via=direct";
  }
  void log_out() {
    QFETCH(QString, form);
    QFETCH(QString, signed_out);
    if (!form.isEmpty()) {
      QVERIFY(w->WaitNavigate(site("/test/signin?form=" + form + "&sid=" + kTag + form)));
      QVERIFY(w->GetSource().find("id=\"state\">signed-in<") != common::Text::npos);
    }
    const size_t mark = Services::get().mark();
    w->choose_document_complete();
    w->Log_Out();
    QCOMPARE(w->completion_mode(), TfrmSub2::Completion::Navigation);
    QStringList logouts = requests_since(mark).filter("/logout");
    QCOMPARE(logouts,
             signed_out.isEmpty() ? QStringList() : QStringList{"GET /logout?" + signed_out});
    QVERIFY(w->WaitNavigate(site("/")));
    const bool still_in = form == "none";
    QVERIFY(w->GetSource().find(still_in ? "id=\"state\">signed-in<"
                                         : "id=\"state\">signed-out<") != common::Text::npos);
  }

  // The site root cannot be reached: Log_Out gives up, in navigation-complete mode.
  void log_out_without_the_site() {
    w = std::make_unique<TfrmSub2>(gui::from_q(web("refused", "/")), nullptr, kFast);
    w->Log_Out();
    QCOMPARE(w->completion_mode(), TfrmSub2::Completion::Navigation);
  }

  // Closing the window ends the running wait and every later one until it is shown again.
  // Its close button only hides the window, as a secondary window's does: the wait under way
  // goes on to its end. Only abort_waits (the main window closing) ends the waits.
  void closing_hides_and_abort_ends_the_waits() {
    make({20000, 100, 100});
    w->show();
    QTimer::singleShot(300, w.get(), [this] { w->close(); });
    QVERIFY(w->WaitNavigate(gui::from_q(web("generic", "/delay/1500"))));
    QVERIFY(!w->isVisible());
    QVERIFY(w->WaitNavigate(site("/test/frame?n=1")));

    w->show();
    QTimer::singleShot(500, w.get(), [this] { w->abort_waits(); });
    QElapsedTimer t;
    t.start();
    QVERIFY(!w->WaitNavigate(site("/test/hang")));
    QVERIFY(t.elapsed() < 10000);
    QVERIFY(!w->WaitNavigate(site("/test/frame?n=2")));
    QVERIFY(!w->WaitRefresh());
    // Shown again for the next flow, it waits again.
    w->hide();
    w->show();
    QVERIFY(w->WaitNavigate(site("/test/frame?n=1")));
  }

  void buttons() {
    QVERIFY(w->WaitNavigate(site("/test/frame?n=1&t=" + kTag)));
    QVERIFY(w->WaitNavigate(site("/test/frame?n=2&t=" + kTag)));
    // Each step ends once its page has loaded.
    auto shows = [&](const char* part) {
      return pump_until(
          [&] {
            return ui(w).eURL()->text().contains(QLatin1String(part)) &&
                   !ui(w).WebBrowser1()->busy();
          },
          20000);
    };
    ui(w).bBack()->click();
    QVERIFY(shows("n=1&"));
    ui(w).bGo()->click();
    QVERIFY(shows("n=2&"));
    // Refresh starts a load of the page, and stop ends it.
    ui(w).bRef()->click();
    QVERIFY(pump_until([&] { return ui(w).WebBrowser1()->busy(); }, 20000));
    ui(w).bStop()->click();
    QVERIFY(pump_until([&] { return !ui(w).WebBrowser1()->busy(); }, 20000));
    QVERIFY(ui(w).eURL()->text().contains(QLatin1String("n=2&")));
  }
};

int main(int argc, char** argv) {
  // The first argument names the group to run: waits, pages or session.
  const std::string group = argc > 1 ? argv[1] : "";
  if (argc > 1) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  std::unique_ptr<QObject> test;
  if (group == "waits") test = std::make_unique<Sub2WaitTest>();
  if (group == "pages") test = std::make_unique<Sub2PageTest>();
  if (group == "session") test = std::make_unique<Sub2SessionTest>();
  if (!test) {
    qCritical("usage: test_tfrm_sub2 waits|pages|session [QtTest options]");
    return 2;
  }
  return QTest::qExec(test.get(), argc, argv);
}

#include "test_tfrm_sub2.moc"
