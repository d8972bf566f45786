#include "gui/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QTimer>
#include <QVariant>
#include <QtGlobal>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "gui/secret_transfer.h"

namespace gui::secret_wire {

// A secret as the Secret Service carries it: (oayays).
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString content_type;
};

QDBusArgument& operator<<(QDBusArgument& a, const Secret& s) {
  a.beginStructure();
  a << s.session << s.parameters << s.value << s.content_type;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, Secret& s) {
  a.beginStructure();
  a >> s.session >> s.parameters >> s.value >> s.content_type;
  a.endStructure();
  return a;
}

}  // namespace gui::secret_wire

Q_DECLARE_METATYPE(gui::secret_wire::Secret)

namespace gui {

namespace {

using secret_wire::Secret;
using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNone = QStringLiteral("/");
const QString kTransfer = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");

// The items are those QtKeychain's Secret Service backend keeps, so that what an earlier
// version stored is found and what this one stores reads there too: schema, the entry's name
// as "user", the program's as "server", the value's kind as "type", the program's as label.
const QString kSchema = QStringLiteral("org.qt.keychain");

Attributes lookup_attributes(const QString& service, const QString& name) {
  return {{QStringLiteral("user"), name}, {QStringLiteral("server"), service}};
}

void register_types() {
  static const bool done = [] {
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<Paths>();
    return true;
  }();
  (void)done;
}

struct NoAnswer : std::runtime_error {
  NoAnswer() : std::runtime_error("secret store: no answer in time") {}
};

// One read or write: its calls share the caller's time limit and one transfer session, which
// is closed at the end.
class Conversation {
 public:
  explicit Conversation(int wait_ms) : bus_(QDBusConnection::sessionBus()), deadline_(wait_ms) {
    register_types();
    if (!bus_.isConnected()) throw std::runtime_error("secret store: no session bus");
  }
  ~Conversation() {
    if (session_.path().isEmpty()) return;
    QDBusMessage close = QDBusMessage::createMethodCall(kBusName, session_.path(),
                                                        kSessionInterface, QStringLiteral("Close"));
    bus_.call(close, QDBus::NoBlock);
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  QList<QVariant> call(const QString& path, const QString& interface, const QString& method,
                       const QList<QVariant>& arguments = {}) {
    return checked(send(path, interface, method, arguments));
  }

  QDBusMessage send(const QString& path, const QString& interface, const QString& method,
                    const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kBusName, path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, remaining_ms());
  }

  static QList<QVariant> checked(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments();
    const QDBusError error(reply);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
        error.type() == QDBusError::TimedOut)
      throw NoAnswer();
    throw std::runtime_error(
        ("secret store: " + (error.message().isEmpty() ? error.name() : error.message()))
            .toStdString());
  }

  QVariant property(const QString& path, const QString& interface, const QString& name) {
    const QList<QVariant> out = call(path, kProperties, QStringLiteral("Get"), {interface, name});
    return out.isEmpty() ? QVariant() : out.front().value<QDBusVariant>().variant();
  }

  // (unlocked, locked) items of the program's entry.
  std::pair<Paths, Paths> search(const Attributes& attributes) {
    const QList<QVariant> out = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                                     {QVariant::fromValue(attributes)});
    if (out.size() < 2) throw std::runtime_error("secret store: a search without its answer");
    return {qdbus_cast<Paths>(out[0]), qdbus_cast<Paths>(out[1])};
  }

  // Unlocks the objects, through the service's prompt where it wants one (the user may type a
  // password there). Whether it worked is for the caller to look up.
  void unlock(const Paths& objects) {
    const QList<QVariant> out = call(kServicePath, kServiceInterface, QStringLiteral("Unlock"),
                                     {QVariant::fromValue(objects)});
    if (out.size() >= 2) prompt(out[1].value<QDBusObjectPath>());
  }

  bool locked(const QString& path, const QString& interface) {
    return property(path, interface, QStringLiteral("Locked")).toBool();
  }

  // A locked collection may hide its items, so "no such entry" from a store with one is no
  // answer.
  bool any_collection_locked() {
    const QVariant v = property(kServicePath, kServiceInterface, QStringLiteral("Collections"));
    for (const QDBusObjectPath& path : qdbus_cast<Paths>(v))
      if (locked(path.path(), kCollectionInterface)) return true;
    return false;
  }

