// The protected secret store against the real Secret Service (GNOME Keyring). Run through
// keyring-session.sh; an unreachable store fails the test. QtKeychain's own jobs stand for
// earlier versions of the programs, which kept the secrets through it.
#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTest>
#include <functional>
#include <stdexcept>
#include <string>

#include "gui/secret_store.h"
#include "gui/secret_transfer.h"

namespace {

// The process's desktop variables for the life of the object.
class Desktop {
 public:
  explicit Desktop(bool kde) {
    for (const char* name : kNames) {
      saved_.push_back(qgetenv(name));
      had_.push_back(qEnvironmentVariableIsSet(name));
      qunsetenv(name);
    }
    if (kde) {
      qputenv("XDG_CURRENT_DESKTOP", "KDE");
      qputenv("KDE_SESSION_VERSION", "5");
    }
  }
  ~Desktop() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (had_[i])
        qputenv(kNames[i], saved_[i]);
      else
        qunsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION",
                                           "DESKTOP_SESSION", "KDE_FULL_SESSION"};
  QList<QByteArray> saved_;
  QList<bool> had_;
};

// QtKeychain's job, run to its end.
template <class Job>
Job& finish(Job& job) {
  job.setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  return job;
}

void qtkeychain_write(const QString& service, const QString& key,
                      const std::function<void(QKeychain::WritePasswordJob&)>& set) {
  QKeychain::WritePasswordJob job(service);
  job.setKey(key);
  set(job);
  QCOMPARE(finish(job).error(), QKeychain::NoError);
}

QString qtkeychain_read(const QString& service, const QString& key) {
  QKeychain::ReadPasswordJob job(service);
  job.setKey(key);
  return finish(job).error() == QKeychain::NoError ? job.textData() : QStringLiteral("<none>");
}

// The label and attributes of the entry's items, as the Secret Service lists them (a second
// item would shadow the first).
QStringList items_of(const QString& service, const QString& key) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  const QString bus = QStringLiteral("org.freedesktop.secrets");
  QDBusMessage search = QDBusMessage::createMethodCall(
      bus, QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  search << QVariant::fromValue(
      QMap<QString, QString>{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
  if (reply.type() != QDBusMessage::ReplyMessage) return {reply.errorMessage()};
  QStringList out;
  for (const QDBusObjectPath& item : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0))) {
    QString text;
    for (const char* property : {"Label", "Attributes"}) {
      QDBusMessage get = QDBusMessage::createMethodCall(
          bus, item.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
          QStringLiteral("Get"));
      get << QStringLiteral("org.freedesktop.Secret.Item") << QString::fromLatin1(property);
      const QVariant v = QDBusConnection::sessionBus()
                             .call(get)
                             .arguments()
                             .value(0)
                             .value<QDBusVariant>()
                             .variant();
      if (v.typeId() == QMetaType::QString) {
        text += v.toString();
      } else {
        const auto attributes = qdbus_cast<QMap<QString, QString>>(v);
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
          text += QStringLiteral(" %1=%2").arg(it.key(), it.value());
      }
    }
    out << text;
  }
  return out;
}

void remove_entry(const QString& service, const QString& key) {
  QKeychain::DeletePasswordJob job(service);
  job.setKey(key);
  finish(job);
}

}  // namespace

class SecretStoreTest : public QObject {
  Q_OBJECT
  const QString service_ = QStringLiteral("RHTest%1").arg(QCoreApplication::applicationPid());

 private Q_SLOTS:
  void store_is_reachable() {
    gui::KeychainStore store(service_);
    try {
      (void)store.read(QStringLiteral("probe"));
    } catch (const std::exception& e) {
      QFAIL(
          qPrintable(QStringLiteral("Secret Service unreachable: ") + QString::fromUtf8(e.what())));
    }
  }

  void write_then_read_and_missing_entries() {
    gui::KeychainStore store(service_);
    const QString secret = QString::fromUtf8("パスワード p@ss\tword");
    struct Case {
      const char* name;
      QString value;
    };
    const Case cases[] = {{"ascii", "s3cret"}, {"japanese", secret}, {"replaced", "second"}};
    for (const Case& c : cases) {
      QVERIFY2(store.write("password", c.value), c.name);
      QCOMPARE(store.read("password"), std::optional<QString>(c.value));
    }
    QCOMPARE(store.read("never-written"), std::optional<QString>());
    // Another program's entries are its own.
    gui::KeychainStore other(service_ + "-other");
    QCOMPARE(other.read("password"), std::optional<QString>());
    remove_entry(service_, "password");
    QCOMPARE(store.read("password"), std::optional<QString>());
  }

