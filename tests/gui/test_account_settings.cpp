// Ripplecast's account settings against real Secret Services on a private session bus (run
// through dbus-run-session with bare-session.conf, on which nothing starts by itself): none at
// all, GNOME Keyring unlocked or locked, and one that never answers. The secrets (the token
// secret, the password) must never be lost: not overwritten when they could not be read, kept
// encrypted in ATSinit and APinit where no store takes them, moved into the store once one
// answers; and a run that changed nothing writes nothing to the keyring.
//
// Each run of the program's settings (load, the store's answer, save) is a process of its own,
// as the program is: the Secret Service library keeps its session for the life of a process.
// So is each run of the main window against a store that never answers.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/cipher.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/secret_store.h"
#include "ripplecast/account_settings.h"
#include "ripplecast/tfrm_main.h"
#include "support/recording.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray kKeyringPassword = "rh-test-keyring";
const std::string kKey = "TestKey12345";
const std::string kIv("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
// Short, so that a store that never answers costs the test little.
constexpr int kWaitMs = 1500;

bool name_owned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

common::DeploySettings deploy(bool cipher) {
  common::DeploySettings d;
  d.loaded = true;
  if (cipher) {
    d.secret_text_key = kKey;
    d.secret_text_iv = kIv;
  }
  return d;
}

json messages_json(const std::vector<std::string>& messages) {
  json out = json::array();
  for (const auto& m : messages) out.push_back(m);
  return out;
}

// --- the child side ---------------------------------------------------------------------------

// --run FOLDER SERVICE CIPHER(0|1) [SECRET [PASSWORD]]: one run of the program's settings.
// Prints what was loaded and what the store's answer made of it, waits for a line on stdin (the
// window is open), saves what the window then holds (SECRET and PASSWORD, when given and not
// "-", stand for a token flow or typing) and prints the save's messages.
int child_run(char** argv, int argc) {
  gui::KeychainStore store(QString::fromUtf8(argv[3]), kWaitMs);
  const common::DeploySettings d = deploy(argv[4][0] == '1');  // held by reference
  ripplecast::AccountSettings settings(argv[2], d, store);
  std::vector<std::string> load_errors;
  ripplecast::Account a = settings.load(load_errors);
  const json loaded{{"secret", a.token_secret}, {"password", a.password}};
  settings.secrets().read_now();
  auto stored = [](const gui::KeptSecret& s) {
    // What the store's answer gave the window: nothing when it did not answer or had none.
    const bool gave = s.store() == gui::KeptSecret::Store::Answered && !s.value().empty();
    return gave ? json(s.value()) : json();
  };
  std::cout << json{{"loaded", loaded},
                    {"stored",
                     {{"secret", stored(settings.token_secret())},
                      {"password", stored(settings.password())}}},
                    {"load_errors", messages_json(load_errors)}}
                   .dump()
            << std::endl;
  std::string go;
  std::getline(std::cin, go);
  a.token_secret = settings.token_secret().value();
  a.password = settings.password().value();
  if (argc > 5 && std::string(argv[5]) != "-") a.token_secret = argv[5];
  if (argc > 6 && std::string(argv[6]) != "-") a.password = argv[6];
  const gui::SecretsSaved saved = settings.save(a);
  std::vector<std::string> messages = saved.errors;
  if (!saved.notice.empty()) messages.push_back(saved.notice);
  std::cout << json{{"messages", messages_json(messages)}}.dump() << std::endl;
  return 0;
}

// --get SERVICE [KEY] / --put SERVICE VALUE [KEY]: a keyring entry ("ATS" unless named).
int child_store(char** argv, int argc) {
  gui::KeychainStore store(QString::fromUtf8(argv[2]), kWaitMs);
  const bool put = std::string(argv[1]) == "--put";
  const int key_at = put ? 4 : 3;
  const QString key = argc > key_at ? QString::fromUtf8(argv[key_at]) : QStringLiteral("ATS");
  if (put) {
    std::cout << json{{"written", gui::write_now(store, key, QString::fromUtf8(argv[3]))}}
              << std::endl;
    return 0;
  }
  const gui::SecretAnswer a = gui::read_now(store, key);
  if (a.kind == gui::SecretAnswer::Kind::Value)
    std::cout << json{{"value", a.value.toStdString()}} << std::endl;
  else if (a.kind == gui::SecretAnswer::Kind::NoEntry)
    std::cout << json{{"value", nullptr}} << std::endl;
  else
    std::cout << json{{"error", a.reason.toStdString()}} << std::endl;
  return 0;
}

// --window FOLDER SERVICE: Ripplecast's main window on the folder, with the store's real wait.
// Once shown it lets the event loop run for a second, counting the ticks of a 50 ms timer, and
// prints them; then it waits for a line ("close" or "close SECRET", the secret typed into eATS
// meanwhile), closes the window and prints how long the close and the save took.
int child_window(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::setup_application(QString::fromUtf8(ripplecast::kBuiltInTitle));
  gui::KeychainStore store(QString::fromUtf8(argv[3]));
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  const fs::path folder = argv[2];
  auto w = std::make_unique<ripplecast::TfrmMain>(ripplecast::MainServices{
      dialogs, shell, store, folder, common::load_deploy(folder / "deploy.ini")});
  if (auto* tick = w->findChild<QTimer*>(QStringLiteral("timerSup"))) tick->stop();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  w->show();
  QTest::qWait(1000);
  std::cout << json{{"ticks", ticks}}.dump() << std::endl;
  std::string line;
  std::getline(std::cin, line);
  if (line.size() > 6)
    w->findChild<QLineEdit*>(QStringLiteral("eATS"))
        ->setText(QString::fromStdString(line.substr(6)));
  QElapsedTimer took;
  took.start();
  w->close();
  w.reset();
  QStringList shown = dialogs.messages();
  std::cout << json{{"close_ms", took.elapsed()},
                    {"messages", shown.join(QStringLiteral(" | ")).toStdString()}}
                   .dump()
            << std::endl;
  return 0;
}

// --- the test side ----------------------------------------------------------------------------

// The Secret Service of this session, started and stopped by the test: GNOME Keyring over one
// keyring folder (so a restart finds what was stored), or the helper that never answers.
class SecretService {
 public:
  ~SecretService() { stop(); }

  void start_keyring() {
    stop();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    QVERIFY(process_.waitForStarted());
    process_.write(kKeyringPassword);  // the login keyring's, made at the first start
    process_.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(name_owned(), 30000);
  }

  void start_silent() {
    stop();
    process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process_.start(QString::fromLocal8Bit(qgetenv("RH_SILENT_SECRETS")), {});
    QVERIFY(process_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(name_owned(), 30000);
  }

  // Locks the login keyring, as in a session where it was never unlocked (no prompt can be
  // shown on this bus).
  void lock() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kBusName, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
  }

  // Unlocks it again with its password, as the user would at the keyring's prompt.
  void unlock();

  void stop() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!name_owned(), 30000);
  }

 private:
  QTemporaryDir data_;
  QProcess process_;
};

