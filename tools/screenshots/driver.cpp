// rh_screenshots ripplecast|heatlist FOLDER OUT_DIR: opens a program's main window on a demo
// program folder (tools/demo-folder.sh), uses it as a person would (buttons found by their
// object names, message boxes answered without showing) and saves pictures of the windows:
//   ripplecast: ripplecast-report.png ("取得状況" after the first extraction),
//               ripplecast-keywords.png (after a second extraction of the changing demo feeds:
//               "前回比" with its ↑/↓ and NEW marks), ripplecast-sources.png ("取得元の設定" with
//               a source of the user tested), ripplecast-history.png (the history window
//               after a third), ripplecast-watch.png (the watch list "ウォッチリスト"),
//               ripplecast-tray.png (the tray icon's menu, "自動実行" open),
//               ripplecast-token.png (the token window on the PIN page), ripplecast-tweets.png
//               (the tweet tab after a search, a tweet being written), ripplecast-mastodon.png
//               (the tweet tab on the demo's Mastodon server after a search, signed in through
//               the browser window as a user would)
//   heatlist:   heatlist-collection.png (after a collection run)
// Run it under a display (tools/screenshots.sh uses tools/test-session.sh); with
// RH_DESKTOP_STAND_IN naming tests/gui's desktop_stand_in, it starts that as the display's system
// tray first.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/deploy.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/secret_store.h"
#include "gui/source_report_dialog.h"
#include "gui/wait_pump.h"
#include "gui/watch/tray.h"
#include "heatlist/tfrm_main.h"
#include "ripplecast/history/history_view.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tfrm_sources.h"
#include "support/recording.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& why) {
  throw std::runtime_error(why);
}

template <typename T>
T* child(QWidget* window, const char* name) {
  T* w = window->findChild<T*>(QString::fromLatin1(name));
  if (!w) fail(std::string("no control named ") + name);
  return w;
}

// Pump steps until cond() holds; false after ms.
bool pump_until(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    gui::pump_step();
  }
  return true;
}

// The window's pixels as the display shows them (the browser's page included).
void save(QWidget* window, const QString& file) {
  if (!QTest::qWaitForWindowExposed(window, 10000)) fail("window not shown");
  // Let pending paints reach the display before reading it back.
  for (int i = 0; i < 20; ++i) gui::pump_step();
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  if (shot.isNull() || !shot.save(file, "PNG")) fail("cannot write " + file.toStdString());
  std::printf("wrote %s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
}

// The pixels of a part of the screen (a popup menu and what it opened).
void save_area(QScreen* screen, const QRect& area, const QString& file) {
  for (int i = 0; i < 20; ++i) gui::pump_step();
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (shot.isNull() || !shot.save(file, "PNG")) fail("cannot write " + file.toStdString());
  std::printf("wrote %s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
}

// Saves the first visible top-level window of type T while `act` runs (a modal dialog's loop).
template <typename T>
void save_while(const std::function<void()>& act, const QString& file) {
  bool saved = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = qobject_cast<T*>(top);
      if (!w || !w->isVisible() || saved) continue;
      saved = true;
      save(w, file);
      w->close();
    }
  });
  poll.start();
  act();
  poll.stop();
  if (!saved) fail("no window for " + file.toStdString());
}

