// The browser layer with the real engine against the stand-in web pages, and without its module.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QtTest>
#include <fstream>
#include <memory>
#include <string>

#include "browser_env.h"
#include "gui/browser/browser.h"

using testsupport::pump_until;
using testsupport::web;

namespace {

// Engine helper processes started by this process.
int engine_processes() {
  int n = 0;
  const std::string self = std::to_string(getpid());
  DIR* d = opendir("/proc");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string pid, comm, state, ppid;
    if (stat >> pid >> comm >> state >> ppid && ppid == self &&
        comm.find("QtWebEngine") != std::string::npos)
      ++n;
  }
  closedir(d);
  return n;
}

// Whether Qt WebEngine is mapped into this process.
bool engine_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt6WebEngineCore") != std::string::npos) return true;
  return false;
}

// Records the browser's events in order.
struct EventLog {
  explicit EventLog(gui::Browser& b)
      : connections{
            QObject::connect(&b, &gui::Browser::navigate_complete, [this] { events << "nav"; }),
            QObject::connect(&b, &gui::Browser::document_complete, [this] { events << "doc"; }),
            QObject::connect(&b, &gui::Browser::download_complete, [this] { events << "dl"; }),
            QObject::connect(&b, &gui::Browser::navigate_error, [this] { events << "err"; })} {}
  ~EventLog() {
    for (const auto& c : connections) QObject::disconnect(c);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  std::vector<QMetaObject::Connection> connections;
  // Waits for the main frame's load to end.
  bool wait_loaded(int ms = 10000) {
    return pump_until([this] { return events.contains("dl"); }, ms);
  }
  QStringList events;
};

}  // namespace

class BrowserTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<gui::Browser> b;

  void load(const QString& address) {
    EventLog log(*b);
    QVERIFY(b->navigate(address));
    QVERIFY2(log.wait_loaded(), qPrintable(address));
  }

 private Q_SLOTS:
  // Loaded from its module, the engine needs what prepare_browser_engine() set up.
  void initTestCase() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("initialized from a plugin")));
  }

  // Before any page, the engine does not exist: not even mapped, no helper process.
  void engine_starts_on_first_navigation() {
    QVERIFY(!engine_mapped());
    QCOMPARE(engine_processes(), 0);
    gui::Browser lazy;
    lazy.show();
    lazy.resize(300, 200);
    QVERIFY(!lazy.navigate(QString()));
    QVERIFY(!lazy.navigate(QStringLiteral("no address")));
    QVERIFY(!lazy.reload());
    lazy.back();
    lazy.stop();
    QCOMPARE(lazy.html(), QString());
    QVERIFY_THROWS_EXCEPTION(gui::BrowserError, lazy.elements(QStringLiteral("a")));
    QVERIFY(!lazy.engine_started());
    QVERIFY(!engine_mapped());
    QCOMPARE(engine_processes(), 0);

    EventLog log(lazy);
    QVERIFY(lazy.navigate(web("twitter_web", "/test/frame?n=1")));
    QVERIFY(lazy.engine_started());
    QVERIFY(engine_mapped());
    QVERIFY(log.wait_loaded());
    QVERIFY(engine_processes() > 0);
    QCOMPARE(lazy.count(QStringLiteral("p")), 1);
  }

  void init() { b = std::make_unique<gui::Browser>(); }
  void cleanup() { b.reset(); }

  void events_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("expected");  // in order, up to the end of the main load
    const QStringList loaded{"nav", "doc", "dl"};
    QTest::newRow("page") << web("twitter_web", "/test/frame?n=1") << loaded;
    // The page's navigation completes once its document is parsed; its document completes
    // after its frames'.
    QTest::newRow("frames report before the page")
        << web("twitter_web", "/test/frames") << QStringList{"nav", "doc", "doc", "doc", "dl"};
    QTest::newRow("error status with a body") << web("generic", "/status/404") << loaded;
    QTest::newRow("unknown CA") << web("badtls", "/echo") << QStringList{"err", "dl"};
    QTest::newRow("certificate for another host")
        << web("wronghost_tls", "/echo") << QStringList{"err", "dl"};
    QTest::newRow("expired certificate") << web("expired_tls", "/echo") << QStringList{"err", "dl"};
    QTest::newRow("refused") << web("refused", "/") << QStringList{"err", "dl"};
  }
  void events() {
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    EventLog log(*b);
    QVERIFY(b->navigate(address));
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, expected);
    QCOMPARE(b->address(), address);
  }

  void reload_and_same_document_moves() {
    load(web("twitter_web", "/test/frame?n=1"));
    EventLog log(*b);
    QVERIFY(b->reload());
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, (QStringList{"nav", "doc", "dl"}));

    // A fragment of the same document loads nothing, yet completes.
    log.events.clear();
    QVERIFY(b->navigate(web("twitter_web", "/test/frame?n=1#part")));
    QVERIFY(pump_until([&] { return log.events.contains("nav"); }, 5000));
    QCOMPARE(log.events, (QStringList{"nav", "doc"}));
  }

  void back_and_forward() {
    const QString one = web("twitter_web", "/test/frame?n=1");
    const QString two = web("twitter_web", "/test/frame?n=2");
    load(one);
    load(two);
    b->back();
    QVERIFY(pump_until([&] { return b->address() == one && !b->busy(); }, 5000));
    b->forward();
    QVERIFY(pump_until([&] { return b->address() == two && !b->busy(); }, 5000));
  }

  // Dialogs are answered at once (confirm and prompt as cancelled), no window opens.
  void silent_dialogs_do_not_block() {
    const int windows = QApplication::topLevelWidgets().size();
    load(web("twitter_web", "/test/dialogs"));
    const auto p = b->elements(QStringLiteral("p"));
    QCOMPARE(p.size(), size_t{1});
    QCOMPARE(p[0].inner_html, QStringLiteral("done:false:null"));
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
  }

  void elements_and_attributes() {
    load(web("twitter_web", "/oauth/authorize?oauth_token=abc"));
    const auto inputs =
        b->elements(QStringLiteral("input"), {QStringLiteral("type"), QStringLiteral("name")});
    QCOMPARE(inputs.size(), size_t{8});
    QCOMPARE(b->count(QStringLiteral("INPUT")), 8);
    QCOMPARE(inputs[2].attributes[1], std::optional<QString>("session[username_or_email]"));
    QCOMPARE(inputs[2].id, QStringLiteral("username_or_email"));
    QCOMPARE(inputs[7].id, QStringLiteral("allow"));
    QCOMPARE(inputs[7].attributes[1], std::nullopt);  // no name attribute
    QCOMPARE(b->attribute(QStringLiteral("input"), 4, QStringLiteral("type")),
             std::optional<QString>("password"));
    QCOMPARE(b->attribute(QStringLiteral("input"), 99, QStringLiteral("type")), std::nullopt);

    QVERIFY(b->set_attribute(QStringLiteral("input"), 4, QStringLiteral("value"),
                             QStringLiteral("p\"w'\\ </script>")));
    QCOMPARE(b->attribute(QStringLiteral("input"), 4, QStringLiteral("value")),
             std::optional<QString>("p\"w'\\ </script>"));
    QVERIFY(!b->set_attribute(QStringLiteral("input"), 99, QStringLiteral("value"), "x"));
    QVERIFY(!b->click(QStringLiteral("input"), 99));
    QVERIFY(b->elements(QStringLiteral("nosuchtag")).empty());
  }

  void source_is_the_live_document() {
    load(web("twitter_web", "/test/source"));
    const QString html = b->html();
    QVERIFY(html.contains(
        QStringLiteral("<p id=\"t\">\u30c8\u30ec\u30f3\u30c9 \u2603 &amp; &lt;b&gt;</p>")));
  }

  // The hot-trends read: anchors exist only after the page's script has run for "#pn=p4".
  void anchors_built_by_the_page_script_data() {
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<int>("anchors");
    QTest::newRow("region chosen") << "#pn=p4" << 3;
    QTest::newRow("no fragment") << "" << 1;
    QTest::newRow("other region") << "#pn=p1" << 1;
  }
  void anchors_built_by_the_page_script() {
    QFETCH(QString, fragment);
    QFETCH(int, anchors);
    QVERIFY(!b->isVisible());  // the scraper's browser is never shown
    load(web("trends", "/trends/hottrends") + fragment);
    gui::wait_pump(1000);
    const auto a =
        b->elements(QStringLiteral("a"), {QStringLiteral("onclick"), QStringLiteral("href")});
    QCOMPARE(static_cast<int>(a.size()), anchors);
    QVERIFY(a.back().attributes[0]->contains("_gaq.push"));
    QVERIFY(!a.back().attributes[0]->contains("news-headline"));
    if (anchors == 1) return;
    QVERIFY(a[0].attributes[0]->contains("_gaq.push"));
    QVERIFY(a[0].attributes[0]->contains("news-headline"));
    QCOMPARE(a[1].attributes[1], std::optional<QString>("https://news.example.jp/b2?x=1&y=2"));
    QCOMPARE(a[0].inner_html,
             QStringLiteral("<span class=\"hottrends-single-trend-news-title\"><b>\u5929\u6c17</b>"
                            " \u306e\u30cb\u30e5\u30fc\u30b9</span>"));
    QVERIFY(a[1].inner_html.contains(QStringLiteral("headline &amp; more")));
  }

  // A picture and a script that never arrive do not hold the navigation: it completes once the
  // main document has loaded, and the page's script builds its anchors, while the page itself
  // goes on loading.
  void stalled_sub_resources_do_not_hold_the_navigation() {
    EventLog log(*b);
    QVERIFY(b->navigate(web("trends", "/trends/stalled#pn=p4")));
    // Far below the 60 s a wait allows; the stalled requests would take 10 minutes.
    QVERIFY(pump_until([&] { return log.events.contains("nav"); }, 20000));
    QVERIFY(pump_until([&] { return b->count(QStringLiteral("a")) == 3; }, 10000));
    QCOMPARE(log.events, QStringList{"nav"});
    QVERIFY(b->busy());
    b->stop();
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, (QStringList{"nav", "dl"}));
  }

  // The same address once more (a second run of the scraper) loads the page again.
  void same_address_again() {
    const QString address = web("trends", "/trends/hottrends#pn=p4");
    load(address);
    load(address);
  }

  // Ending the engine ends the page's renderer and forgets the document; the next navigation
  // starts it again.
  void ended_engine_starts_again() {
    load(web("twitter_web", "/test/frame?n=1"));
    QVERIFY(testsupport::engine_processes_of_kind("renderer") > 0);
    b->end_engine();
    QVERIFY(!b->engine_started());
    QVERIFY(!b->has_document());
    QVERIFY(!b->busy());
    QVERIFY(!b->reload());
    QCOMPARE(b->address(), QString());
    QCOMPARE(b->html(), QString());
    QVERIFY_THROWS_EXCEPTION(gui::BrowserError, b->count(QStringLiteral("p")));
    QVERIFY(
        pump_until([] { return testsupport::engine_processes_of_kind("renderer") == 0; }, 10000));
    b->end_engine();  // nothing left to end
    EventLog log(*b);
    QVERIFY(b->navigate(web("twitter_web", "/test/frame?n=1")));
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, (QStringList{"nav", "doc", "dl"}));
    QCOMPARE(b->count(QStringLiteral("p")), 1);
    QVERIFY(testsupport::engine_processes_of_kind("renderer") > 0);
  }

  void abort_ends_script_waits() {
    load(web("twitter_web", "/test/frame?n=1"));
    b->abort_waits();
    QVERIFY(b->elements(QStringLiteral("p")).empty());
    QCOMPARE(b->html(), QString());
    QVERIFY(!b->click(QStringLiteral("a"), 0));
    b->clear_abort();
    QCOMPARE(b->elements(QStringLiteral("p")).size(), size_t{1});
  }
};

