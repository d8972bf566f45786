// Ripplecast's main window in a temporary program folder, against the stand-in services and the
// real secret store (a keyring session of its own): start-up and the profile gate, the files
// kept between runs, the keyword tab, the maker services, the edit control and closing.
#include <qt6keychain/keychain.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast_env.h"
#include "support/services.h"

using ripplecast::TCBEditEx;
using ripplecast::TfrmMain;
using namespace rctest;

namespace {

// Decoded from UTF-8 once, because the dialogs record their texts as QString and are compared with
// this one.
const QString kProfileMessage = QString::fromUtf8(ripplecast::kProfileMessage);

// A store that cannot be reached, as when no Secret Service runs.
class UnreachableStore : public gui::SecretStore {
 public:
  // Counts attempts to write and to remove together, so a test that finds 0 here knows that the
  // window tried to change nothing in the store at all.
  int writes = 0;
  // The failure is delivered from a zero timer, not from inside the call, so a caller sees it only
  // after control is back in the event loop, as with a real service. Because the timer is bound to
  // context, the callback is dropped if that object dies first. The answer is captured by value,
  // since the local is gone by then.
  void read(const QString&, QObject* context, ReadDone done) override {
    gui::SecretAnswer a;
    a.kind = gui::SecretAnswer::Kind::Failed;
    a.reason = QStringLiteral("no service");
    QTimer::singleShot(0, context, [done, a] { done(a); });
  }
  // Reports failure through the event loop like read, but counts the attempt at once, so the
  // counter is right even if the callback never runs.
  void write(const QString&, const QString&, QObject* context, WriteDone done) override {
    ++writes;
    QTimer::singleShot(0, context, [done] { done(false); });
  }
  void remove(const QString&, QObject* context, WriteDone done) override {
    ++writes;
    QTimer::singleShot(0, context, [done] { done(false); });
  }
};

// Reads one entry through a store object of its own, so a test sees what is really in the keyring
// and not something the window still holds. An empty optional means that the keyring answered
// without a value. A keyring that fails throws instead, since otherwise a test expecting no entry
// would pass when nothing could be read.
std::optional<QString> keyring_read(const QString& service, const QString& key) {
  gui::KeychainStore store(service);
  const gui::SecretAnswer a = gui::read_now(store, key);
  if (a.kind == gui::SecretAnswer::Kind::Failed) throw std::runtime_error("no keyring");
  if (a.kind == gui::SecretAnswer::Kind::Value) return a.value;
  return std::nullopt;
}

// The texts of one column from top to bottom. Each cell must hold an item: QTableWidget gives a
// null pointer for a cell that was never filled, and this follows the pointer unchecked.
QStringList column(QTableWidget* list, int c) {
  QStringList out;
  for (int r = 0; r < list->rowCount(); ++r) out << list->item(r, c)->text();
  return out;
}

}  // namespace

