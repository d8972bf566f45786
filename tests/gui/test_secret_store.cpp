// The protected secret store against the real Secret Service (GNOME Keyring). Run through
// keyring-session.sh; an unreachable store fails the test.
#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <stdexcept>

#include "gui/secret_store.h"

namespace {

// Blocks until the asynchronous delete job ends: a local event loop spins until the finished
// signal quits it. The job's error is not looked at, so deleting an absent entry does not fail a
// test.
void remove_entry(const QString& service, const QString& key) {
  QKeychain::DeletePasswordJob job(service);
  // The job lives on the stack, so it must not also delete itself when it finishes.
  job.setAutoDelete(false);
  job.setKey(key);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

}  // namespace

class SecretStoreTest : public QObject {
  Q_OBJECT
  const QString service_ = QStringLiteral("RHTest%1").arg(QCoreApplication::applicationPid());

 private Q_SLOTS:
  void store_is_reachable() {
    gui::KeychainStore store(service_);
    // A missing entry reads as an empty optional, so only an exception counts as unreachable here.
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
    // The cases share one key, so the later writes must replace the earlier value.
    const Case cases[] = {{"ascii", "s3cret"}, {"japanese", secret}, {"replaced", "second"}};
    for (const Case& c : cases) {
      QVERIFY2(store.write("password", c.value), c.name);
      QCOMPARE(store.read("password"), std::optional<QString>(c.value));
    }
    QCOMPARE(store.read("never-written"), std::optional<QString>());
    // Another program's entries are its own.
    gui::KeychainStore other(service_ + "-other");
    QCOMPARE(other.read("password"), std::optional<QString>());
    // Deletes behind the store's back; the next read must notice, not return a remembered
    // "second".
    remove_entry(service_, "password");
    QCOMPARE(store.read("password"), std::optional<QString>());
  }

  // Also covers a failed check, which leaves the test function before its own removal.
  void cleanupTestCase() { remove_entry(service_, "password"); }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "test_secret_store.moc"
