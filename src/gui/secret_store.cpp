#include "gui/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

namespace gui {

namespace {

// Starts a QtKeychain job. finished(job) runs when the job ends in time, silent() when the wait
// passed first; only the first of the two counts, and neither once the context is gone. The job
// is never deleted while it runs (QtKeychain's backend still holds it): it deletes itself when it
// ends, and a late end then reaches nobody.
template <class Job, class Finished, class Silent>
void start(Job* job, int wait_ms, QObject* context, Finished finished, Silent silent) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  auto settled = std::make_shared<bool>(false);
  QObject::connect(job, &QKeychain::Job::finished, context, [=](QKeychain::Job*) {
    if (!std::exchange(*settled, true)) finished(*job);
  });
  // Owned by the job, so it goes with it.
  auto* limit = new QTimer(job);
  limit->setSingleShot(true);
  QObject::connect(limit, &QTimer::timeout, context, [=] {
    if (!std::exchange(*settled, true)) silent();
  });
  limit->start(wait_ms);
  job->start();
}

}  // namespace

KeychainStore::KeychainStore(QString service, int wait_ms)
    : service_(std::move(service)), wait_ms_(wait_ms) {}

void KeychainStore::read(const QString& name, QObject* context, ReadDone done) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(name);
  start(
      job, wait_ms_, context,
      [done](QKeychain::ReadPasswordJob& j) {
        SecretAnswer a;
        switch (j.error()) {
          case QKeychain::NoError:
            // QtKeychain also decodes the items it stored in base64 (binary values).
            a.kind = SecretAnswer::Kind::Value;
            a.value = j.textData();
            break;
          case QKeychain::EntryNotFound:
            a.kind = SecretAnswer::Kind::NoEntry;
            break;
          default:
            a.kind = SecretAnswer::Kind::Failed;
            a.reason = j.errorString();
        }
        done(a);
      },
      [done] { done(SecretAnswer{}); });
}

void KeychainStore::write(const QString& name, const QString& value, QObject* context,
                          WriteDone done) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(name);
  job->setTextData(value);
  start(
      job, wait_ms_, context,
      [done](QKeychain::WritePasswordJob& j) { done(j.error() == QKeychain::NoError); },
      [done] { done(false); });
}

void KeychainStore::remove(const QString& name, QObject* context, WriteDone done) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(name);
  start(
      job, wait_ms_, context,
      [done](QKeychain::DeletePasswordJob& j) {
        done(j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound);
      },
      [done] { done(false); });
}

SecretAnswer read_now(SecretStore& store, const QString& name) {
  QEventLoop loop;
  std::optional<SecretAnswer> answer;
  store.read(name, &loop, [&](const SecretAnswer& a) {
    answer = a;
    loop.quit();
  });
  if (!answer) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *answer;
}

namespace {

template <class Start>
bool await_write(Start start_call) {
  QEventLoop loop;
  std::optional<bool> taken;
  start_call(&loop, [&](bool t) {
    taken = t;
    loop.quit();
  });
  if (!taken) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *taken;
}

}  // namespace

bool write_now(SecretStore& store, const QString& name, const QString& value) {
  return await_write([&](QObject* context, SecretStore::WriteDone done) {
    store.write(name, value, context, std::move(done));
  });
}

bool remove_now(SecretStore& store, const QString& name) {
  return await_write([&](QObject* context, SecretStore::WriteDone done) {
    store.remove(name, context, std::move(done));
  });
}

}  // namespace gui