// Without the CA in the NSS database the stand-in's certificate is refused.
class UntrustedBrowserTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void certificate_refused() {
    gui::Browser b;
    EventLog log(b);
    QVERIFY(b.navigate(web("twitter_web", "/")));
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, (QStringList{"err", "dl"}));
  }
};

// A module that cannot be used fails the navigation with a warning naming it; nothing else
// changes, and the engine stays out of the process. Once the module is found, it works.
class NoEngineTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private Q_SLOTS:
  void cleanupTestCase() { qunsetenv("RH_BROWSER_ENGINE"); }

  void navigation_fails_cleanly_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    const QString missing = dir_.filePath(QStringLiteral("librh_browser_engine.so"));
    QTest::newRow("missing") << missing << "not found; looked for " + missing;
    const QString text = dir_.filePath(QStringLiteral("text.so"));
    QFile f(text);
    if (f.open(QIODevice::WriteOnly)) f.write("not a library\n");
    f.close();
    QTest::newRow("not a library") << text << text + " could not be loaded";
    const QString other =
        QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6");
    QTest::newRow("no entry point") << other << other + " has no entry point";
  }
  void navigation_fails_cleanly() {
    QFETCH(QString, path);
    QFETCH(QString, warning);
    qputenv("RH_BROWSER_ENGINE", QFile::encodeName(path));
    gui::Browser b;
    b.show();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QVERIFY(!b.navigate(web("twitter_web", "/test/frame?n=1")));
    QVERIFY(!b.engine_started());
    QVERIFY(!b.reload());
    QVERIFY(!b.busy());
    QCOMPARE(b.address(), QString());
    QCOMPARE(b.html(), QString());
    QVERIFY_THROWS_EXCEPTION(gui::BrowserError, b.count(QStringLiteral("p")));
    QVERIFY(!engine_mapped());
  }

  void module_found_later_is_used() {
    qunsetenv("RH_BROWSER_ENGINE");  // where the build made it
    gui::Browser b;
    EventLog log(b);
    QVERIFY(b.navigate(web("twitter_web", "/test/frame?n=1")));
    QVERIFY(log.wait_loaded());
    QCOMPARE(log.events, (QStringList{"nav", "doc", "dl"}));
    QVERIFY(engine_mapped());
  }
};

// A program that did not prepare the engine before its QApplication gets a refusal, not the
// engine's crash.
class UnpreparedTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void navigation_refused() {
    gui::Browser b;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("prepare_browser_engine"));
    QVERIFY(!b.navigate(web("twitter_web", "/test/frame?n=1")));
    QVERIFY(!b.engine_started());
    QVERIFY(!engine_mapped());
  }
};

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool untrusted = mode == "untrusted";
  if (mode == "untrusted" || mode == "no_engine" || mode == "unprepared") {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  testsupport::BrowserHome home(!untrusted);
  if (mode == "unprepared") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
  QApplication app(argc, argv);
  if (mode == "unprepared") {
    UnpreparedTest t;
    return QTest::qExec(&t, argc, argv);
  }
  if (untrusted) {
    UntrustedBrowserTest t;
    return QTest::qExec(&t, argc, argv);
  }
  if (mode == "no_engine") {
    NoEngineTest t;
    return QTest::qExec(&t, argc, argv);
  }
  BrowserTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_browser.moc"