  // What earlier versions stored through QtKeychain is read, what is stored now replaces it (one
  // item, which QtKeychain reads too), in a KDE session (through QtKeychain) and elsewhere.
  void entries_are_those_qtkeychain_keeps() {
    for (const bool kde : {false, true}) {
      const Desktop desktop(kde);
      const char* where = kde ? "KDE" : "other desktop";
      const QString service = service_ + (kde ? "-kde" : "-other");
      gui::KeychainStore store(service);
      qtkeychain_write(service, "ATS",
                       [](auto& job) { job.setTextData(QString::fromUtf8("前の値 v1")); });
      QCOMPARE(store.read("ATS"), std::optional<QString>(QString::fromUtf8("前の値 v1")));
      const QStringList earlier = items_of(service, "ATS");
      QCOMPARE(earlier.size(), 1);
      QVERIFY2(store.write("ATS", QString::fromUtf8("新しい値 v2")), where);
      QCOMPARE(items_of(service, "ATS"), earlier);
      // A new entry looks like one of QtKeychain's too.
      QVERIFY(store.write("new", "x"));
      QCOMPARE(
          items_of(service, "new"),
          QStringList{
              QString(earlier[0]).replace(QStringLiteral("user=ATS"), QStringLiteral("user=new"))});
      QCOMPARE(qtkeychain_read(service, "ATS"), QString::fromUtf8("新しい値 v2"));
      QCOMPARE(store.read("ATS"), std::optional<QString>(QString::fromUtf8("新しい値 v2")));
      // A value QtKeychain was given as bytes is kept in base64.
      qtkeychain_write(service, "bytes",
                       [](auto& job) { job.setBinaryData(QString::fromUtf8("値").toUtf8()); });
      QCOMPARE(store.read("bytes"), std::optional<QString>(QString::fromUtf8("値")));
      remove_entry(service, "ATS");
      remove_entry(service, "bytes");
      remove_entry(service, "new");
      QCOMPARE(store.read("ATS"), std::optional<QString>());
    }
  }

  // The transfer's two sides agree on a key; a secret that does not decrypt, or a public value
  // outside the group, is refused.
  void transfer_refuses_what_does_not_decrypt() {
    std::string why;
    auto a = gui::SecretTransfer::start(why);
    auto b = gui::SecretTransfer::start(why);
    QVERIFY2(a && b, why.c_str());
    QVERIFY(a->agree(b->public_key()));
    QVERIFY(b->agree(a->public_key()));
    for (const int length : {0, 1, 15, 16, 17, 100}) {
      const QByteArray plain(length, 'x');
      const auto [iv, value] = a->encrypt(plain);
      QCOMPARE(value.size() % 16, 0);
      QCOMPARE(b->decrypt(iv, value), std::optional<QByteArray>(plain));
    }
    const auto [iv, value] = a->encrypt("secret");
    QByteArray bad_pad = iv;
    bad_pad[15] = static_cast<char>(bad_pad[15] ^ 0x20);  // the padding byte becomes 0x2a
    struct Case {
      const char* name;
      QByteArray iv, value;
    } cases[] = {{"short IV", iv.left(8), value},
                 {"no whole block", iv, value.left(value.size() - 1)},
                 {"empty", iv, QByteArray()},
                 {"bad padding", bad_pad, value}};
    for (const Case& c : cases) QVERIFY2(!b->decrypt(c.iv, c.value), c.name);
    const QByteArray prime = QByteArray::fromHex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E"
        "3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF"
        "5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF");
    QByteArray prime_less_one = prime;
    prime_less_one[prime.size() - 1] = static_cast<char>(0xFE);
    for (const QByteArray& peer : {QByteArray(), QByteArray(1, '\0'), QByteArray(1, '\1'),
                                   prime_less_one, prime, QByteArray(200, '\x7f')})
      QVERIFY2(!a->agree(peer), peer.toHex().left(16).constData());
  }

  void cleanupTestCase() { remove_entry(service_, "password"); }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "test_secret_store.moc"
