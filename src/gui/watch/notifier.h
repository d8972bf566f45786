#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), or the tray icon's balloon where an XEmbed tray is all the
// desktop offers. A click on a notification of ours is reported as activated().
//
// The service is never waited for: its capabilities are asked once per owner of its name, and
// every call is answered later (a service that does not answer within the call time-out, or
// cannot show notifications, is passed over for the balloon until another program owns the
// name).
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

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

  enum class Shown {
    Yes,      // on the screen (the tray's balloon, where no service runs)
    No,       // nothing could show it: the caller notes that, no error is shown
    Pending,  // the service has been asked; `answered` gets the outcome
  };
  // Shows one notification; the application title is its application name. Where the
  // notification service is asked, `answered` is called later with whether the notification
  // (or the balloon standing in for it) was shown; it is never called from within notify().
  Shown notify(const QString& summary, const QString& body,
               std::function<void(bool shown)> answered = {});

 Q_SIGNALS:
  void activated();

 private Q_SLOTS:
  void on_action_invoked(uint id, const QString& action, const QDBusMessage& message);
  void on_closed(uint id, uint reason, const QDBusMessage& message);
  void on_balloon_clicked();

 private:
  struct Waiting {
    QString summary;
    QString body;
    std::function<void(bool)> answered;
  };
  // The service's capabilities are known for the current owner of its name.
  void send(const QString& owner, Waiting w);
  void ask_capabilities(const QString& owner);
  // The service cannot show notifications: the balloon, where it may stand in.
  bool balloon(const QString& summary, const QString& body);
  void passed_over(const QString& owner);

  NotifierTimings timings_;
  QPointer<QSystemTrayIcon> tray_;
  QHash<uint, QString> shown_;  // notification id -> unique bus name of the service that has it
  QString caps_owner_;          // the owner whose capabilities caps_ are
  QStringList caps_;
  QString failed_owner_;          // an owner that did not answer, or could not show notifications
  bool asking_ = false;           // the capabilities are being asked
  std::vector<Waiting> waiting_;  // notifications waiting for the capabilities
  bool balloon_shown_ = false;
  bool listening_ = false;
};

}  // namespace gui