// The Secret Service's secret structure (oayays), for gnome-keyring's unlock call.
struct DBusSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString content_type;
};

}  // namespace

Q_DECLARE_METATYPE(DBusSecret)

QDBusArgument& operator<<(QDBusArgument& a, const DBusSecret& s) {
  a.beginStructure();
  a << s.session << s.parameters << s.value << s.content_type;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DBusSecret& s) {
  a.beginStructure();
  a >> s.session >> s.parameters >> s.value >> s.content_type;
  a.endStructure();
  return a;
}

namespace {

void SecretService::unlock() {
  qDBusRegisterMetaType<DBusSecret>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage open = QDBusMessage::createMethodCall(
      kBusName, QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
  open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
  const QDBusMessage session = bus.call(open);
  QCOMPARE(session.type(), QDBusMessage::ReplyMessage);
  const DBusSecret master{session.arguments().at(1).value<QDBusObjectPath>(),
                          {},
                          kKeyringPassword,
                          QStringLiteral("text/plain")};
  QDBusMessage unlock = QDBusMessage::createMethodCall(
      kBusName, QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
      QStringLiteral("UnlockWithMasterPassword"));
  unlock << QVariant::fromValue(QDBusObjectPath(kLogin)) << QVariant::fromValue(master);
  QCOMPARE(bus.call(unlock).type(), QDBusMessage::ReplyMessage);
}

// One run of the program's settings in a process of its own.
class Run {
 public:
  Run(const fs::path& folder, const QString& service, bool cipher,
      const std::optional<std::string>& secret = {},
      const std::optional<std::string>& password = {}) {
    QStringList args{QStringLiteral("--run"),
                     QString::fromStdString(folder.string()),
                     service,
                     cipher ? QStringLiteral("1") : QStringLiteral("0"),
                     QString::fromStdString(secret.value_or("-")),
                     QString::fromStdString(password.value_or("-"))};
    process_.start(QCoreApplication::applicationFilePath(), args);
    process_.waitForStarted();
    loaded_ = line();
  }
  // What load() gave and what the store's answer made of it.
  std::string loaded() const { return text(loaded_, "loaded", "secret").value_or(""); }
  std::string loaded_password() const { return text(loaded_, "loaded", "password").value_or(""); }
  std::optional<std::string> stored() const { return text(loaded_, "stored", "secret"); }
  std::optional<std::string> stored_password() const { return text(loaded_, "stored", "password"); }
  // The window closes: the save's messages.
  std::vector<std::string> exit() {
    process_.write("go\n");
    const json saved = line();
    process_.waitForFinished(30000);
    std::vector<std::string> out;
    for (const auto& m : saved.value("messages", json::array())) out.push_back(m);
    return out;
  }

 private:
  static std::optional<std::string> text(const json& j, const char* part, const char* name) {
    if (!j.contains(part) || !j[part].contains(name) || j[part][name].is_null())
      return std::nullopt;
    return j[part][name].get<std::string>();
  }
  json line() {
    // Ends on the line, or when the child has ended without one.
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning)
      process_.waitForReadyRead(1000);
    const QByteArray text = process_.readLine();
    return text.isEmpty() ? json::object() : json::parse(text.toStdString());
  }
  QProcess process_;
  json loaded_;
};

// One run of the main window in a process of its own.
class Window {
 public:
  Window(const fs::path& folder, const QString& service) {
    process_.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--window"), QString::fromStdString(folder.string()), service});
    process_.waitForStarted();
    shown_ = line();
  }
  int ticks() const { return shown_.value("ticks", -1); }
  // Closes it, with a secret typed into eATS first when given; what it said, and whether the
  // process then ended.
  json close(const std::optional<std::string>& typed = {}) {
    process_.write(QByteArray("close") + (typed ? " " + QByteArray::fromStdString(*typed) : "") +
                   "\n");
    json out = line();
    out["ended"] = process_.waitForFinished(10000) && process_.exitCode() == 0;
    return out;
  }

