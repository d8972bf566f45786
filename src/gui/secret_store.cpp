#include "gui/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <utility>

namespace gui {

namespace {

// QtKeychain jobs report through a signal; the store's callers expect an answer, so the job is
// awaited in a local event loop, for at most wait_ms. A job still running then is left to end
// on its own (it deletes itself); its answer no longer counts. True when it finished in time.
template <class Job>
bool run_job(std::unique_ptr<Job>& job, int wait_ms) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  bool done = false;
  QEventLoop loop;
  QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  job->start();
  if (!done) {
    limit.start(wait_ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!done) job.release()->setAutoDelete(true);
  return done;
}

// A locked collection hides its items, so "no such entry" from a store with one is no answer.
// Only the Secret Service is asked; another backend (or none) counts as unlocked.
bool secret_service_locked() {
  const QString service = QStringLiteral("org.freedesktop.secrets");
  QDBusInterface root(service, QStringLiteral("/org/freedesktop/secrets"),
                      QStringLiteral("org.freedesktop.Secret.Service"),
                      QDBusConnection::sessionBus());
  if (!root.isValid()) return false;
  root.setTimeout(5000);
  const auto collections = root.property("Collections").value<QList<QDBusObjectPath>>();
  for (const QDBusObjectPath& path : collections) {
    QDBusInterface collection(service, path.path(),
                              QStringLiteral("org.freedesktop.Secret.Collection"),
                              QDBusConnection::sessionBus());
    collection.setTimeout(5000);
    if (collection.property("Locked").toBool()) return true;
  }
  return false;
}

}  // namespace

KeychainStore::KeychainStore(QString service, int wait_ms)
    : service_(std::move(service)), wait_ms_(wait_ms) {}

std::optional<QString> KeychainStore::read(const QString& name) {
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
  job->setKey(name);
  if (!run_job(job, wait_ms_)) throw std::runtime_error("secret store: no answer in time");
  switch (job->error()) {
    case QKeychain::NoError:
      return job->textData();
    case QKeychain::EntryNotFound:
      if (secret_service_locked()) throw std::runtime_error("secret store: locked");
      return std::nullopt;
    default:
      throw std::runtime_error("secret store: " + job->errorString().toStdString());
  }
}

bool KeychainStore::write(const QString& name, const QString& value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
  job->setKey(name);
  job->setTextData(value);
  return run_job(job, wait_ms_) && job->error() == QKeychain::NoError;
}

}  // namespace gui
