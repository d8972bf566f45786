// The protected secret store against the real Secret Service (GNOME Keyring). Run through
// keyring-session.sh; an unreachable store fails the test. Items as earlier versions stored them
// (label, attributes and schema of QtKeychain's Secret Service backend, which the last one wrote
// with a client of its own) are put there with libsecret's secret-tool.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTest>
#include <optional>

#include "gui/secret_store.h"

namespace {

using Kind = gui::SecretAnswer::Kind;

// An item as earlier versions stored one: label = the program, attributes user (the entry),
// server (the program), type and the schema's name.
bool store_as_earlier_versions(const QString& service, const QString& key, const QString& type,
                               const QByteArray& value) {
  QProcess p;
  p.start(QStringLiteral("secret-tool"),
          {QStringLiteral("store"), QStringLiteral("--label=") + service, QStringLiteral("user"),
           key, QStringLiteral("server"), service, QStringLiteral("type"), type,
           QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")});
  p.write(value);
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

std::optional<QString> value_of(const gui::SecretAnswer& a) {
  if (a.kind == Kind::Value) return a.value;
  return std::nullopt;
}

}  // namespace

class SecretStoreTest : public QObject {
  Q_OBJECT
  const QString service_ = QStringLiteral("RHTest%1").arg(QCoreApplication::applicationPid());

 private Q_SLOTS:
  void store_is_reachable() {
    gui::KeychainStore store(service_);
    const gui::SecretAnswer a = gui::read_now(store, QStringLiteral("probe"));
    QVERIFY2(a.answered(), qPrintable(QStringLiteral("Secret Service unreachable: ") + a.reason));
  }

  void write_then_read_and_missing_entries() {
    gui::KeychainStore store(service_);
    struct Case {
      const char* name;
      QString value;
    };
    const Case cases[] = {{"ascii", "s3cret"},
                          {"japanese", QString::fromUtf8("パスワード p@ss\tword")},
                          {"longer than a line edit holds", QString(40000, QLatin1Char('s'))},
                          {"replaced", "second"}};
    for (const Case& c : cases) {
      QVERIFY2(gui::write_now(store, "password", c.value), c.name);
      QCOMPARE(value_of(gui::read_now(store, "password")), std::optional<QString>(c.value));
    }
    QCOMPARE(gui::read_now(store, "never-written").kind, Kind::NoEntry);
    // Another program's entries are its own.
    gui::KeychainStore other(service_ + "-other");
    QCOMPARE(gui::read_now(other, "password").kind, Kind::NoEntry);
    QVERIFY(gui::remove_now(store, "password"));
    QCOMPARE(gui::read_now(store, "password").kind, Kind::NoEntry);
    QVERIFY(gui::remove_now(store, "password"));  // nothing left to remove is no failure
  }

  // What earlier versions stored is read, and what is stored now replaces it as one item of the
  // same kind, which they would read in turn.
  void items_of_earlier_versions_are_found() {
    gui::KeychainStore store(service_);
    QVERIFY(store_as_earlier_versions(service_, "ATS", "plaintext", "前の値 v1"));
    QCOMPARE(value_of(gui::read_now(store, "ATS")),
             std::optional<QString>(QString::fromUtf8("前の値 v1")));
    const QStringList earlier = items_of(service_, "ATS");
    QCOMPARE(earlier.size(), 1);
    QVERIFY(earlier[0].startsWith(service_ + " "));
    QVERIFY(gui::write_now(store, "ATS", QString::fromUtf8("新しい値 v2")));
    QCOMPARE(items_of(service_, "ATS"), earlier);
    QCOMPARE(value_of(gui::read_now(store, "ATS")),
             std::optional<QString>(QString::fromUtf8("新しい値 v2")));
    // A new entry looks like one of theirs too.
    QVERIFY(gui::write_now(store, "new", "x"));
    QCOMPARE(
        items_of(service_, "new"),
        QStringList{
            QString(earlier[0]).replace(QStringLiteral("user=ATS"), QStringLiteral("user=new"))});
    // A value they were given as bytes is kept in base64.
    QVERIFY(store_as_earlier_versions(service_, "bytes", "base64",
                                      QString::fromUtf8("値").toUtf8().toBase64()));
    QCOMPARE(value_of(gui::read_now(store, "bytes")),
             std::optional<QString>(QString::fromUtf8("値")));
    for (const char* key : {"ATS", "new", "bytes"}) QVERIFY(gui::remove_now(store, key));
    QCOMPARE(items_of(service_, "ATS"), QStringList());
  }

  // The calls answer from the event loop: the caller goes on at once, and an answer whose
  // context is gone reaches nobody.
  void answers_come_from_the_event_loop() {
    gui::KeychainStore store(service_);
    bool answered = false;
    QObject context;
    store.read(QStringLiteral("ATS"), &context, [&](const gui::SecretAnswer&) { answered = true; });
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
    bool late = false;
    {
      QObject gone;
      store.read(QStringLiteral("ATS"), &gone, [&](const gui::SecretAnswer&) { late = true; });
    }
    // The next call's answer comes after that one's would have.
    QCOMPARE(gui::read_now(store, "ATS").kind, Kind::NoEntry);
    QVERIFY(!late);
  }

  void cleanupTestCase() {
    gui::KeychainStore store(service_);
    gui::remove_now(store, "password");
  }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "test_secret_store.moc"
