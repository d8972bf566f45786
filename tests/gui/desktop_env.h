#pragma once
// Tests against the desktop stand-in (desktop_stand_in.cpp) on the session bus of their own
// process group (desktop-session.sh): starting and stopping it, the calls it recorded, and
// what a desktop does to the program (clicks on notifications, tray menus).
// RH_STAND_IN_ROLES names what the stand-in plays ("notifications", "tray", "xembed").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace desktop {

inline const QString kRecorderService = QStringLiteral("org.rh.test.DesktopStandIn");
inline const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

inline bool registered(const QString& name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// A call to the stand-in that may call back into this process: the loop keeps running until
// the bus brings the answer (or its own time-out).
inline QDBusMessage call_recorder(const QString& method, const QVariantList& args = {}) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kRecorderService, QStringLiteral("/Recorder"),
                                     QStringLiteral("org.rh.test.Recorder"), method);
  call.setArguments(args);
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
  while (!pending.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pending.reply();
}

inline QStringList recorder_list(const QString& method, const QVariantList& args = {}) {
  const QDBusMessage reply = call_recorder(method, args);
  return reply.arguments().isEmpty() ? QStringList() : reply.arguments().front().toStringList();
}

// Every Notify call the service has had, in order.
inline QList<QJsonObject> notifications() {
  QList<QJsonObject> out;
  for (const QString& line : recorder_list(QStringLiteral("Notifications")))
    out << QJsonDocument::fromJson(line.toUtf8()).object();
  return out;
}

// Those whose body holds `text`.
inline QList<QJsonObject> notifications_with(const QString& text) {
  QList<QJsonObject> out;
  for (const QJsonObject& n : notifications())
    if (n.value(QStringLiteral("body")).toString().contains(text)) out << n;
  return out;
}

// The user clicks the notification.
inline void click_notification(const QJsonObject& n) {
  call_recorder(QStringLiteral("InvokeAction"),
                {uint(n.value(QStringLiteral("id")).toInteger()), QStringLiteral("default")});
}

// The tray item the host has, once it has exactly one.
inline QString tray_item() {
  QStringList items;
  [&] { QTRY_COMPARE((items = recorder_list(QStringLiteral("TrayItems"))).size(), 1); }();
  return items.value(0);
}

// The user picks an entry of the tray icon's menu.
inline void click_tray_menu(const QString& label) {
  call_recorder(QStringLiteral("ClickMenu"), {tray_item(), label});
}

inline QStringList roles() {
  return qEnvironmentVariable("RH_STAND_IN_ROLES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class StandIn {
 public:
  void start(const QStringList& roles) {
    QStringList args;
    for (const QString& r : roles) args << QStringLiteral("--") + r;
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(qEnvironmentVariable("RH_DESKTOP_STAND_IN"), args);
    QVERIFY2(process_.waitForStarted(), "desktop stand-in does not start");
    QTRY_VERIFY_WITH_TIMEOUT(registered(kRecorderService), 10000);
  }
  void stop() {
    process_.terminate();
    QVERIFY(process_.waitForFinished());
    QTRY_VERIFY(!registered(kRecorderService));
    QTRY_VERIFY(!registered(kNotifications));
  }
  bool running() const { return process_.state() == QProcess::Running; }

 private:
  QProcess process_;
};

}  // namespace desktop