  // Runs a prompt and waits for its end (or the time limit).
  void prompt(const QDBusObjectPath& path) {
    if (path.path().isEmpty() || path.path() == kNone) return;
    QEventLoop loop;
    // Completed(bool dismissed, variant result) ends the wait; the outcome is looked up after.
    if (!bus_.connect(kBusName, path.path(), kPromptInterface, QStringLiteral("Completed"), &loop,
                      SLOT(quit())))
      throw std::runtime_error("secret store: cannot follow the prompt");
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    call(path.path(), kPromptInterface, QStringLiteral("Prompt"), {QString()});
    limit.start(remaining_ms());
    const bool completed = loop.exec(QEventLoop::ExcludeUserInputEvents) == 0;
    bus_.disconnect(kBusName, path.path(), kPromptInterface, QStringLiteral("Completed"), &loop,
                    SLOT(quit()));
    if (!completed) {
      QDBusMessage dismiss = QDBusMessage::createMethodCall(kBusName, path.path(), kPromptInterface,
                                                            QStringLiteral("Dismiss"));
      bus_.call(dismiss, QDBus::NoBlock);
      throw NoAnswer();
    }
  }

  // The encrypted transfer where the service has it; "plain" only for one that has not.
  void open_session() {
    std::string why;
    transfer_ = SecretTransfer::start(why);
    if (transfer_) {
      const QDBusMessage reply =
          send(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
               {kTransfer, QVariant::fromValue(QDBusVariant(QVariant(transfer_->public_key())))});
      if (QDBusError(reply).type() != QDBusError::NotSupported) {
        const QList<QVariant> out = checked(reply);
        if (out.size() < 2) throw std::runtime_error("secret store: no session");
        session_ = out[1].value<QDBusObjectPath>();
        if (!transfer_->agree(out[0].value<QDBusVariant>().variant().toByteArray()))
          throw std::runtime_error("secret store: the service's key is not usable");
        return;
      }
    }
    transfer_.reset();
    const QList<QVariant> out =
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QVariant(QString())))});
    if (out.size() < 2) throw std::runtime_error("secret store: no session");
    session_ = out[1].value<QDBusObjectPath>();
  }

  Secret seal(const QByteArray& plain) const {
    Secret s{session_, {}, plain, QStringLiteral("text/plain")};
    if (transfer_) std::tie(s.parameters, s.value) = transfer_->encrypt(plain);
    return s;
  }

  QByteArray unseal(const Secret& s) const {
    if (!transfer_) return s.value;
    std::optional<QByteArray> plain = transfer_->decrypt(s.parameters, s.value);
    if (!plain) throw std::runtime_error("secret store: a secret that does not decrypt");
    return *plain;
  }

  const QDBusObjectPath& session() const { return session_; }

 private:
  int remaining_ms() const {
    const auto left = deadline_.remainingTime();
    if (left == 0) throw NoAnswer();
    return static_cast<int>(left);
  }

  QDBusConnection bus_;
  QDeadlineTimer deadline_;
  QDBusObjectPath session_;
  std::unique_ptr<SecretTransfer> transfer_;
};

// The collection new entries go to: the default one, made (through the service's prompt)
// where there is none yet, and unlocked. Empty when it stays locked.
QString default_collection(Conversation& c) {
  auto alias = [&] {
    const QList<QVariant> out = c.call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"),
                                       {QStringLiteral("default")});
    return out.isEmpty() ? QString() : out.front().value<QDBusObjectPath>().path();
  };
  QString path = alias();
  if (path.isEmpty() || path == kNone) {
    const QVariantMap properties{
        {kCollectionInterface + QStringLiteral(".Label"), QStringLiteral("Default keyring")}};
    const QList<QVariant> out =
        c.call(kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
               {properties, QStringLiteral("default")});
    if (out.size() >= 2) c.prompt(out[1].value<QDBusObjectPath>());
    path = alias();
    if (path.isEmpty() || path == kNone) return {};
  }
  if (c.locked(path, kCollectionInterface)) {
    c.unlock({QDBusObjectPath(path)});
    if (c.locked(path, kCollectionInterface)) return {};
  }
  return path;
}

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

