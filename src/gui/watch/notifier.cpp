/*
 * Shows desktop notifications through the session bus's notification service, with a tray balloon
 * as the fallback. notify() picks the route: a service whose capabilities are known gets the
 * message at once, otherwise it waits in waiting_ until the GetCapabilities reply sends the queue
 * on or turns it into balloons. Replies arrive through the event loop, so a Pending result is
 * settled later through the answered callback. The ids kept in shown_ tie a later click to a
 * notification sent from here, and such a click ends in activated(), as does one on the balloon.
 */
#include "gui/watch/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <utility>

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
  if (listening_) return;
  // Set before the bus is checked, so a later call does not try again even when there was no
  // connection.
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

// Yes and No are final and leave answered uncalled. After Pending it is called with the outcome,
// unless this object goes first: the watchers are its children and die with it.
Notifier::Shown Notifier::notify(const QString& summary, const QString& body,
                                 std::function<void(bool)> answered) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
  // The bus itself answers these at once; only the service is never waited for.
  const QString owner = names ? names->serviceOwner(kService).value() : QString();
  // A service the bus starts on demand is asked too: the call starts it.
  const bool there =
      !owner.isEmpty() || (names && names->activatableServiceNames().value().contains(kService));
  // The owner is the connection's unique name, not the service name, so a restarted service is
  // tried again: after ":1.20" failed, ":1.35" does not match failed_owner_.
  if (!there || (!owner.isEmpty() && owner == failed_owner_))
    return balloon(summary, body) ? Shown::Yes : Shown::No;
  Waiting w{summary, body, std::move(answered)};
  if (!owner.isEmpty() && owner == caps_owner_) {
    send(owner, std::move(w));
    return Shown::Pending;
  }
  waiting_.push_back(std::move(w));
  // One question serves a burst: three calls before the reply make one GetCapabilities and then
  // three Notify calls.
  if (!asking_) ask_capabilities(owner);
  return Shown::Pending;
}

void Notifier::ask_capabilities(const QString& owner) {
  asking_ = true;
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call, timings_.call_timeout_ms), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, owner](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            asking_ = false;
            const QDBusMessage reply = w->reply();
            // The queue is emptied before any callback runs, because answered may call notify()
            // again and add to waiting_. With asking_ already cleared, that call can start a new
            // question.
            std::vector<Waiting> waiting = std::exchange(waiting_, {});
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
              // Taken from the reply rather than from owner, which is empty when the call itself
              // started the service.
              caps_owner_ = reply.service();
              caps_ = reply.arguments().front().toStringList();
              for (Waiting& n : waiting) send(caps_owner_, std::move(n));
              return;
            }
            passed_over(owner);
            for (Waiting& n : waiting) {
              const bool shown = balloon(n.summary, n.body);
              if (n.answered) n.answered(shown);
            }
          });
}

void Notifier::send(const QString& owner, Waiting w) {
  // Servers that read markup would take "<" and "&" of a feed title for markup.
  const QString text =
      caps_.contains(QStringLiteral("body-markup")) ? w.body.toHtmlEscaped() : w.body;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Order and integer types must match the Notify signature: uint 0 replaces no earlier
  // notification, the actions are a key and its label, and int -1 leaves the timeout to the
  // server.
  call << gui::application_title() << uint(0) << QString() << w.summary << text
       << QStringList{kDefaultAction, QString::fromUtf8("表示")} << QVariantMap{} << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call, timings_.call_timeout_ms), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, owner, w = std::move(w)](QDBusPendingCallWatcher* watched) {
            watched->deleteLater();
            const QDBusMessage reply = watched->reply();
            bool shown = true;
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
              shown_.insert(reply.arguments().front().toUInt(), reply.service());
            } else {
              // An error or a timeout marks this owner, so the next notify() goes straight to the
              // balloon while the same owner holds the name.
              passed_over(owner);
              shown = balloon(w.summary, w.body);
            }
            if (w.answered) w.answered(shown);
          });
}

bool Notifier::balloon(const QString& summary, const QString& body) {
  if (!tray_ || !tray_->isVisible()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kTrayWatcher))
    return false;
  // Good for one click: on_balloon_clicked() clears it, so two balloons shown before a click still
  // give one activated().
  balloon_shown_ = true;
  tray_->showMessage(summary, body, QSystemTrayIcon::Information);
  return true;
}

void Notifier::passed_over(const QString& owner) {
  // With no owner known there is nothing to mark, and the next notify() asks the service again.
  if (owner.isEmpty()) return;
  failed_owner_ = owner;
  if (caps_owner_ == owner) caps_owner_.clear();
}

void Notifier::on_action_invoked(uint id, const QString& action, const QDBusMessage& message) {
  const auto it = shown_.constFind(id);
  // Ids are unique only within one service process, so id 7 from a restarted service must not pass
  // for the id 7 its predecessor gave out.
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
  balloon_shown_ = false;
  Q_EMIT activated();
}

}  // namespace gui