void ripplecast_pictures(const fs::path& folder, const QString& out) {
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  // Secrets in memory: the demo must not touch the user's keyring.
  gui::MemorySecretStore secrets;
  ripplecast::MainServices services{dialogs, shell, secrets, folder,
                                    common::load_deploy(folder / "deploy.ini")};
  gui::set_browser_ca_file(QFile::decodeName(services.deploy.ca_file.c_str()));
  auto w = std::make_unique<ripplecast::TfrmMain>(std::move(services));
  if (w->quit_requested()) fail("the profile gate closed the window");
  w->show();
  if (!QTest::qWaitForWindowExposed(w.get(), 10000)) fail("main window not shown");

  // "取得状況" after an extraction (the click returns when it is done): the demo's feeds that
  // fail on purpose are red.
  auto* list = child<QTableWidget>(w.get(), "LvItiran");
  child<QAbstractButton>(w.get(), "bGetAll")->click();
  if (list->rowCount() == 0) fail("the extraction filled no keywords");
  child<QAbstractButton>(w.get(), "bReport")->click();
  gui::SourceReportDialog* report = gui::source_report_dialog(w.get());
  if (!report) fail("取得状況 did not open");
  save(report, out + "/ripplecast-report.png");
  report->close();

  // The keyword tab after a second extraction: the demo feeds change from run to run, so
  // "前回比" has risers, fallers and new keywords to mark.
  child<QAbstractButton>(w.get(), "bGetAll")->click();
  list->selectRow(0);
  save(w.get(), out + "/ripplecast-keywords.png");

  // "取得元の設定" on the demo's list, the Atom feed of the user tested.
  bool sources_saved = false;
  QTimer sources_poll;
  sources_poll.setInterval(50);
  QObject::connect(&sources_poll, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<ripplecast::TfrmSources*>(top);
      if (!dialog || !dialog->isVisible() || sources_saved) continue;
      sources_saved = true;
      QTableWidget* table = dialog->table();
      for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 2)->text() != QString::fromUtf8("フィード (組み込み)")) {
          table->setCurrentCell(r, 1);
          break;
        }
      // All the user's sources in sight, below the built-in ones.
      table->scrollToBottom();
      child<QAbstractButton>(dialog, "bSourceTest")->click();
      save(dialog, out + "/ripplecast-sources.png");
      dialog->reject();
    }
  });
  sources_poll.start();
  child<QAbstractButton>(w.get(), "bSources")->click();
  sources_poll.stop();
  if (!sources_saved) fail("the sources dialog never showed");

  // The watch list, with the words the demo folder was given.
  save_while<QDialog>([&] { child<QAbstractButton>(w.get(), "bWatch")->click(); },
                      out + "/ripplecast-watch.png");

  // The tray icon's menu with "自動実行" open, beside the stand-in tray at the screen's corner.
  if (!qEnvironmentVariableIsEmpty("RH_DESKTOP_STAND_IN")) {
    gui::TrayController& tray = w->watch()->tray();
    if (!tray.available() || !tray.menu()) fail("no system tray for the tray menu");
    QMenu* menu = tray.menu();
    menu->popup(QPoint(8, 36));
    if (!QTest::qWaitForWindowExposed(menu, 10000)) fail("the tray menu did not open");
    QMenu* automatic = nullptr;
    for (QAction* a : menu->actions())
      if (a->menu()) automatic = a->menu(), menu->setActiveAction(a);
    if (!automatic || !QTest::qWaitForWindowExposed(automatic, 10000))
      fail("自動実行 did not open");
    const QRect area = QRect(0, 0, 200, 32).united(menu->geometry()).united(automatic->geometry());
    save_area(menu->screen(), area.adjusted(0, 0, 8, 8), out + "/ripplecast-tray.png");
    automatic->hide();
    menu->hide();
  }

  // The history after one more extraction.
  child<QAbstractButton>(w.get(), "bGetAll")->click();
  list->selectRow(0);
  child<QAbstractButton>(w.get(), "bHistory")->click();
  ripplecast::HistoryView* view = w->history_window();
  if (!view) fail("the history window did not open");
  QWidget* history = view->widget();
  save(history, out + "/ripplecast-history.png");
  history->close();

  // The token window, pictured on the PIN page while the flow pauses there.
  child<QWidget>(w.get(), "eID")->setProperty("text", QStringLiteral("demo_user"));
  child<QWidget>(w.get(), "ePASS")->setProperty("text", QStringLiteral("demo-password"));
  bool token_saved = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* sub2 = qobject_cast<ripplecast::TfrmSub2*>(top);
      if (!sub2 || !sub2->isVisible() || token_saved) continue;
      auto* browser = sub2->findChild<gui::Browser*>();
      // The PIN page is the answer to the form's POST: the authorisation address without query.
      if (!browser || browser->busy() || !browser->address().endsWith("/oauth/authorize")) continue;
      token_saved = true;
      save(sub2, out + "/ripplecast-token.png");
    }
  });
  poll.start();
  child<QAbstractButton>(w.get(), "bGetToken")->click();
  poll.stop();
  if (!token_saved) fail("the token window never showed the PIN page");

  // The tweet tab after a search for the first keyword.
  auto* tabs = child<QTabWidget>(w.get(), "PageControl1");
  tabs->setCurrentWidget(child<QWidget>(w.get(), "TabSheet2"));
  child<QAbstractButton>(w.get(), "bKensaku")->click();
  child<QPlainTextEdit>(w.get(), "memTweet")
      ->setPlainText(QString::fromUtf8("台風の進路が気になります。週末の予定を見直さないと。"));
  save(w.get(), out + "/ripplecast-tweets.png");

  // Mastodon: the server the demo offers, signed in and allowed on its own pages, then a search.
  child<QComboBox>(w.get(), "cmbKind")->setCurrentIndex(1);
  bool signed_in = false, allowed = false;
  poll.disconnect();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sub2 = qobject_cast<ripplecast::TfrmSub2*>(w->frmSub2());
    auto* browser = sub2 && sub2->isVisible() ? sub2->findChild<gui::Browser*>() : nullptr;
    if (!browser || browser->busy() || !browser->has_document()) return;
    const auto index = [&](const char* tag, const char* id) {
      for (const gui::BrowserElement& e : browser->elements(QString::fromLatin1(tag), {}, false))
        if (e.id == QLatin1String(id)) return e.index;
      return -1;
    };
    try {
      if (!signed_in && index("input", "user_email") >= 0) {
        browser->set_attribute("input", index("input", "user_email"), "value",
                               QStringLiteral("demo@example.com"));
        browser->set_attribute("input", index("input", "user_password"), "value",
                               QStringLiteral("demo-password"));
        signed_in = true;
        browser->click("button", index("button", "sign_in"));
      } else if (signed_in && !allowed && index("button", "approve") >= 0) {
        allowed = true;
        browser->click("button", index("button", "approve"));
      }
    } catch (const gui::BrowserError&) {
    }
  });
  poll.start();
  child<QAbstractButton>(w.get(), "bAuthorize")->click();
  poll.stop();
  if (!allowed) fail("the Mastodon authorisation page never came");
  child<QLineEdit>(w.get(), "eKwd")->setText(QString::fromUtf8("台風"));
  child<QAbstractButton>(w.get(), "bKensaku")->click();
  child<QPlainTextEdit>(w.get(), "memTweet")
      ->setPlainText(QString::fromUtf8("マストドンでも台風の話題が続いています。"));
  save(w.get(), out + "/ripplecast-mastodon.png");
  w->close();
}