// QtKeychain keeps the secrets of a KDE session in KWallet (and picks its backend by the
// session's variables); there it stays in charge, so that those secrets are still found. Any
// sign of KDE counts: where QtKeychain would pick the Secret Service after all, it does so
// itself.
bool kde_session() {
  const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower();
  for (const QByteArray& d : desktops.split(':'))
    if (d == "kde" || d.contains("plasma")) return true;
  const QByteArray session = qgetenv("DESKTOP_SESSION").toLower();
  return session.startsWith("kde") || session.contains("plasma") ||
         !qgetenv("KDE_FULL_SESSION").isEmpty();
}

std::optional<QString> secret_service_read(const QString& service, const QString& name,
                                           int wait_ms) {
  Conversation c(wait_ms);
  const Attributes attributes = lookup_attributes(service, name);
  auto [unlocked, locked] = c.search(attributes);
  if (unlocked.isEmpty() && !locked.isEmpty()) {
    c.unlock(locked);
    std::tie(unlocked, locked) = c.search(attributes);
  }
  if (unlocked.isEmpty()) {
    if (!locked.isEmpty() || c.any_collection_locked())
      throw std::runtime_error("secret store: locked");
    return std::nullopt;
  }
  const QString item = unlocked.front().path();
  c.open_session();
  const QList<QVariant> out =
      c.call(item, kItemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(c.session())});
  if (out.isEmpty()) throw std::runtime_error("secret store: an item without its secret");
  QByteArray bytes = c.unseal(qdbus_cast<Secret>(out.front()));
  // Binary values are kept in base64 by the same schema.
  const Attributes kept =
      qdbus_cast<Attributes>(c.property(item, kItemInterface, QStringLiteral("Attributes")));
  if (kept.value(QStringLiteral("type")) == QStringLiteral("base64"))
    bytes = QByteArray::fromBase64(bytes);
  return QString::fromUtf8(bytes);
}

bool secret_service_write(const QString& service, const QString& name, const QString& value,
                          int wait_ms) {
  Conversation c(wait_ms);
  const QString collection = default_collection(c);
  if (collection.isEmpty()) return false;
  Attributes attributes = lookup_attributes(service, name);
  attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
  attributes.insert(QStringLiteral("xdg:schema"), kSchema);
  const QVariantMap properties{
      {kItemInterface + QStringLiteral(".Label"), service},
      {kItemInterface + QStringLiteral(".Attributes"), QVariant::fromValue(attributes)}};
  c.open_session();
  const QList<QVariant> out =
      c.call(collection, kCollectionInterface, QStringLiteral("CreateItem"),
             {properties, QVariant::fromValue(c.seal(value.toUtf8())), true});
  if (out.size() < 2) return false;
  const QString item = out[0].value<QDBusObjectPath>().path();
  if (!item.isEmpty() && item != kNone) return true;
  // The service wanted a prompt first: the item is there once it completed.
  c.prompt(out[1].value<QDBusObjectPath>());
  return !c.search(attributes).first.isEmpty();
}

}  // namespace

KeychainStore::KeychainStore(QString service, int wait_ms)
    : service_(std::move(service)), wait_ms_(wait_ms), through_qtkeychain_(kde_session()) {}

std::optional<QString> KeychainStore::read(const QString& name) {
  if (!through_qtkeychain_) return secret_service_read(service_, name, wait_ms_);
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
  job->setKey(name);
  if (!run_job(job, wait_ms_)) throw NoAnswer();
  switch (job->error()) {
    case QKeychain::NoError:
      return job->textData();
    case QKeychain::EntryNotFound: {
      // Only the Secret Service is asked; KWallet (or no store) counts as unlocked.
      bool locked = false;
      try {
        locked = Conversation(5000).any_collection_locked();
      } catch (const std::exception&) {
      }
      if (locked) throw std::runtime_error("secret store: locked");
      return std::nullopt;
    }
    default:
      throw std::runtime_error("secret store: " + job->errorString().toStdString());
  }
}

bool KeychainStore::write(const QString& name, const QString& value) {
  if (!through_qtkeychain_) {
    try {
      return secret_service_write(service_, name, value, wait_ms_);
    } catch (const std::exception&) {
      return false;
    }
  }
  auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
  job->setKey(name);
  job->setTextData(value);
  return run_job(job, wait_ms_) && job->error() == QKeychain::NoError;
}

}  // namespace gui