// Most tests follow one pattern: prepare the files in the folder of an Env, open the window in an
// inner block, and read the files after the block. Loading happens in open(), while saving happens
// as the window is destroyed, so the closing brace of the inner block is the simulated program
// exit. Moving a file check inside the block would read the state before the save. A second open()
// on the same Env is a restart with the same folder and store.
class RipplecastMainTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before all tests, since the set-up concerns the one QApplication that they share.
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }
  // The title belongs to the application and outlives a window. A test with a valid profile leaves
  // the profile's title behind, so it is put back before each test; the gate test compares the
  // window title with the built-in one.
  void init() { gui::set_application_title(u(ripplecast::kBuiltInTitle)); }

  // --- start-up and the profile gate ---------------------------------------------------------

  void profile_gate_closed_keeps_files_as_loaded() {
    // One way to make init.tbx unacceptable. The function changes an otherwise valid Env, so each
    // case fails for its own reason alone.
    struct Case {
      const char* name;
      std::function<void(Env&)> spoil;
      int errors_before;  // general error boxes shown before the profile message
    };
    const Case cases[] = {
        {"missing", [](Env& e) { fs::remove(e.folder / "init.tbx"); }, 0},
        {"seven bytes", [](Env& e) { put(e.folder / "init.tbx", "1234567"); }, 0},
        {"other key",
         [](Env& e) {
           // The text has the form of a profile and the vector is the right one; the key alone
           // differs. The case shows that a file which does not decode to a valid profile is
           // refused in the same way as a missing one.
           put(e.folder / "init.tbx",
               common::Encode("1,aff01,dist_account,d,x", "OtherKey1234", kTestIv));
         },
         0},
        {"aff_type 3", [](Env& e) { e.write_profile(kProfileTitle, 3); }, 0},
        // Cannot be read: the reason first, then the profile message, and the program ends.
        {"unreadable",
         [](Env& e) {
           // A folder under the file's name exists but cannot be read as a file, whoever runs the
           // test; taking away permissions would not stop root. The file has to go first, because
           // create_directory does not replace one.
           fs::remove(e.folder / "init.tbx");
           fs::create_directory(e.folder / "init.tbx");
         },
         1},
    };
    for (const Case& c : cases) {
      Env env;
      // A maker address of this case's own: tests alongside ping the same server.
      const std::string maker_path = "/uplist/407-" + fresh_tag();
      env.deploy.maker_base_url = Services::get().base("maker_ripplecast") + maker_path;
      c.spoil(env);
      put(env.folder / "config.ini", sj("[ENV]\r\nID=someone\r\nAT=token-0123456789abcdefgh\r\n"
                                        "HAIFUF=1\r\nMODE=2\r\n"));
      put(env.folder / "APinit", common::Encode(sj("秘密 pass "), kTestKey, kTestIv));
      QVERIFY(gui::write_now(*env.store, "ATS", "StoredSecret0123456789"));
      const std::string list = sj("\"台風\",\"3\"\r\n\"a,b\",\"12\"\r\n");
      put(env.folder / "kwd.lst", list);
      // Taken before the window opens, so that a request made as early as its constructor would
      // still be found after the mark.
      const size_t mark = Services::get().mark();
      {
        auto w = env.open();
        QVERIFY2(w->quit_requested(), c.name);
        const QStringList shown = env.dialogs.messages();
        // The profile message comes last in each case. For the unreadable file that makes 1 + 1 =
        // 2 boxes, for the other four cases 0 + 1 = 1.
        QCOMPARE(shown.size(), c.errors_before + 1);
        QCOMPARE(shown.back(), kProfileMessage);
        QCOMPARE(env.dialogs.calls.back().icon, gui::Icon::None);
        QCOMPARE(w->windowTitle(), u(ripplecast::kBuiltInTitle));
        // The start-up tick is what contacts the maker's server, so a timer that was never armed
        // goes together with the request check after this block.
        QVERIFY(!ui(w).timerSup()->isActive());
      }
      // The stand-ins log a request before answering it, so the log is complete here.
      for (const auto& r : Services::get().requests_since(mark, "maker_ripplecast"))
        QVERIFY2(r.at("path").get<std::string>().rfind(maker_path, 0) != 0, c.name);
      // Rewritten with the values as loaded.
      const auto ini = env.config();
      QCOMPARE(ini.get_string("ENV", "ID"), std::string("someone"));
      QCOMPARE(ini.get_string("ENV", "HAIFUF"), std::string("1"));
      QCOMPARE(ini.get_string("ENV", "MODE"), std::string("2"));
      // The trailing space is part of the password; a load or save that trimmed it would fail
      // here.
      QCOMPARE(env.password(), sj("秘密 pass "));
      QCOMPARE(slurp(env.folder / "kwd.lst"), list);
      // Never shown, so never fetched: the stored secret is kept, not overwritten.
      QCOMPARE(keyring_read(env.service, "ATS"), std::optional<QString>("StoredSecret0123456789"));
    }
  }

  void valid_profile_sets_title_and_start_up_tick_runs_once() {
    Env env;
    // A maker address of this test's own: its update list is not a number, so nothing is offered.
    const std::string tag = "f2-" + std::to_string(QCoreApplication::applicationPid());
    // The process id keeps the address distinct from that of another run of this test going on at
    // the same time.
    env.deploy.maker_base_url = Services::get().base("maker_ripplecast") + "/uplist/" + tag;
    // A warm-up page of this test's own, so that only this window's warm-ups are counted.
    env.deploy.hosts["login"] = Services::get().host("login_window");
    const size_t mark = Services::get().mark();
    auto w = env.open();
    QVERIFY(!w->quit_requested());
    QCOMPARE(w->windowTitle(), u(kProfileTitle));
    QCOMPARE(gui::application_title(), u(kProfileTitle));
    QCOMPARE(w->aff_type, 1);
    QCOMPARE(w->aff_id, std::string("aff01"));
    QCOMPARE(w->dist_account, std::string("dist_account"));
    // Armed by open() but not yet fired, since a timer needs the event loop, which first runs
    // while the requests are awaited below.
    QVERIFY(ui(w).timerSup()->isActive());
    w->show();
    const auto pings = wait_requests(mark, "maker_ripplecast", tag + "/hozon/uselog.php", 1);
    const auto lists = wait_requests(mark, "maker_ripplecast", tag + "/up/uplist.html", 1);
    QCOMPARE(pings.size(), size_t(1));
    QCOMPARE(lists.size(), size_t(1));
    // A single-shot tick that is no longer armed makes no second round.
    QTRY_VERIFY(!ui(w).timerSup()->isActive());
    QCoreApplication::processEvents();
    // The same mark is used again, so this counts from the start of the test: still 1 means that
    // no second ping has come since the first check.
    QCOMPARE(wait_requests(mark, "maker_ripplecast", tag + "/hozon/uselog.php", 1).size(),
             size_t(1));
    QCOMPARE(wait_requests(mark, "maker_ripplecast", tag + "/up/uplist.html", 1).size(), size_t(1));
    QCOMPARE(pings.at(0).at("headers").at("user-agent").get<std::string>(),
             std::string("Glintview"));
    QCOMPARE(pings.at(0).at("query").get<std::string>(), std::string());
    QVERIFY(!ui(w).timerSup()->isActive());
    QVERIFY(!w->silent_check);
    QVERIFY(env.dialogs.calls.empty());  // silent: "no new version" is not announced
    // Both clients made their warm-up request.
    QCOMPARE(Services::get().requests_since(mark, "login_window").size(), size_t(2));
  }

  // Starts with neither config.ini, kwd.lst nor secrets. The current folder belongs to the whole
  // process, so it is moved elsewhere on purpose to show that the window does not rely on it.
  void first_start_shows_defaults_and_writes_the_files() {
    Env env;
    fs::path elsewhere = fs::temp_directory_path();
    fs::current_path(elsewhere);  // started through a shortcut with another start folder
    {
      auto w = env.open();
      // Opening the window moves the process into the program folder, whatever folder it was
      // started from.
      QCOMPARE(fs::current_path(), env.folder);
      QVERIFY(fs::is_directory(env.folder / "tmp"));
      for (QLineEdit* e :
           {static_cast<QLineEdit*>(ui(w).eID()), static_cast<QLineEdit*>(ui(w).ePASS()),
            static_cast<QLineEdit*>(ui(w).eAT()), static_cast<QLineEdit*>(ui(w).eATS()),
            static_cast<QLineEdit*>(ui(w).eKwd())})
        QVERIFY(e->text().isEmpty());
      QVERIFY(ui(w).rdoMode1()->isChecked());
      QVERIFY(!w->dist_followed);
      QVERIFY(ui(w).memTweet()->toPlainText().isEmpty());
      QCOMPARE(ui(w).PageControl1()->currentWidget(), ui(w).TabSheet1());
      QCOMPARE(ui(w).LvItiran()->rowCount(), 0);
      fs::current_path(elsewhere);  // the files still go to the program folder
    }
    QVERIFY(env.dialogs.messages().isEmpty());
    // The whole content is compared, so the key order, the CRLF line ends and the defaults are all
    // fixed here. There is no ATS key, not even an empty one.
    QCOMPARE(slurp(env.folder / "config.ini"),
             std::string("[ENV]\r\nID=\r\nAT=\r\nHAIFUF=0\r\nMODE=1\r\n"));
    // Empty and untouched, the secrets are written nowhere: not into the keyring, not into APinit.
    QVERIFY(!fs::exists(env.folder / "APinit"));
    QVERIFY(!fs::exists(env.folder / "ATSinit"));
    QCOMPARE(keyring_read(env.service, "AP"), std::optional<QString>());
    QCOMPARE(keyring_read(env.service, "ATS"), std::optional<QString>());
    QCOMPARE(slurp(env.folder / "kwd.lst"), std::string());
  }

  // Goes through a complete cycle: load a list, fill in the account, close, look at what was
  // stored where, then open again and compare. The ID, access token, mode and follow flag belong
  // in config.ini, the two secrets in the keyring.
  void restart_restores_account_mode_password_and_list() {
    Env env;
    // Quotes inside a keyword are doubled in the file, so the second line loads as: say "hi". The
    // same form has to survive the save for the list to match after the restart.
    put(env.folder / "kwd.lst", sj("\"紅白歌合戦\",\"5\"\r\n\"say \"\"hi\"\"\",\"2\"\r\n"));
    // Full-width and ordinary spaces stand at the ends and in the middle, so trimming or
    // normalising anywhere between the field, the keyring and the next start would change the
    // value.
    const QString password = u("　パス ワード　 ");
    {
      auto w = env.open();
      QCOMPARE(column(ui(w).LvItiran(), 0), QStringList({u("紅白歌合戦"), u("say \"hi\"")}));
      ui(w).eID()->setText("ripple_user");
      ui(w).ePASS()->setText(password);
      ui(w).eAT()->setText("123456-AccessTokenValue0001");
      ui(w).eATS()->setText("AccessTokenSecretValue000000001");
      ui(w).rdoMode2()->setChecked(true);
      // Set directly on the window, not through a control; it is saved as HAIFUF=1 and has to come
      // back as true.
      w->dist_followed = true;
    }
    const auto ini = env.config();
    QCOMPARE(ini.get_string("ENV", "ID"), std::string("ripple_user"));
    QCOMPARE(ini.get_string("ENV", "AT"), std::string("123456-AccessTokenValue0001"));
    QVERIFY(!ini.get("ENV", "ATS"));  // never in the file
    QCOMPARE(ini.get_string("ENV", "HAIFUF"), std::string("1"));
    QCOMPARE(ini.get_string("ENV", "MODE"), std::string("2"));
    QCOMPARE(keyring_read(env.service, "ATS"),
             std::optional<QString>("AccessTokenSecretValue000000001"));
    QCOMPARE(keyring_read(env.service, "AP"), std::optional<QString>(password));
    QVERIFY(!fs::exists(env.folder / "APinit"));
    auto w = env.open();
    QCOMPARE(ui(w).eID()->text(), QString("ripple_user"));
    QCOMPARE(ui(w).eAT()->text(), QString("123456-AccessTokenValue0001"));
    // The secret store is asked once the window is on screen.
    w->show();
    QTRY_COMPARE(ui(w).eATS()->text(), QString("AccessTokenSecretValue000000001"));
    QTRY_COMPARE(ui(w).ePASS()->text(), password);
    QVERIFY(ui(w).rdoMode2()->isChecked() && !ui(w).rdoMode1()->isChecked());
    QVERIFY(w->dist_followed);
    QCOMPARE(column(ui(w).LvItiran(), 0), QStringList({u("紅白歌合戦"), u("say \"hi\"")}));
    QCOMPARE(column(ui(w).LvItiran(), 1), QStringList({"5", "2"}));
    QVERIFY(env.dialogs.messages().isEmpty());
  }

  // The values are read leniently and written back in normal form. MODE selects the popular mode
  // when it reads as 2 and the latest mode otherwise; HAIFUF counts as set when it reads as a
  // number other than zero.
  void mode_and_follow_flag_values() {
    struct Case {
      const char* mode;
      const char* haifuf;
      bool popular;
      bool followed;
    };
    // In the fourth case, 0x2 is taken as the number 2 and gives the popular mode, while x is no
    // number and leaves the flag off; the file then holds MODE=2 and HAIFUF=0. In the third, abc
    // falls back to the latest mode and 7 sets the flag, saved as MODE=1 and HAIFUF=1.
    const Case cases[] = {{"2", "1", true, true},    {"5", "0", false, false},
                          {"abc", "7", false, true}, {"0x2", "x", true, false},
                          {"1", "-1", false, true},  {"", "", false, false}};
    for (const Case& c : cases) {
      Env env;
      put(env.folder / "config.ini",
          std::string("[ENV]\r\nMODE=") + c.mode + "\r\nHAIFUF=" + c.haifuf + "\r\n");
      {
        auto w = env.open();
        QCOMPARE(ui(w).rdoMode2()->isChecked(), c.popular);
        QCOMPARE(ui(w).rdoMode1()->isChecked(), !c.popular);
        QCOMPARE(w->dist_followed, c.followed);
      }
      const auto ini = env.config();
      QCOMPARE(ini.get_string("ENV", "MODE"), std::string(c.popular ? "2" : "1"));
      QCOMPARE(ini.get_string("ENV", "HAIFUF"), std::string(c.followed ? "1" : "0"));
    }
  }

  // A password file that cannot be decoded is removed without a message, and the field stays
  // empty. A file of no bytes is no error and stays where it is.
  void broken_password_file_is_deleted() {
    struct Case {
      const char* name;
      std::string bytes;
      bool kept;
    };
    const Case cases[] = {{"seven bytes", "1234567", false},
                          {"nine bytes", "123456789", false},
                          {"empty file", "", true}};
    for (const Case& c : cases) {
      Env env;
      put(env.folder / "APinit", c.bytes);
      auto w = env.open();
      // Checked while the window is still open, so it is the loading that deletes the file, not
      // the save at exit.
      QVERIFY2(fs::exists(env.folder / "APinit") == c.kept, c.name);
      QVERIFY(ui(w).ePASS()->text().isEmpty());
      QVERIFY(env.dialogs.messages().isEmpty());
    }
  }

  // Covers the move from a config.ini that still holds the token secret as plain text: the first
  // run shows it and puts it into the keyring on closing, and the second has to get it from there.
  void plain_token_secret_moves_into_the_keyring() {
    Env env;
    put(env.folder / "config.ini",
        "[ENV]\r\nID=old_user\r\nAT=old-token-0123456789\r\nATS=OldPlainSecret0123456789\r\n"
        "MODE=1\r\n[OTHER]\r\nkeep=1\r\n");
    // Makes sure that the keyring starts without this entry, so the value found later can only
    // have come from the file.
    QCOMPARE(keyring_read(env.service, "ATS"), std::optional<QString>());
    {
      auto w = env.open();
      // Present without show(), because it came from config.ini; a secret in the keyring is asked
      // for only once the window is on screen, as in the second half of this test.
      QCOMPARE(ui(w).eATS()->text(), QString("OldPlainSecret0123456789"));
    }
    const auto ini = env.config();
    QVERIFY(!ini.get("ENV", "ATS"));
    QCOMPARE(ini.get_string("ENV", "ID"), std::string("old_user"));
    // The save changes its own keys in the file and leaves the rest, so a section it knows nothing
    // about survives.
    QCOMPARE(ini.get_string("OTHER", "keep"), std::string("1"));  // other keys stay
    QCOMPARE(keyring_read(env.service, "ATS"), std::optional<QString>("OldPlainSecret0123456789"));
    auto w = env.open();
    w->show();
    QTRY_COMPARE(ui(w).eATS()->text(), QString("OldPlainSecret0123456789"));
  }

  // Without a store that answers, the secret (here the plain one of an earlier version) goes
  // encrypted into ATSinit, the user is told once, and the next start shows it again.
  void unreachable_store_never_writes_the_secret_in_clear() {
    Env env;
    // Replaced before open(), so the window works with the failing store from its first access on.
    env.store = std::make_unique<UnreachableStore>();
    put(env.folder / "config.ini", "[ENV]\r\nID=u1\r\nATS=PlainSecretFromEarlier0001\r\n");
    {
      auto w = env.open();
      QCOMPARE(ui(w).eATS()->text(), QString("PlainSecretFromEarlier0001"));
      // A second secret without a place in the store. Both end up in files, yet the user gets one
      // box that names both.
      ui(w).ePASS()->setText("pw");
      ui(w).eAT()->setText("token-after-0123456789");
    }
    const QStringList shown = env.dialogs.messages();
    QCOMPARE(shown.size(), 1);  // told once
    // The two places are kept in variables because in_file_message takes their addresses.
    const gui::SecretPlace secret = ripplecast::token_secret_place();
    const gui::SecretPlace password = ripplecast::password_place();
    QCOMPARE(shown[0], QString::fromStdString(gui::in_file_message({&secret, &password})));
    QCOMPARE(env.dialogs.calls.back().icon, gui::Icon::Information);
    const std::string config = slurp(env.folder / "config.ini");
    QVERIFY(config.find("PlainSecretFromEarlier0001") == std::string::npos);
    const std::string file = slurp(env.folder / "ATSinit");
    QVERIFY(file.find("PlainSecret") == std::string::npos);
    QCOMPARE(common::Decode(file, kTestKey, kTestIv), std::string("PlainSecretFromEarlier0001"));
    QCOMPARE(env.config().get_string("ENV", "AT"), std::string("token-after-0123456789"));
    // The password falls back in the same way, so a failure with one secret does not stop the
    // saving of the other or of config.ini.
    QCOMPARE(env.password(), std::string("pw"));

    // The recorded calls of the first run are dropped, so that the check at the end sees the
    // second run alone.
    env.dialogs.calls.clear();
    {
      auto w = env.open();
      // The value is there without show() and although the store still fails, so it was read back
      // from ATSinit during open().
      QCOMPARE(ui(w).eATS()->text(), QString("PlainSecretFromEarlier0001"));
    }
    QVERIFY(env.dialogs.calls.empty());
  }

  // A store that could not be read at start is not written at exit: the empty field stands for
  // a secret nobody has seen, not for a cleared one.
  void unread_secret_is_not_written_at_exit() {
    Env env;
    auto* store = new UnreachableStore;
    // env.store owns the object from here on; the plain pointer is kept to read the counter and
    // must not be deleted or used after env.
    env.store.reset(store);
    {
      auto w = env.open();
      w->show();
      QVERIFY(ui(w).eATS()->text().isEmpty());
    }
    // Removals are counted too, so this also shows that the empty field was not taken as a wish to
    // delete the entry.
    QCOMPARE(store->writes, 0);
    QVERIFY(!fs::exists(env.folder / "ATSinit"));
    QVERIFY(env.dialogs.messages().isEmpty());
  }

  // Stored secrets longer than their fields can hold (a line edit keeps 32,767 characters): the
  // fields show what they can, and an untouched one is never written back cut; an edited one
  // is saved as edited.
  void secrets_longer_than_their_fields_are_kept_whole() {
    // The piece is 20 characters long, so the loop ends after 2000 rounds with exactly 40,000,
    // which is 7,233 more than a field can hold. The varied text makes a cut or shifted value
    // differ from the whole.
    QString whole;
    while (whole.size() < 40000) whole += QStringLiteral("0123456789abcdefXYZ-");
    struct Case {
      const char* name;
      std::optional<QString> typed;
    } cases[] = {{"untouched", {}}, {"edited", QStringLiteral("EditedSecret0123456789")}};
    for (const Case& c : cases) {
      Env env;
      // Both secrets are stored before the window opens, one for each of the two password fields,
      // since the token secret and the password are loaded and saved separately.
      for (const char* key : {"ATS", "AP"}) QVERIFY(gui::write_now(*env.store, key, whole));
      {
        auto w = env.open();
        w->show();
        for (TCBEditEx* e : {ui(w).eATS(), ui(w).ePASS()}) {
          QTRY_VERIFY2(!e->text().isEmpty(), c.name);
          // The field holds just the beginning, so its text alone cannot tell whether the secret
          // was changed; a save that simply took the text would shorten the entry to 32,767
          // characters.
          QCOMPARE(e->text(), whole.left(e->maxLength()));
          if (c.typed) {
            // The field is full, and a line edit at its maximum length accepts no further
            // characters. Selecting all first makes the typed text replace the old one.
            e->selectAll();
            QTest::keyClicks(e, *c.typed);
          }
        }
      }
      for (const char* key : {"ATS", "AP"})
        QCOMPARE(keyring_read(env.service, key), std::optional<QString>(c.typed.value_or(whole)));
      QVERIFY(!fs::exists(env.folder / "ATSinit"));
      QVERIFY(!fs::exists(env.folder / "APinit"));
      QVERIFY(env.dialogs.messages().isEmpty());
    }
  }

  // The files are saved one by one, and a failure with the first must not keep the others from
  // being written. One error box names the file that failed.
  void unwritable_config_costs_no_other_file() {
    Env env;
    {
      auto w = env.open();
      ui(w).ePASS()->setText("pw2");
      put(env.folder / "kwd.lst", "");
      ui(w).LvItiran()->setRowCount(0);
      // config.ini turns into something that cannot be replaced.
      fs::create_directory(env.folder / "config.ini");
    }
    const QStringList shown = env.dialogs.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(u("config.iniに書き込めません")), qPrintable(shown[0]));
    QCOMPARE(env.dialogs.calls[0].icon, gui::Icon::Error);
    // Saved although config.ini failed in the same closing.
    QCOMPARE(env.password(), std::string("pw2"));
    QVERIFY(fs::is_regular_file(env.folder / "kwd.lst"));
  }

  // A file that could not be read holds data the window never saw, so saving over it would destroy
  // that data. The window reports the file at start and leaves it out of the save, while the other
  // two work as usual.
  void unreadable_files_at_start_are_not_overwritten() {
    // Each file in turn exists but cannot be read (a folder in its place); the others are fine.
    for (const char* blocked : {"kwd.lst", "config.ini", "APinit"}) {
      Env env;
      put(env.folder / "config.ini", "[ENV]\r\nID=kept\r\n");
      put(env.folder / "APinit", common::Encode("pw", kTestKey, kTestIv));
      put(env.folder / "kwd.lst", "\"kw\",\"1\"\r\n");
      // The valid file written above is taken away and a folder put in its place, so it is the
      // kind of the entry that fails and not its content.
      fs::remove(env.folder / blocked);
      fs::create_directory(env.folder / blocked);
      {
        auto w = env.open();
        QVERIFY2(!w->quit_requested(), blocked);  // the later steps ran, the gate passed
        QVERIFY(ui(w).timerSup()->isActive());
        const QStringList shown = env.dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(blocked), qPrintable(shown[0]));
        // All three files now have something new to save. If the blocked one were tried too,
        // writing over a folder would fail and add a second message, which the count after the
        // block would show.
        ui(w).eID()->setText("changed");
        ui(w).ePASS()->setText("pw2");
        ui(w).LvItiran()->setRowCount(0);
      }
      QCOMPARE(env.dialogs.messages().size(), 1);  // nothing more at exit
      QVERIFY(fs::is_directory(env.folder / blocked));
      // What could be read is saved as usual.
      if (std::string(blocked) != "config.ini")
        QCOMPARE(env.config().get_string("ENV", "ID"), std::string("changed"));
      if (std::string(blocked) != "APinit") QCOMPARE(env.password(), std::string("pw2"));
      if (std::string(blocked) != "kwd.lst") QCOMPARE(slurp(env.folder / "kwd.lst"), std::string());
    }
  }

  // --- the keyword tab -----------------------------------------------------------------------

  void extraction_fills_the_list() {
    Env env;
    auto w = env.open();
    w->show();
    // Both start with the value that fails the checks below: an empty label and an enabled button.
    // If the timer did not fire while the extraction was running, the test could not pass by
    // accident.
    QString busy_during;
    bool enabled_during = true;
    // The click below does not return until the extraction is over, but it keeps the event loop
    // turning, so this timer fires in the middle of the run and can look at the controls then.
    QTimer::singleShot(30, w.get(), [&] {
      busy_during = ui(w).lblSyori()->text();
      enabled_during = ui(w).bGetAll()->isEnabled();
    });
    QStringList progress;  // what the progress label showed meanwhile
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (!ui(w).lblIngKWD()->text().isEmpty()) progress << ui(w).lblIngKWD()->text();
    });
    // Polled every 2 ms, because the label changes quickly and is empty again by the time the
    // click returns.
    watch.start(2);
    ui(w).eKwd()->setText("typed");
    click(ui(w).bGetAll());
    watch.stop();
    QVERIFY(!progress.isEmpty());
    QCOMPARE(busy_during, u("抽出中"));
    QVERIFY(!enabled_during);
    QVERIFY(ui(w).bGetAll()->isEnabled());
    QVERIFY(ui(w).lblSyori()->text().isEmpty());
    QVERIFY(ui(w).lblIngKWD()->text().isEmpty());
    QVERIFY(env.dialogs.calls.empty());
    const QStringList keywords = column(ui(w).LvItiran(), 0);
    const QStringList scores = column(ui(w).LvItiran(), 1);
    QVERIFY(keywords.size() > 10);
    const QRegularExpression plain("^[1-9][0-9]*$");
    // Starts above any possible score, so the first row passes; from then on a score may equal the
    // one before it but not exceed it, which makes the order descending with ties allowed.
    int previous = INT_MAX;
    for (const QString& s : scores) {
      QVERIFY2(plain.match(s).hasMatch(), qPrintable(s));
      QVERIFY(s.toInt() <= previous);
      previous = s.toInt();
    }
    // Titles found in several feeds of the known set.
    QVERIFY(keywords.indexOf(u("台風")) >= 0);
    // Both lists were read from the same rows, so the position of a keyword is also the position
    // of its score.
    QVERIFY(scores[keywords.indexOf(u("台風"))].toInt() >= 3);
    QVERIFY(keywords.indexOf(u("新型スマホ")) >= 0);  // trimmed title
    // The alignment also carries vertical flags, so only the bit for the right side is compared.
    QCOMPARE(ui(w).LvItiran()->item(0, 1)->textAlignment() & Qt::AlignRight, int(Qt::AlignRight));
    QCOMPARE(ui(w).eKwd()->text(), QString("typed"));
    // The list is what kwd.lst holds after the run.
    w.reset();
    QVERIFY(slurp(env.folder / "kwd.lst").find(sj("\"台風\"")) != std::string::npos);
  }

  // Selecting a row copies its keyword into the search box on the other tab without switching to
  // that tab.
  void selection_writes_the_keyword_box() {
    Env env;
    put(env.folder / "kwd.lst", sj("\"一\",\"3\"\r\n\"二\",\"2\"\r\n\"三\",\"1\"\r\n"));
    auto w = env.open();
    w->show();
    struct Step {
      int row;  // -1: clear the selection
      const char* box;
    };
    // The last step clears the selection and still expects 二, the keyword of the step before:
    // losing the selection does not empty the box.
    const Step steps[] = {{2, "三"}, {0, "一"}, {1, "二"}, {-1, "二"}};
    for (const Step& s : steps) {
      if (s.row < 0)
        ui(w).LvItiran()->clearSelection();
      else
        ui(w).LvItiran()->selectRow(s.row);
      QCOMPARE(ui(w).eKwd()->text(), u(s.box));
      QCOMPARE(ui(w).PageControl1()->currentWidget(), ui(w).TabSheet1());
    }
    // A click on a row does the same.
    const QRect r = ui(w).LvItiran()->visualItemRect(ui(w).LvItiran()->item(2, 0));
    // The rectangle of an item is given in the coordinates of the viewport, so the click has to go
    // there and not to the table itself.
    QTest::mouseClick(ui(w).LvItiran()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(ui(w).eKwd()->text(), u("三"));
  }

  // Without a selected row the button shows a message and leaves the clipboard alone. The text set
  // beforehand makes an unwanted copy visible, even an empty one.
  void copy_needs_a_selected_row() {
    Env env;
    put(env.folder / "kwd.lst", sj("\"コピー語\",\"4\"\r\n\"次\",\"1\"\r\n"));
    auto w = env.open();
    w->show();
    QApplication::clipboard()->setText("before");
    click(ui(w).SpeedButton6());
    QCOMPARE(env.dialogs.messages(), QStringList({u("選択されていません.")}));
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    ui(w).LvItiran()->selectRow(0);
    click(ui(w).SpeedButton6());
    QCOMPARE(QApplication::clipboard()->text(), u("コピー語"));
    QCOMPARE(env.dialogs.messages().size(), 1);
    // Taking away the rows takes the selection with them, so a row selected earlier does not count
    // any more and the message comes a second time.
    ui(w).LvItiran()->setRowCount(0);
    click(ui(w).SpeedButton6());
    QCOMPARE(env.dialogs.messages().size(), 2);
  }

  void csv_export() {
    Env env;
    put(env.folder / "kwd.lst",
        sj("\"台風\",\"12\"\r\n\"a \"\"q\"\" b\",\"3\"\r\n\"x,y\",\"1\"\r\n"));
    // The export is the list in the quoting of kwd.lst with a heading line in front: quotes
    // doubled, and a comma kept inside its quotes.
    const std::string expected =
        sj("\"キーワード\",\"スコア\"\r\n\"台風\",\"12\"\r\n\"a \"\"q\"\" b\",\"3\"\r\n"
           "\"x,y\",\"1\"\r\n");
    auto w = env.open();
    w->show();
    const QString out = QString::fromStdString((env.folder / "out.csv").string());
    put(env.folder / "held.csv", "old");
    struct Case {
      const char* name;
      std::optional<QString> answer;
      QStringList messages;
    };
    const QString failed =
        u("セーブ失敗..書き込み禁止領域への保存もしくは既に他のアプリにより開かれています");
    // The last case relies on the folder tmp, which the window creates when it opens. An empty
    // optional stands for the user cancelling the dialog, which is no error and gives no message.
    const Case cases[] = {
        {"saved", out, {}},
        {"cancelled", std::nullopt, {}},
        {"missing folder",
         QString::fromStdString((env.folder / "no" / "x.csv").string()),
         {failed}},
        {"a folder in the way", QString::fromStdString((env.folder / "tmp").string()), {failed}},
    };
    for (const Case& c : cases) {
      env.dialogs.calls.clear();
      // One answer for the one dialog that each click opens.
      env.dialogs.save_answers = {c.answer};
      click(ui(w).bSave());
      QCOMPARE(env.dialogs.calls.at(0).kind, QString("save"));
      QCOMPARE(env.dialogs.calls.at(0).text, u("キーワード一覧.csv"));
      // messages() leaves out the save dialog itself, so a successful export gives an empty list
      // here even though a call was recorded.
      QCOMPARE(env.dialogs.messages(), c.messages);
    }
    // Compared after all the cases, so the cancelled and the failed exports have not touched the
    // file that was saved first.
    QCOMPARE(slurp(env.folder / "out.csv"), expected);
    QCOMPARE(fs::current_path(), env.folder);
    // An empty list has nothing to export and asks for no file.
    ui(w).LvItiran()->setRowCount(0);
    env.dialogs.calls.clear();
    click(ui(w).bSave());
    // The single call is the message. A save dialog, had one been opened, would have been recorded
    // as well and made it two.
    QCOMPARE(env.dialogs.calls.size(), size_t(1));
    QCOMPARE(env.dialogs.messages(), QStringList({u("取得されていません.")}));
  }

  // Bytes that code page 932 cannot show go back to kwd.lst as they came.
  void list_bytes_outside_code_page_932_are_kept() {
    Env env;
    // 0x81 opens a two-byte character and 0x7f cannot be its second byte, so a conversion to
    // Unicode and back would lose these bytes. The second row is ordinary text and shows that the
    // reading goes on after the bad one.
    const std::string list = "\"\x81\x7f\xff\",\"3\"\r\n\"" + sj("普通") + "\",\"1\"\r\n";
    put(env.folder / "kwd.lst", list);
    {
      auto w = env.open();
      QCOMPARE(ui(w).LvItiran()->rowCount(), 2);
    }
    QCOMPARE(slurp(env.folder / "kwd.lst"), list);
  }

  // A close ends the extraction unfinished, its downloads with it: the list it emptied comes
  // back, on screen and on disk.
  void closing_during_an_extraction_ends_it_first() {
    Env env;
    // The feeds take longer than the client waits for them: only the close ends them early.
    for (const char* host : {"blogsearch", "dirsearch", "searchrank", "goo", "nilab", "kizasi"})
      env.deploy.hosts[host] += "/lag/30000";
    const std::string list = sj("\"前回\",\"7\"\r\n\"残る\",\"2\"\r\n");
    put(env.folder / "kwd.lst", list);
    auto w = env.open();
    w->show();
    bool closing_seen = false;
    // Starts as true, the failing value, so the checks hold only if the timer really ran during
    // the extraction.
    bool closed_while_running = true;
    // By now the click has started the extraction, which the slow feeds keep waiting. The close is
    // noted at once, but the window stays visible: the extraction's own call is still on the stack
    // and has to return before the window may go.
    QTimer::singleShot(40, w.get(), [&] {
      w->close();
      closing_seen = w->closing();
      closed_while_running = !w->isVisible();
    });
    click(ui(w).bGetAll());  // returns once the extraction has unwound
    QVERIFY(closing_seen);
    QVERIFY(!closed_while_running);
    QVERIFY(ui(w).bGetAll()->isEnabled());
    // The extraction empties the list when it starts, so these rows were put back and are not
    // simply untouched.
    QCOMPARE(column(ui(w).LvItiran(), 0), (QStringList{u("前回"), u("残る")}));
    QTRY_VERIFY(!w->isVisible());  // then the window closes
    w.reset();
    QCOMPARE(slurp(env.folder / "kwd.lst"), list);
    QVERIFY(env.dialogs.messages().isEmpty());
  }

  // --- maker services ------------------------------------------------------------------------

  void version_label_update_check() {
    // A click on the version label compares the number in the maker's list with the program's own,
    // where Ver 4.07 counts as 407. A newer one leads to a question, and a yes starts the updater
    // and closes the window.
    struct Case {
      const char* list;
      std::vector<bool> answers;
      bool asked;
      bool started;
    };
    // 407 is the running version and so not newer; 408 is newer and asks. 4.08 is not in the form
    // of a whole number and is treated as nothing new, not as 408.
    const Case cases[] = {{"407", {}, false, false},
                          {"408", {false}, true, false},
                          {"408", {true}, true, true},
                          {"4.08", {}, false, false}};
    for (const Case& c : cases) {
      Env env;
      env.deploy.maker_base_url = Services::get().base("maker_ripplecast") + "/uplist/" + c.list;
      auto w = env.open();
      // The start-up tick does the same check silently. Stopped, it leaves the click as the only
      // source of dialogs and started programs, which are counted below.
      ui(w).timerSup()->stop();
      w->show();
      QCOMPARE(ui(w).lblVer()->text(), QString("Ver 4.07"));
      env.dialogs.question_answers = c.answers;
      click(ui(w).lblVer());
      const auto& calls = env.dialogs.calls;
      QCOMPARE(calls.size(), size_t(1));
      if (c.asked) {
        QCOMPARE(calls[0].kind, QString("question"));
        QCOMPARE(calls[0].caption, u("更新"));
        QCOMPARE(calls[0].text, u("新しいバージョンがあります. 更新しますか？"));
      } else {
        QCOMPARE(calls[0].text, u("新しいバージョンはありません."));
      }
      QCOMPARE(env.shell.started.size(), size_t(c.started ? 1 : 0));
      if (c.started) {
        const auto& s = env.shell.started[0];
        QVERIFY(s.program.endsWith("patchrun"));
        // The updater gets the address of the update folder as its one argument and starts in the
        // program folder.
        QCOMPARE(s.args, QStringList({QString::fromStdString(env.deploy.maker_base_url + "/up/")}));
        QCOMPARE(fs::path(s.working_folder.toStdString()), env.folder);
        QTRY_VERIFY(!w->isVisible());
      } else {
        QVERIFY(w->isVisible());
      }
    }
  }

  void banner_opens_the_affiliate_link() {
    Env env;
    auto w = env.open();
    w->show();
    // Sent as made-up events, so the test does not depend on where the real pointer is. The three
    // points are the local, window and global positions that the constructor wants.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ui(w).Label8(), &enter);
    QCOMPARE(ui(w).Label8()->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui(w).Label8(), &leave);
    QCOMPARE(ui(w).Label8()->cursor().shape(), Qt::ArrowCursor);
    click(ui(w).Label8());
    QCOMPARE(env.shell.opened.size(), size_t(1));
    // The aid in the link is the aff_id of the profile, and iid carries the program's version
    // without its point.
    QCOMPARE(env.shell.opened[0], QString::fromStdString("http://" + env.deploy.host("infotop") +
                                                         "/click.php?aid=aff01&iid=RC407"));
    // Keyboard users reach it too.
    ui(w).Label8()->setFocus();
    QTest::keyClick(ui(w).Label8(), Qt::Key_Return);
    QCOMPARE(env.shell.opened.size(), size_t(2));
  }

  // --- controls ------------------------------------------------------------------------------

  void controls_look_and_names() {
    Env env;
    auto w = env.open();
    w->show();
    // The measurements below need the final layout, which is settled only when the window is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->frameGeometry().size(), QSize(930, 710));
    QCOMPARE(ui(w).Panel1()->height(), 33);
    QCOMPARE(ui(w).Panel4()->width(), 324);
    QCOMPARE(ui(w).Panel2()->height(), 96);
    QCOMPARE(ui(w).Panel3()->height(), 37);
    QCOMPARE(ui(w).Panel6()->size(), QSize(552, 77));
    QCOMPARE(ui(w).Image1()->size(), QSize(550, 75));
    QCOMPARE(ui(w).Image1()->pixmap().size(), QSize(550, 75));
    // The label lies exactly over the picture, so the whole banner reacts to the pointer and the
    // click.
    QCOMPARE(ui(w).Label8()->geometry(), ui(w).Image1()->geometry());
    QCOMPARE(ui(w).imfDef()->pixmap().size(), QSize(48, 48));
    QVERIFY(!ui(w).imfDef()->isVisible());
    QCOMPARE(ui(w).Panel1()->palette().color(QPalette::Window), QColor(0xAA, 0xAA, 0xFF));
    QCOMPARE(ui(w).Panel2()->palette().color(QPalette::Window), QColor(0x40, 0x80, 0x80));
    QCOMPARE(ui(w).sbTweet()->palette().color(QPalette::Window), QColor(0xC3, 0xDA, 0xF1));
    QCOMPARE(w->font().pixelSize(), 12);
    QCOMPARE(ui(w).LvItiran()->font().pixelSize(), 13);
    QCOMPARE(ui(w).PageControl1()->tabBar()->tabRect(0).size(), QSize(200, 30));
    QCOMPARE(ui(w).PageControl1()->tabText(0), u("キーワード抽出"));
    QCOMPARE(ui(w).PageControl1()->tabText(1), u("ツイート検索"));
    QCOMPARE(ui(w).LvItiran()->columnWidth(0), 300);
    // "前回比" reaches the list's right edge: no blank strip beside it.
    {
      const QHeaderView* h = ui(w).LvItiran()->horizontalHeader();
      // The left edge of the third column plus its width has to equal the width of the viewport.
      // The minimum checked next keeps this from being met by a column too narrow to read.
      QCOMPARE(h->sectionViewportPosition(2) + h->sectionSize(2),
               ui(w).LvItiran()->viewport()->width());
      QVERIFY(h->sectionSize(2) >= 70);
    }
    QCOMPARE(ui(w).LvItiran()->horizontalHeaderItem(0)->text(), u("キーワード"));
    QCOMPARE(ui(w).LvItiran()->horizontalHeaderItem(1)->text(), u("スコア"));
    QCOMPARE(ui(w).LvItiran()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(ui(w).LvItiran()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(ui(w).sbTweet()->objectName(), QString("sbTweet"));
    QVERIFY(ui(w).StatusBar1()->isVisible());
    QVERIFY(ui(w).StatusBar1()->geometry().bottom() < ui(w).Panel2()->geometry().top());
    QCOMPARE(w->windowIcon().isNull(), false);
    struct Caption {
      QAbstractButton* b;
      const char* text;
    };
    const Caption captions[] = {{ui(w).bGetToken(), "トークン取得"},
                                {ui(w).bGetAll(), "トレンドキーワード抽出"},
                                {ui(w).SpeedButton6(), "コピー"},
                                {ui(w).bSave(), "CSV保存"},
                                {ui(w).bHistory(), "履歴"},
                                {ui(w).rdoMode1(), "最新"},
                                {ui(w).rdoMode2(), "人気"},
                                {ui(w).bKensaku(), "ツイート検索"},
                                {ui(w).bMKensaku(), "メンション検索"},
                                {ui(w).bPost(), "ツイート"},
                                {ui(w).SpeedButton1(), "ブラウザ"},
                                {ui(w).bEnd(), "終了"}};
    for (const Caption& c : captions) QCOMPARE(c.b->text(), u(c.text));
    QCOMPARE(ui(w).grpLOGIN()->title(), u("ツイッターアカウント"));
    QCOMPARE(ui(w).GroupBox1()->title(), u("優先モード"));
    QCOMPARE(ui(w).Label1()->text(), u("リプルキャスト"));
    QVERIFY(ui(w).Label1()->font().bold());
    QVERIFY(ui(w).bGetAll()->font().bold());
    QCOMPARE(ui(w).bGetAll()->palette().color(QPalette::ButtonText), QColor(Qt::red));
    // Masks and input methods.
    for (TCBEditEx* e : {ui(w).ePASS(), ui(w).eATS()}) {
      QCOMPARE(e->echoMode(), QLineEdit::Password);
      // Qt takes the mask character from the style and not from the line edit, so it is asked for
      // there, with the field passed along because the answer may depend on the widget.
      QCOMPARE(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int('*'));
    }
    for (TCBEditEx* e : {ui(w).eID(), ui(w).ePASS(), ui(w).eAT(), ui(w).eATS()})
      QVERIFY(!e->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(ui(w).eKwd()->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(ui(w).memTweet()->testAttribute(Qt::WA_InputMethodEnabled));
    // Every control a user can reach has a name for assistive tools; edits take their label's.
    for (QWidget* c : w->findChildren<QWidget*>()) {
      // isVisibleTo also excludes what lies on the tab page not in front, so this pass covers the
      // first page and the controls around the tabs.
      if (c->focusPolicy() == Qt::NoFocus || !c->isVisibleTo(w.get())) continue;
      if (c->focusProxy() || qobject_cast<QTabBar*>(c) || c->inherits("QScrollBar")) continue;
      // Children of a table's or text field's viewport are parts of that control and are skipped.
      // In a plain QScrollArea the viewport holds real controls, so those are still checked.
      if (c->parentWidget() && c->parentWidget()->objectName() == "qt_scrollarea_viewport" &&
          qobject_cast<QScrollArea*>(c->parentWidget()->parentWidget()) == nullptr)
        continue;
      if (c->objectName().startsWith("qt_")) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
      QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
    }
    QCOMPARE(ui(w).Label2()->buddy(), static_cast<QWidget*>(ui(w).eID()));
    QCOMPARE(ui(w).eID()->accessibleName(), u("ユーザー名 (メールアドレス不可)"));
    QCOMPARE(ui(w).eKwd()->accessibleName(), u("検索キーワード"));
    // The tweet counter is read out with its number.
    ui(w).memTweet()->setPlainText(QStringLiteral("abc"));
    QAccessibleInterface* left = QAccessible::queryAccessibleInterface(ui(w).lblTweetLeft());
    // The limit is 140 characters, and abc uses three: 140 - 3 = 137.
    QCOMPARE(left->text(QAccessible::Name), u("残り 137 文字"));
    QCOMPARE(left->text(QAccessible::Description), u("残りの文字数"));
  }

  // Enter and the arrow keys move between the account fields. The next control may be a button as
  // well as a field, and the ends are joined: Return in the last field leads to the first, Up in
  // the first to the last.
  void account_fields_relay_the_focus() {
    Env env;
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    int reached_parent = 0;
    // Looks on from the group box and the window. A key press that a field does not accept is
    // passed on by Qt to its parents and would be counted there; returning false leaves the event
    // itself alone. Declared after the window, the spy is destroyed first, and Qt removes its
    // filters with it.
    struct Spy : QObject {
      int* count;
      explicit Spy(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++*count;
        return false;
      }
    } spy(&reached_parent);
    ui(w).grpLOGIN()->installEventFilter(&spy);
    w->installEventFilter(&spy);
    struct Step {
      QWidget* from;
      Qt::Key key;
      QWidget* to;
    };
    const Step steps[] = {
        {ui(w).eID(), Qt::Key_Return, ui(w).ePASS()},
        {ui(w).ePASS(), Qt::Key_Down, ui(w).bGetToken()},
        {ui(w).eAT(), Qt::Key_Enter, ui(w).eATS()},
        {ui(w).eATS(), Qt::Key_Return, ui(w).eID()},  // wraps
        {ui(w).eID(), Qt::Key_Up, ui(w).eATS()},
        {ui(w).eAT(), Qt::Key_Up, ui(w).bGetToken()},
        {ui(w).ePASS(), Qt::Key_Up, ui(w).eID()},
    };
    for (const Step& s : steps) {
      s.from->setFocus();
      // A change of focus may take a moment to arrive, and a key sent too early would start from
      // the wrong control.
      QTRY_COMPARE(QApplication::focusWidget(), s.from);
      QTest::keyClick(s.from, s.key);
      QCOMPARE(QApplication::focusWidget(), s.to);
    }
    QCOMPARE(reached_parent, 0);  // Enter never goes on to the window (no beep, no default)
    // A disabled field is skipped.
    ui(w).ePASS()->setEnabled(false);
    ui(w).eID()->setFocus();
    QTest::keyClick(ui(w).eID(), Qt::Key_Return);
    // From the first field, Return passes over the disabled password field and lands on the button
    // behind it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui(w).bGetToken()));
  }

  // Follows the Tab key once round the window. The key goes to whatever has the focus at that
  // moment, so the first control out of order ends the test there.
  void tab_key_reaches_every_control_in_order() {
    Env env;
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui(w).eID()));
    // The controls of the second page are missing because that page is hidden; the tab bar comes
    // before the controls of the page in front. The last entry is the starting field, which proves
    // that the round closes.
    const QList<QWidget*> expected = {ui(w).ePASS(),
                                      ui(w).bGetToken(),
                                      ui(w).eAT(),
                                      ui(w).eATS(),
                                      ui(w).PageControl1()->tabBar(),
                                      ui(w).bGetAll(),
                                      ui(w).bSources(),
                                      ui(w).bWatch(),
                                      ui(w).LvItiran(),
                                      ui(w).SpeedButton6(),
                                      ui(w).bSave(),
                                      ui(w).bHistory(),
                                      ui(w).bEnd(),
                                      ui(w).lblVer(),
                                      ui(w).Label8(),
                                      ui(w).eID()};
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    // The other tab by keyboard, and its controls in order.
    ui(w).PageControl1()->tabBar()->setFocus();
    QTest::keyClick(ui(w).PageControl1()->tabBar(), Qt::Key_Right);
    QCOMPARE(ui(w).PageControl1()->currentWidget(), ui(w).TabSheet2());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui(w).eKwd()));
    QTest::keyClick(ui(w).eKwd(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui(w).rdoMode1()));
  }

  // Tests the edit control by itself, without the main window. The order in which the children are
  // created is their Tab order: a, hidden, b, nofocus, c.
  void edit_control_options() {
    QWidget parent;
    auto* a = new TCBEditEx(&parent);
    auto* hidden = new QLineEdit(&parent);
    auto* b = new TCBEditEx(&parent);
    auto* nofocus = new QPushButton("x", &parent);
    nofocus->setFocusPolicy(Qt::NoFocus);
    // A plain QLineEdit, so the move also works towards a control that is not a TCBEditEx.
    auto* c = new QLineEdit(&parent);
    parent.show();
    hidden->hide();
    QVERIFY(QTest::qWaitForWindowActive(&parent));
    struct Case {
      const char* name;
      std::function<void()> set;
      Qt::Key key;
      QWidget* from;
      QWidget* to;
    };
    // The order of the cases matters, since an option once switched off stays off. The first three
    // need the defaults; the rest each switch off one key, and from and to being the same control
    // means that this key no longer moves the focus.
    const Case cases[] = {
        {"hidden skipped", [] {}, Qt::Key_Down, a, b},
        {"no-focus skipped", [] {}, Qt::Key_Return, b, c},
        {"wraps back", [] {}, Qt::Key_Up, a, c},
        {"UseEnter off", [&] { a->setUseEnter(false); }, Qt::Key_Return, a, a},
        {"UseDown off", [&] { a->setUseDown(false); }, Qt::Key_Down, a, a},
        {"UseUp off", [&] { b->setUseUp(false); }, Qt::Key_Up, b, b},
    };
    for (const Case& k : cases) {
      k.set();
      k.from->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), k.from);
      QTest::keyClick(k.from, k.key);
      QVERIFY2(QApplication::focusWidget() == k.to, k.name);
    }
    // The sum of the cases on a: Down and Enter were switched off there, while Up was switched off
    // on b and is still on here.
    QVERIFY(a->UseUp() && !a->UseDown() && !a->UseEnter() && !a->NumOnly());
    b->setNumOnly(true);
    b->setFocus();
    QTest::keyClicks(b, "a1-2b3");
    // The letters and the minus sign are dropped as they are typed, which leaves 123. The
    // Backspace that follows shows that editing keys still get through although they are no
    // digits.
    QCOMPARE(b->text(), QString("123"));
    QTest::keyClick(b, Qt::Key_Backspace);
    QCOMPARE(b->text(), QString("12"));
  }

  // --- the program ---------------------------------------------------------------------------

  void second_copy_exits_at_once() {
    const QByteArray bin = qgetenv("RH_RIPPLECAST_BIN");
    QVERIFY(!bin.isEmpty());
    Env env;
    const fs::path exe = env.folder / "ripplecast";
    // The program works in the folder its executable lies in, so a copy placed in the Env folder
    // finds the settings there and leaves its files there.
    fs::copy_file(bin.toStdString(), exe);
    QTemporaryDir runtime;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("XDG_RUNTIME_DIR", runtime.path());  // a lock of these copies' own
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(pe);
    first.setWorkingDirectory(QDir::tempPath());
    first.start(QString::fromStdString(exe.string()), {});
    QVERIFY(first.waitForStarted());
    // The folder tmp is created during start-up, so its appearance shows that the first copy is
    // well under way. Without this wait the two might start together, and which one gives way
    // would be open.
    QTRY_VERIFY_WITH_TIMEOUT(fs::is_directory(env.folder / "tmp"), 10000);
    QProcess second;
    second.setProcessEnvironment(pe);
    // Same executable and same runtime folder as the first, so both meet at the same lock. The
    // second has to end by itself with code 0 while the first keeps running.
    second.start(QString::fromStdString(exe.string()), {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
  }
};

// QTEST_MAIN creates the QApplication that widgets need before it runs the slots. The moc file is
// included at the end because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(RipplecastMainTest)
#include "test_ripplecast_main.moc"