void heatlist_pictures(const fs::path& folder, const QString& out) {
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  heatlist::MainServices services{dialogs, shell, folder,
                                  common::load_deploy(folder / "deploy.ini")};
  gui::set_browser_ca_file(QFile::decodeName(services.deploy.ca_file.c_str()));
  auto w = std::make_unique<heatlist::TfrmMain>(std::move(services));
  if (w->quit_requested()) fail("the profile gate closed the window");
  w->show();
  if (!QTest::qWaitForWindowExposed(w.get(), 10000)) fail("main window not shown");
  const auto before = dialogs.messages().size();
  child<QAbstractButton>(w.get(), "b1")->click();  // returns when the run has ended
  if (!pump_until([&] { return dialogs.messages().size() > before; }, 120000))
    fail("the collection run did not end");
  child<QTabWidget>(w.get(), "PageControl1")->setCurrentIndex(0);
  save(w.get(), out + "/heatlist-collection.png");
  w->close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rh_screenshots ripplecast|heatlist FOLDER OUT_DIR\n");
    return 2;
  }
  const std::string prog = argv[1];
  gui::quiet_ordinary_output();
  gui::prepare_browser_engine({QStringLiteral("--disable-background-networking")});
  QApplication app(argc, argv);
  // The display's system tray, owned before the window looks for one, ended with this program.
  struct TrayHost : QProcess {
    ~TrayHost() override {
      terminate();
      waitForFinished(5000);
    }
  } tray_host;
  if (!qEnvironmentVariableIsEmpty("RH_DESKTOP_STAND_IN")) {
    // With a notification service, so that the watch list's notices do not come as balloons.
    tray_host.start(qEnvironmentVariable("RH_DESKTOP_STAND_IN"),
                    {QStringLiteral("--xembed"), QStringLiteral("--notifications")});
    if (!tray_host.waitForStarted() ||
        !pump_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
      std::fprintf(stderr, "rh_screenshots: the stand-in system tray did not start\n");
      return 1;
    }
  }
  const fs::path folder = fs::absolute(argv[2]);
  const QString out = QFile::decodeName(fs::absolute(argv[3]).c_str());
  try {
    if (prog == "ripplecast") {
      gui::setup_application(QString::fromUtf8(gui::kRipplecastIdentity.title));
      ripplecast_pictures(folder, out);
    } else if (prog == "heatlist") {
      gui::setup_application(QString::fromUtf8(gui::kHeatlistIdentity.title));
      heatlist_pictures(folder, out);
    } else {
      std::fprintf(stderr, "unknown program %s\n", prog.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rh_screenshots %s: %s\n", prog.c_str(), e.what());
    return 1;
  }
  return 0;
}
