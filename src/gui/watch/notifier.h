#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), or the tray icon's balloon where an XEmbed tray is all the
// desktop offers. A click on a notification of ours is reported as activated().
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QSystemTrayIcon;

namespace gui {

inline constexpr const char* kNotificationService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";

struct NotifierTimings {
  int call_timeout_ms = 5000;  // a service that does not answer by then counts as absent
};

class Notifier : public QObject {
  Q_OBJECT
 public:
  // Listens for the notification service's answers at once, or, without listen_now, from
  // listen() on.
  explicit Notifier(QObject* parent = nullptr, NotifierTimings timings = {},
                    bool listen_now = true);
  void listen();
  ~Notifier() override;

  // The tray icon whose balloon stands in when there is no notification service.
  void set_tray(QSystemTrayIcon* tray);
  // Shows one notification; the application title is its application name. False when it could
  // not be shown (no service, no tray): the caller notes that, no error is shown.
  bool notify(const QString& summary, const QString& body);

 Q_SIGNALS:
  void activated();

 private Q_SLOTS:
  void on_action_invoked(uint id, const QString& action, const QDBusMessage& message);
  void on_closed(uint id, uint reason, const QDBusMessage& message);
  void on_balloon_clicked();

 private:
  bool notify_service(const QString& summary, const QString& body);
  // The service's capabilities; nullopt when no service answers.
  std::optional<QStringList> capabilities();

  NotifierTimings timings_;
  QPointer<QSystemTrayIcon> tray_;
  QHash<uint, QString> shown_;  // notification id -> unique bus name of the service that has it
  QString caps_owner_;
  QStringList caps_;
  bool balloon_shown_ = false;
  bool listening_ = false;
};

}  // namespace gui
