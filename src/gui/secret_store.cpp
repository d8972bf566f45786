#include "gui/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <stdexcept>
#include <utility>

namespace gui {

namespace {

// QtKeychain jobs report through a signal; the store's callers expect an answer, so the job is
// awaited in a local event loop.
void run_job(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  bool done = false;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  job.start();
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

KeychainStore::KeychainStore(QString service) : service_(std::move(service)) {}

std::optional<QString> KeychainStore::read(const QString& name) {
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(name);
  run_job(job);
  switch (job.error()) {
    case QKeychain::NoError:
      return job.textData();
    case QKeychain::EntryNotFound:
      return std::nullopt;
    default:
      throw std::runtime_error("secret store: " + job.errorString().toStdString());
  }
}

bool KeychainStore::write(const QString& name, const QString& value) {
  QKeychain::WritePasswordJob job(service_);
  job.setKey(name);
  job.setTextData(value);
  run_job(job);
  return job.error() == QKeychain::NoError;
}

}  // namespace gui
