// The deployment's CA in the embedded browser: with a HOME that has no NSS database, a page whose
// certificate comes from the CA file handed to the browser loads; every other one is refused.
#include <unistd.h>

#include <QApplication>
#include <QTemporaryFile>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "browser_env.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"

using testsupport::pump_until;
using testsupport::Services;
using testsupport::web;

namespace {

QString run_file(const char* name) {
  return QString::fromStdString((std::filesystem::path(Services::get().run_dir()) / name).string());
}

}  // namespace

class BrowserCaTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The process's HOME holds no NSS database at all.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.pki")));
  }

  // First, before the engine has verified this chain once: the engine refuses the page's chain
  // before the deployment's CA is asked; that, and the rest of its log, stays off the terminal
  // (here: the file that main() gave the process as its standard error) unless RH_DEBUG asks
  // for it.
  void the_engine_keeps_its_log_to_itself() {
    if (gui::debug_output_wanted()) QSKIP("RH_DEBUG asks for the engine's log");
    gui::set_browser_ca_file(run_file("ca.pem"));
    bool ended = false;
    gui::Browser b;
    b.resize(300, 200);
    b.show();
    connect(&b, &gui::Browser::download_complete, this, [&] { ended = true; });
    QVERIFY(b.navigate(web("twitter_web", "/test/frame?n=2")));
    QVERIFY(pump_until([&] { return ended; }, 15000));
    QFile log(QString::fromLocal8Bit(qgetenv("RH_CAPTURED_STDERR")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(!text.contains("ERROR:"), text.constData());
  }

  void pages_by_ca_file_data() {
    QTest::addColumn<QString>("ca_file");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("text");  // of the page, once loaded
    const QString ca = run_file("ca.pem");
    const QString rogue = run_file("rogue-ca.pem");
    const QString page = web("twitter_web", "/test/frame?n=1");
    const QString frame = QStringLiteral("frame 1");
    const QString other = web("badtls", "/status/200");
    const QString status = QStringLiteral("status 200");
    QString by_name = page;
    by_name.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QTest::newRow("no CA file") << QString() << page << false << frame;
    QTest::newRow("the deployment's CA") << ca << page << true << frame;
    QTest::newRow("the deployment's CA, by host name") << ca << by_name << true << frame;
    QTest::newRow("an unknown CA's page") << ca << other << false << status;
    QTest::newRow("a missing CA file") << run_file("missing-ca.pem") << page << false << frame;
    QTest::newRow("the other CA trusts only its own") << rogue << page << false << frame;
    QTest::newRow("the other CA's own page") << rogue << other << true << status;
  }
  void pages_by_ca_file() {
    QFETCH(QString, ca_file);
    QFETCH(QString, address);
    QFETCH(bool, loads);
    QFETCH(QString, text);
    gui::set_browser_ca_file(ca_file);
    gui::Browser b;
    b.resize(300, 200);
    b.show();
    bool loaded = false, failed = false, ended = false;
    connect(&b, &gui::Browser::navigate_complete, this, [&] { loaded = true; });
    connect(&b, &gui::Browser::navigate_error, this, [&] { failed = true; });
    connect(&b, &gui::Browser::download_complete, this, [&] { ended = true; });
    QVERIFY(b.navigate(address));
    QVERIFY(pump_until([&] { return ended; }, 15000));
    QCOMPARE(loaded, loads);
    QCOMPARE(failed, !loads);
    // The page itself, not an error page of the engine's.
    if (loads) QVERIFY2(b.html().contains(text), qPrintable(b.html()));
  }
};

int main(int argc, char** argv) {
  // The engine's log goes where the process's standard error goes when the engine starts: here
  // a file the first test reads (QtTest reports on standard output).
  QTemporaryFile captured;
  if (!captured.open()) return 1;
  ::dup2(captured.handle(), 2);
  qputenv("RH_CAPTURED_STDERR", QFile::encodeName(captured.fileName()));
  testsupport::BrowserHome home(false);
  QApplication app(argc, argv);
  BrowserCaTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_browser_ca.moc"