 private:
  json line() {
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning)
      process_.waitForReadyRead(1000);
    const QByteArray text = process_.readLine();
    return text.isEmpty() ? json::object() : json::parse(text.toStdString());
  }
  QProcess process_;
  json shown_;
};

// Messages as one text, so that a failed comparison shows them.
QString joined(const std::vector<std::string>& messages) {
  QStringList out;
  for (const auto& m : messages) out << QString::fromStdString(m);
  return out.join(QStringLiteral(" | "));
}
// The notice of a secret that went into its file instead of the store.
QString told_once(const gui::SecretPlace& place = ripplecast::token_secret_place()) {
  return QString::fromStdString(gui::in_file_message({&place}));
}

json store_call(const QStringList& args) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(60000);
  return json::parse(p.readAllStandardOutput().toStdString());
}

}  // namespace

class AccountSettingsTest : public QObject {
  Q_OBJECT
  QString service_;
  SecretService secrets_;
  std::unique_ptr<QTemporaryDir> dir_;
  fs::path folder_;

  // A fresh program folder and keyring entry.
  void fresh() {
    static int serial = 0;
    service_ =
        QStringLiteral("RHAccountTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = fs::path(dir_->path().toStdString());
  }
  json keyring(const QString& key = QStringLiteral("ATS")) {
    return store_call({QStringLiteral("--get"), service_, key});
  }
  bool keyring_put(const std::string& value, const QString& key = QStringLiteral("ATS")) {
    return store_call({QStringLiteral("--put"), service_, QString::fromStdString(value), key})
        .value("written", false);
  }
  // The keyring's value of an entry; "<none>" when it has none, "<error>" when it cannot say.
  std::string kept(const QString& key) {
    const json j = keyring(key);
    if (j.contains("error")) return "<error>";
    return j["value"].is_null() ? "<none>" : j["value"].get<std::string>();
  }
  void put(const std::string& name, const std::string& bytes) {
    common::write_file_atomic(folder_ / name, bytes);
  }
  common::IniFile config() const { return common::IniFile::load(folder_ / "config.ini"); }
  std::string secret_file() const { return common::Decode(slurp(folder_ / "ATSinit"), kKey, kIv); }
  std::string password_file() const { return common::Decode(slurp(folder_ / "APinit"), kKey, kIv); }
  // The deployment and profile the main window needs; its outside hosts are a closed port.
  void window_folder() {
    put("deploy.ini", "[cipher]\r\nsecret_text_key=" + kKey +
                          "\r\nsecret_text_iv=0102030405060708\r\n[maker]\r\nmaker_base_url="
                          "http://127.0.0.1:1\r\n[hosts]\r\nlogin=127.0.0.1:1\r\n");
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "aff01";
    p.dist_account = "dist_account";
    p.check_char = common::profile_check_char(p.dist_account);
    put("init.tbx",
        common::Encode(common::format_profile(p, common::ProfileLayout::Ripplecast), kKey, kIv));
  }

 private Q_SLOTS:
  void init() { fresh(); }
  void cleanup() { secrets_.stop(); }

  // A store that does not answer is given up after its wait, for reading and for writing.
  void silent_store_is_given_up_after_its_wait() {
    secrets_.start_silent();
    gui::KeychainStore s(service_, kWaitMs);
    QElapsedTimer took;
    took.start();
    QCOMPARE(gui::read_now(s, QStringLiteral("ATS")).kind, gui::SecretAnswer::Kind::NoAnswer);
    QVERIFY(!gui::write_now(s, QStringLiteral("ATS"), QStringLiteral("x")));
    // Two waits of 1.5 s; generous margin, far below the bus's own 25 s per call.
    QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
  }

  // A locked keyring (here one nobody can unlock: no prompt on this bus) hides its entries; the
  // store then says it has none. That must cost nothing: the empty field that stands for the
  // secret is not written, and the entry is there again once the keyring is unlocked.
  void locked_store_hides_but_keeps_its_entry() {
    secrets_.start_keyring();
    QVERIFY(keyring_put("Hidden0123456789"));
    secrets_.lock();
    QVERIFY(!keyring().contains("value") || keyring()["value"].is_null());
    {
      Run run(folder_, service_, true);
      QVERIFY(!run.stored());
      QVERIFY(run.exit().empty());
    }
    secrets_.unlock();
    QCOMPARE(keyring().value("value", ""), std::string("Hidden0123456789"));
  }

  // A run that shows empty secrets and leaves them so writes nothing to the keyring (a keyring
  // without its default collection would ask for a new keyring's password), nor to the folder.
  void an_untouched_run_writes_nothing_to_the_keyring() {
    secrets_.start_keyring();
    {
      Run run(folder_, service_, true);
      QVERIFY(run.exit().empty());
    }
    QCOMPARE(kept("ATS"), std::string("<none>"));
    QCOMPARE(kept("AP"), std::string("<none>"));
    QVERIFY(!fs::exists(folder_ / "ATSinit"));
    QVERIFY(!fs::exists(folder_ / "APinit"));
    // Earlier versions wrote the empty password into APinit at every exit: that moves nowhere.
    put("APinit", common::Encode("", kKey, kIv));
    {
      Run run(folder_, service_, true);
      QVERIFY(run.exit().empty());
    }
    QCOMPARE(kept("AP"), std::string("<none>"));
    QVERIFY(!fs::exists(folder_ / "APinit"));
  }
  // The store holds the secret but cannot be read at start; it answers again before the exit.
  // The empty field that stood for the secret must not overwrite it.
  void unread_secret_is_never_overwritten() {
    struct Case {
      const char* name;
      std::function<void(SecretService&)> at_start, before_exit;
    } cases[] = {
        {"locked", [](SecretService& s) { s.lock(); }, [](SecretService& s) { s.unlock(); }},
        {"no answer", [](SecretService& s) { s.start_silent(); },
         [](SecretService& s) { s.start_keyring(); }},
        {"missing", [](SecretService& s) { s.stop(); },
         [](SecretService& s) { s.start_keyring(); }},
    };
    for (const Case& c : cases) {
      fresh();
      secrets_.start_keyring();
      QVERIFY(keyring_put("RealSecret0123456789"));
      put("config.ini", "[ENV]\r\nID=user\r\nAT=token-0123456789\r\n");
      c.at_start(secrets_);
      Run run(folder_, service_, true);
      QVERIFY2(!run.stored(), c.name);
      QVERIFY2(run.loaded().empty(), c.name);
      c.before_exit(secrets_);
      QVERIFY2(run.exit().empty(), c.name);
      QCOMPARE(keyring().value("value", ""), std::string("RealSecret0123456789"));
      QVERIFY2(!fs::exists(folder_ / "ATSinit"), c.name);
      QCOMPARE(config().get_string("ENV", "ID"), std::string("user"));
    }
  }

  // No Secret Service: the plain secret of an earlier version goes encrypted into ATSinit (the
  // user is told once), serves the next start, and moves into the store once one answers.
  void without_a_store_the_secret_waits_encrypted_in_the_folder() {
    put("config.ini", "[ENV]\r\nID=user\r\nATS=PlainSecretFromEarlier01\r\n[OTHER]\r\nk=1\r\n");
    {
      Run first(folder_, service_, true);
      QCOMPARE(first.loaded(), std::string("PlainSecretFromEarlier01"));
      QVERIFY(!first.stored());
      QCOMPARE(joined(first.exit()), told_once());
    }
    QVERIFY(!config().get("ENV", "ATS"));
    QCOMPARE(config().get_string("OTHER", "k"), std::string("1"));
    QVERIFY(slurp(folder_ / "ATSinit").find("PlainSecret") == std::string::npos);
    QCOMPARE(secret_file(), std::string("PlainSecretFromEarlier01"));
    {
      Run second(folder_, service_, true);
      QCOMPARE(second.loaded(), std::string("PlainSecretFromEarlier01"));
      QCOMPARE(joined(second.exit()), QString());  // told once
    }
    {
      // A value obtained meanwhile replaces the one in the file.
      Run third(folder_, service_, true, std::string("NewSecretFromATokenFlow1"));
      QVERIFY(third.exit().empty());
      QCOMPARE(secret_file(), std::string("NewSecretFromATokenFlow1"));
    }
    // A store answers again, holding an older value: the file's is newer and takes its place.
    secrets_.start_keyring();
    QVERIFY(keyring_put("OlderStoredSecret0001"));
    {
      Run fourth(folder_, service_, true);
      QCOMPARE(fourth.stored(), std::optional<std::string>("NewSecretFromATokenFlow1"));
      QVERIFY(!fs::exists(folder_ / "ATSinit"));
      QVERIFY(fourth.exit().empty());
    }
    QCOMPARE(keyring().value("value", ""), std::string("NewSecretFromATokenFlow1"));
    QVERIFY(!fs::exists(folder_ / "ATSinit"));
  }

  // Where neither the store nor ATSinit can take the secret, the plain value stays where it
  // was, and the user is told that the secret was not saved.
  void plain_secret_stays_until_it_is_kept_elsewhere() {
    struct Case {
      const char* name;
      bool cipher;
      bool folder_in_the_way;
    } cases[] = {
        {"no cipher settings", false, false},
        {"a folder named ATSinit", true, true},
    };
    for (const Case& c : cases) {
      fresh();
      put("config.ini", "[ENV]\r\nATS=PlainSecretFromEarlier02\r\n");
      if (c.folder_in_the_way) fs::create_directory(folder_ / "ATSinit");
      Run run(folder_, service_, c.cipher);
      QCOMPARE(run.loaded(), std::string("PlainSecretFromEarlier02"));
      const std::vector<std::string> messages = run.exit();
      QVERIFY2(!messages.empty(), c.name);
      QCOMPARE(messages.back(), gui::not_saved_message(ripplecast::token_secret_place()));
      QCOMPARE(config().get_string("ENV", "ATS"), std::string("PlainSecretFromEarlier02"));
      QCOMPARE(fs::is_directory(folder_ / "ATSinit"), c.folder_in_the_way);
    }
  }

  // A secret that changed during the run is saved where it can be, also when the store could
  // not be read at start.
  void changed_secret_is_saved_where_it_can_be() {
    struct Case {
      const char* name;
      std::function<void(SecretService&)> at_start, before_exit;
      bool in_store;
    } cases[] = {
        {"locked at start, open at exit", [](SecretService& s) { s.lock(); },
         [](SecretService& s) { s.unlock(); }, true},
        {"locked throughout", [](SecretService& s) { s.lock(); }, [](SecretService&) {}, false},
        {"no answer throughout", [](SecretService& s) { s.start_silent(); }, [](SecretService&) {},
         false},
    };
    for (const Case& c : cases) {
      fresh();
      secrets_.start_keyring();
      QVERIFY(keyring_put("OldSecret000000000001"));
      c.at_start(secrets_);
      Run run(folder_, service_, true, std::string("NewSecret000000000001"));
      QVERIFY2(!run.stored(), c.name);
      c.before_exit(secrets_);
      const std::vector<std::string> messages = run.exit();
      if (c.in_store) {
        QVERIFY2(messages.empty(), c.name);
        QVERIFY2(!fs::exists(folder_ / "ATSinit"), c.name);
      } else {
        QCOMPARE(joined(messages), told_once());
        QCOMPARE(secret_file(), std::string("NewSecret000000000001"));
      }
      secrets_.start_keyring();
      QCOMPARE(keyring().value("value", ""),
               std::string(c.in_store ? "NewSecret000000000001" : "OldSecret000000000001"));
    }
  }

  // The password (APinit of earlier versions) moves into the store at the first start where one
  // answers, and back into APinit (told once) while none does; each way it is written only when
  // it must move or changed.
  void password_moves_between_the_folder_and_the_store() {
    const gui::SecretPlace password = ripplecast::password_place();
    put("APinit", common::Encode("EarlierPassword1", kKey, kIv));
    {
      // No store: APinit serves, and stays as it is.
      const std::string before = slurp(folder_ / "APinit");
      Run run(folder_, service_, true);
      QCOMPARE(run.loaded_password(), std::string("EarlierPassword1"));
      QVERIFY(!run.stored_password());
      QVERIFY(run.exit().empty());
      QCOMPARE(slurp(folder_ / "APinit"), before);
    }
    secrets_.start_keyring();
    {
      // The first start with a store: the password moves, APinit goes.
      Run run(folder_, service_, true);
      QCOMPARE(run.stored_password(), std::optional<std::string>("EarlierPassword1"));
      QVERIFY(!fs::exists(folder_ / "APinit"));
      QVERIFY(run.exit().empty());
    }
    QCOMPARE(kept("AP"), std::string("EarlierPassword1"));
    QCOMPARE(kept("ATS"), std::string("<none>"));
    {
      Run run(folder_, service_, true, {}, std::string("ChangedInTheStore2"));
      QCOMPARE(run.loaded_password(), std::string());  // the store's, once it answered
      QCOMPARE(run.stored_password(), std::optional<std::string>("EarlierPassword1"));
      QVERIFY(run.exit().empty());
    }
    QCOMPARE(kept("AP"), std::string("ChangedInTheStore2"));
    secrets_.stop();
    {
      // The store is gone: an untouched password is not written anywhere.
      Run run(folder_, service_, true);
      QVERIFY(!run.stored_password());
      QVERIFY(run.exit().empty());
      QVERIFY(!fs::exists(folder_ / "APinit"));
    }
    {
      // A password typed meanwhile goes into APinit, and the user is told once.
      Run run(folder_, service_, true, {}, std::string("TypedWithoutStore3"));
      QCOMPARE(joined(run.exit()), told_once(password));
    }
    QCOMPARE(password_file(), std::string("TypedWithoutStore3"));
    {
      Run run(folder_, service_, true, {}, std::string("TypedWithoutStore4"));
      QVERIFY(run.exit().empty());  // told once
    }
    QCOMPARE(password_file(), std::string("TypedWithoutStore4"));
    secrets_.start_keyring();
    {
      // The file is newer than what the store holds: it replaces it.
      Run run(folder_, service_, true);
      QCOMPARE(run.stored_password(), std::optional<std::string>("TypedWithoutStore4"));
      QVERIFY(run.exit().empty());
    }
    QCOMPARE(kept("AP"), std::string("TypedWithoutStore4"));
    QVERIFY(!fs::exists(folder_ / "APinit"));
  }

  // Both secrets go into their files at one exit: one notice names both.
  void both_secrets_in_their_files_are_told_in_one_notice() {
    Run run(folder_, service_, true, std::string("NewSecret000000000002"),
            std::string("NewPassword2"));
    const gui::SecretPlace secret = ripplecast::token_secret_place();
    const gui::SecretPlace password = ripplecast::password_place();
    QCOMPARE(joined(run.exit()),
             QString::fromStdString(gui::in_file_message({&secret, &password})));
    QCOMPARE(secret_file(), std::string("NewSecret000000000002"));
    QCOMPARE(password_file(), std::string("NewPassword2"));
  }

  // A Secret Service that never answers (or answers after the store's 20 s wait): the window
  // keeps answering while it is asked, and a close during the wait ends the program at once,
  // writing nothing it could not read; a secret typed meanwhile goes into ATSinit.
  void a_silent_store_neither_freezes_the_window_nor_holds_its_close() {
    struct Case {
      const char* name;
      std::optional<std::string> typed;
    } cases[] = {{"untouched", {}}, {"a secret typed meanwhile", "TypedDuringTheWait5"}};
    for (const Case& c : cases) {
      fresh();
      window_folder();
      secrets_.start_silent();
      Window window(folder_, service_);
      // A second of the event loop: a window waiting on the store would have seen none of it.
      QVERIFY2(window.ticks() >= 5, qPrintable(QString::number(window.ticks())));
      const json closed = window.close(c.typed);
      QVERIFY2(closed.value("ended", false), c.name);
      // Far below the store's 20 s wait.
      QVERIFY2(closed.value("close_ms", 99999) < 5000,
               qPrintable(QString::fromStdString(closed.dump())));
      QVERIFY(!fs::exists(folder_ / "APinit"));
      if (c.typed) {
        QCOMPARE(secret_file(), *c.typed);
        QCOMPARE(QString::fromStdString(closed.value("messages", "")), told_once());
      } else {
        QVERIFY(!fs::exists(folder_ / "ATSinit"));
        QCOMPARE(closed.value("messages", "?"), std::string());
      }
    }
  }
};

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--window") return child_window(argc, argv);
  QCoreApplication app(argc, argv);
  if (argc >= 5 && std::string(argv[1]) == "--run") return child_run(argv, argc);
  if (argc >= 3 && (std::string(argv[1]) == "--get" || std::string(argv[1]) == "--put"))
    return child_store(argv, argc);
  AccountSettingsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_account_settings.moc"
