/*
 * Shows a notification through a D-Bus call, falls back to the tray balloon when that fails, and
 * turns clicks on either into activated(). notify_service stores each accepted id with the unique
 * bus name that answered, and the signal slots look ids up there, so signals about other programs'
 * notifications are dropped. A balloon has no id, so one flag stands for it. Clicks on service
 * notifications are heard only once listen() has connected the slots.
 */
#include "gui/watch/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "gui/app_setup.h"

namespace gui {

namespace {

const QString kService = QString::fromLatin1(kNotificationService);
const QString kPath = QString::fromLatin1(kNotificationPath);
const QString kInterface = QString::fromLatin1(kNotificationService);
const QString kDefaultAction = QStringLiteral("default");
// Where a StatusNotifier host runs, Qt's tray sends its balloon to the notification service too.
const QString kTrayWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

}  // namespace

Notifier::Notifier(QObject* parent, NotifierTimings timings, bool listen_now)
    : QObject(parent), timings_(timings) {
  if (listen_now) listen();
}

void Notifier::listen() {
  // A second connection would deliver each signal twice. The flag is set before the bus is
  // checked, so a bus that is down at the first call is not tried again.
  if (listening_) return;
  listening_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // With a service name given, Qt delivers only signals whose sender owns that name now.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(on_action_invoked(uint, QString, QDBusMessage)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(on_closed(uint, uint, QDBusMessage)));
}

Notifier::~Notifier() = default;

void Notifier::set_tray(QSystemTrayIcon* tray) {
  if (tray_) disconnect(tray_, nullptr, this, nullptr);
  tray_ = tray;
  if (tray_) connect(tray_, &QSystemTrayIcon::messageClicked, this, &Notifier::on_balloon_clicked);
}

bool Notifier::notify(const QString& summary, const QString& body) {
  if (notify_service(summary, body)) return true;
  if (!tray_ || !tray_->isVisible()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With a tray watcher registered, the balloon would go to the service that has just failed, so
  // the caller is told false instead.
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kTrayWatcher))
    return false;
  balloon_shown_ = true;
  tray_->showMessage(summary, body, QSystemTrayIcon::Information);
  return true;
}

bool Notifier::notify_service(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const std::optional<QStringList> caps = capabilities();
  if (!caps) return false;
  // Servers that read markup would take "<" and "&" of a feed title for markup.
  const QString text = caps->contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Order and D-Bus types follow the Notify signature: uint(0) replaces no earlier notification,
  // and -1 leaves the lifetime to the server. Actions are key and label pairs; "default" is the
  // key sent when the notification itself is clicked.
  call << gui::application_title() << uint(0) << QString() << summary << text
       << QStringList{kDefaultAction, QString::fromUtf8("表示")} << QVariantMap{} << int(-1);
  const QDBusMessage reply = bus.call(call, QDBus::Block, timings_.call_timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  shown_.insert(reply.arguments().front().toUInt(), reply.service());
  return true;
}

std::optional<QStringList> Notifier::capabilities() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* names = bus.interface();
  const QString owner = names ? names->serviceOwner(kService).value() : QString();
  // The cached list holds while the same unique name owns the service; a restarted server gets a
  // new name and is asked again. With no owner yet, the call below still goes out.
  if (!owner.isEmpty() && owner == caps_owner_) return caps_;
  // Also starts a service the bus activates on demand.
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
  const QDBusMessage reply = bus.call(call, QDBus::Block, timings_.call_timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  caps_owner_ = reply.service();
  caps_ = reply.arguments().front().toStringList();
  return caps_;
}

void Notifier::on_action_invoked(uint id, const QString& action, const QDBusMessage& message) {
  const auto it = shown_.constFind(id);
  // Ids are unique only within one server, so the sender must match too: id 7 from a restarted
  // service is not the 7 its predecessor gave out.
  if (it == shown_.constEnd() || it.value() != message.service()) return;
  if (action == kDefaultAction) Q_EMIT activated();
}

void Notifier::on_closed(uint id, uint, const QDBusMessage& message) {
  const auto it = shown_.find(id);
  if (it != shown_.end() && it.value() == message.service()) shown_.erase(it);
}

void Notifier::on_balloon_clicked() {
  // Qt's StatusNotifier tray reports clicks on any notification; only our balloon counts.
  if (!balloon_shown_) return;
  // Cleared before the signal, so one balloon gives at most one activated().
  balloon_shown_ = false;
  Q_EMIT activated();
}

}  // namespace gui
