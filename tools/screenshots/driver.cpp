// rh_screenshots ripplecast|heatlist FOLDER OUT_DIR: opens a program's main window on a demo
// program folder (tools/demo-folder.sh), uses it as a person would (buttons found by their
// object names, message boxes answered without showing) and saves pictures of the windows:
//   ripplecast: ripplecast-keywords.png (after an extraction), ripplecast-sources.png
//   ("取得元の設定"
//               with a source of the user tested), ripplecast-history.png (the history
//               window after two more extractions of the changing demo feeds),
//               ripplecast-token.png (the token window on the PIN page), ripplecast-tweets.png
//               (the tweet tab after a search, a tweet being written)
//   heatlist:   heatlist-collection.png (after a collection run)
// Run it under a display (tools/screenshots.sh uses tools/test-session.sh).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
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
#include "gui/wait_pump.h"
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

// Secrets in memory: the demo must not touch the user's keyring.
class MemoryStore : public gui::SecretStore {
 public:
  std::optional<QString> read(const QString& name) override {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool write(const QString& name, const QString& value) override {
    values_[name] = value;
    return true;
  }

 private:
  std::map<QString, QString> values_;
};

void ripplecast_pictures(const fs::path& folder, const QString& out) {
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  MemoryStore secrets;
  ripplecast::MainServices services{dialogs, shell, secrets, folder,
                                    common::load_deploy(folder / "deploy.ini")};
  gui::set_browser_ca_file(QFile::decodeName(services.deploy.ca_file.c_str()));
  auto w = std::make_unique<ripplecast::TfrmMain>(std::move(services));
  if (w->quit_requested()) fail("the profile gate closed the window");
  w->show();
  if (!QTest::qWaitForWindowExposed(w.get(), 10000)) fail("main window not shown");

  // The keyword tab after an extraction (the click returns when it is done).
  auto* list = child<QTableWidget>(w.get(), "LvItiran");
  child<QAbstractButton>(w.get(), "bGetAll")->click();
  if (list->rowCount() == 0) fail("the extraction filled no keywords");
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

  // The history after two more extractions: the demo feeds change from run to run.
  for (int i = 0; i < 2; ++i) child<QAbstractButton>(w.get(), "bGetAll")->click();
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
  gui::prepare_browser_engine({QStringLiteral("--disable-background-networking")});
  QApplication app(argc, argv);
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
