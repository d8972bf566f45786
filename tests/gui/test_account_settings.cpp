// Ripplecast's account settings against real Secret Services on a private session bus (run
// through dbus-run-session with bare-session.conf, on which nothing starts by itself): none at
// all, GNOME Keyring unlocked or locked, and one that never answers. The token secret must
// never be lost: not overwritten when it could not be read, kept encrypted in ATSinit where no
// store takes it, moved into the store once one answers.
//
// Each run of the program's settings (load, the store's answer, save) is a process of its own,
// as the program is: the Secret Service library keeps its session for the life of a process.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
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
#include "gui/secret_store.h"
#include "ripplecast/account_settings.h"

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

// --run FOLDER SERVICE CIPHER(0|1) [CHANGE]: one run of the program's settings. Prints what was
// loaded and what the store answered, waits for a line on stdin (the window is open), saves
// the secret the window then holds (CHANGE, when given, stands for a token flow or typing)
// and prints the save's messages.
int child_run(char** argv, int argc) {
  gui::KeychainStore store(QString::fromUtf8(argv[3]), kWaitMs);
  const common::DeploySettings d = deploy(argv[4][0] == '1');  // held by reference
  ripplecast::AccountSettings settings(argv[2], d, store);
  std::vector<std::string> load_errors;
  ripplecast::Account a = settings.load(load_errors);
  const std::optional<common::Text> stored = settings.read_stored_secret();
  std::cout << json{{"loaded", a.token_secret},
                    {"stored", stored ? json(*stored) : json()},
                    {"load_errors", messages_json(load_errors)}}
                   .dump()
            << std::endl;
  std::string go;
  std::getline(std::cin, go);
  if (stored) a.token_secret = *stored;
  if (argc > 5) a.token_secret = argv[5];
  std::cout << json{{"messages", messages_json(settings.save(a))}}.dump() << std::endl;
  return 0;
}

// --get SERVICE / --put SERVICE VALUE: the keyring entry "ATS" directly.
int child_store(char** argv, int argc) {
  gui::KeychainStore store(QString::fromUtf8(argv[2]), kWaitMs);
  if (argc > 3) {
    std::cout << json{{"written", store.write(QStringLiteral("ATS"), QString::fromUtf8(argv[3]))}}
              << std::endl;
    return 0;
  }
  try {
    const std::optional<QString> v = store.read(QStringLiteral("ATS"));
    std::cout << json{{"value", v ? json(v->toStdString()) : json()}} << std::endl;
  } catch (const std::exception& e) {
    std::cout << json{{"error", e.what()}} << std::endl;
  }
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
      const std::optional<std::string>& change = {}) {
    QStringList args{QStringLiteral("--run"), QString::fromStdString(folder.string()), service,
                     cipher ? QStringLiteral("1") : QStringLiteral("0")};
    if (change) args << QString::fromStdString(*change);
    process_.start(QCoreApplication::applicationFilePath(), args);
    process_.waitForStarted();
    loaded_ = line();
  }
  // What load() gave and what the store answered.
  std::string loaded() const { return loaded_.value("loaded", ""); }
  std::optional<std::string> stored() const {
    if (!loaded_.contains("stored") || loaded_["stored"].is_null()) return std::nullopt;
    return loaded_["stored"].get<std::string>();
  }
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

// Messages as one text, so that a failed comparison shows them.
QString joined(const std::vector<std::string>& messages) {
  QStringList out;
  for (const auto& m : messages) out << QString::fromStdString(m);
  return out.join(QStringLiteral(" | "));
}
QString told_once() {
  return QString::fromStdString(ripplecast::secret_in_file_message());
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
  json keyring() { return store_call({QStringLiteral("--get"), service_}); }
  bool keyring_put(const std::string& value) {
    return store_call({QStringLiteral("--put"), service_, QString::fromStdString(value)})
        .value("written", false);
  }
  void put(const std::string& name, const std::string& bytes) {
    common::write_file_atomic(folder_ / name, bytes);
  }
  common::IniFile config() const { return common::IniFile::load(folder_ / "config.ini"); }
  std::string secret_file() const { return common::Decode(slurp(folder_ / "ATSinit"), kKey, kIv); }

 private Q_SLOTS:
  void init() { fresh(); }
  void cleanup() { secrets_.stop(); }

  // A store that does not answer is given up after its wait, for reading and for writing.
  void silent_store_is_given_up_after_its_wait() {
    secrets_.start_silent();
    gui::KeychainStore s(service_, kWaitMs);
    QElapsedTimer took;
    took.start();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.read(QStringLiteral("ATS")));
    QVERIFY(!s.write(QStringLiteral("ATS"), QStringLiteral("x")));
    // Two waits of 1.5 s; generous margin, far below the bus's own 2 × 25 s per call.
    QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
  }

  // A locked keyring hides its entries: that is no answer, not "no secret".
  void locked_store_is_not_an_empty_one() {
    secrets_.start_keyring();
    QVERIFY(keyring_put("Hidden0123456789"));
    secrets_.lock();
    QVERIFY(keyring().contains("error"));
    secrets_.unlock();
    QCOMPARE(keyring().value("value", ""), std::string("Hidden0123456789"));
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
      QCOMPARE(messages.back(), ripplecast::secret_not_saved_message());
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
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 5 && std::string(argv[1]) == "--run") return child_run(argv, argc);
  if (argc >= 3 && (std::string(argv[1]) == "--get" || std::string(argv[1]) == "--put"))
    return child_store(argv, argc);
  AccountSettingsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_account_settings.moc"
