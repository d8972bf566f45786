// Stand-in for the parts of a desktop the programs talk to, on the session bus (and X display)
// of the test that starts it:
//   --notifications  owns org.freedesktop.Notifications and records every call
//   --markup         the notification service says it reads body markup
//   --late           ... answers GetCapabilities only after kLateMs
//   --silent         ... never answers GetCapabilities or Notify
//   --no-notify      ... has GetCapabilities but no Notify
//   --tray           owns org.kde.StatusNotifierWatcher, a StatusNotifier host
//   --xembed         owns the XEmbed system tray selection of the display and docks icons
// Tests drive it through org.rh.test.DesktopStandIn, object /Recorder: the calls seen so far,
// clicks on notifications (also a forged one from another connection), the registered tray
// items, their menus (read and clicked through com.canonical.dbusmenu) and activation.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "desktop_stand_in_xembed.h"

namespace {

const QString kRecorderService = QStringLiteral("org.rh.test.DesktopStandIn");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// The compact form has no line breaks, so one call stays one string of the list, which the test
// parses back into an object.
QString json_line(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// How long a late service takes to say what it can.
constexpr int kLateMs = 3000;

// Late delays only GetCapabilities, while Never leaves both GetCapabilities and Notify without a
// reply.
enum class Answers { AtOnce, Late, Never };

// What a notification service is asked and answers, whichever object plays it.
struct CapabilityCalls {
  // The two counts differ while a late answer is still due, and stay apart when the service never
  // answers.
  int asked = 0;
  int answered = 0;
};

// Plays the notification service. QtDBus calls its slots for incoming calls, and QDBusContext
// gives them the message being handled, which they need for the sender's name and for replies sent
// later.
class NotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList calls;
  // The --markup option adds to this list and SetCapabilities replaces it. A late answer reads it
  // when the delay ends, not when the question arrives.
  QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
  // Counted up before use, so the first id is 1; 0 is what a caller passes as replaces_id for a
  // new notification.
  uint last_id = 0;
  Answers answers = Answers::AtOnce;
  // Points at the recorder's counters. It must be set before the object is registered, because
  // GetCapabilities uses it without a null test.
  CapabilityCalls* capability_calls = nullptr;

 public Q_SLOTS:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expire_timeout) {
    // The delayed reply stops QtDBus from sending the return value. As no reply follows, the
    // caller waits until its own time-out, and the call is not recorded.
    if (answers == Answers::Never) {
      setDelayedReply(true);
      return 0;
    }
    // Two new notifications get ids 1 and 2; a call with replaces_id 1 then gets 1 again, and the
    // next new one gets 3.
    const uint id = replaces_id ? replaces_id : ++last_id;
    // Only the names of the hints are kept, not their values. The sender is the caller's bus name,
    // and the id is widened because QJsonValue has no constructor for unsigned int.
    calls << json_line({{"id", qint64(id)},
                        {"app_name", app_name},
                        {"app_icon", app_icon},
                        {"summary", summary},
                        {"body", body},
                        {"actions", QJsonArray::fromStringList(actions)},
                        {"hints", QJsonArray::fromStringList(hints.keys())},
                        {"expire_timeout", expire_timeout},
                        {"sender", message().service()}});
    return id;
  }
  QStringList GetCapabilities() {
    ++capability_calls->asked;
    if (answers == Answers::AtOnce) {
      ++capability_calls->answered;
      return caps;
    }
    setDelayedReply(true);
    if (answers == Answers::Late) {
      // The message is copied because the context holds it only while the slot runs, and the reply
      // is made after that.
      const QDBusMessage call = message();
      QTimer::singleShot(kLateMs, this, [this, call] {
        ++capability_calls->answered;
        QDBusConnection::sessionBus().send(call.createReply(caps));
      });
    }
    // This value is not sent, since the reply has been marked as delayed.
    return {};
  }
  // Reason 3 is the protocol's code for a notification closed by this call. The id is not looked
  // up, so the signal goes out for any number.
  void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }
  // QtDBus sends the return value first and then the reference parameters in order, which gives
  // the name, vendor, version and specification version.
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = QStringLiteral("rh-test");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("desktop-stand-in");
  }

 Q_SIGNALS:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& action_key);
};

// A service that owns the name and says what it can, but cannot show anything.
class NoNotifyServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  CapabilityCalls* capability_calls = nullptr;

 public Q_SLOTS:
  QStringList GetCapabilities() {
    ++capability_calls->asked;
    ++capability_calls->answered;
    return {QStringLiteral("body")};
  }
};

// Service and path joined form the text by which tests name an item: ":1.7" and
// "/StatusNotifierItem" give ":1.7/StatusNotifierItem".
struct TrayItem {
  QString service;
  QString path;
};

// Plays both the watcher and the host of tray icons: it keeps the registered items in order and
// drops those whose service leaves the bus. The recorder reads the same list.
class TrayWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
  Q_PROPERTY(int ProtocolVersion READ protocol_version)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
 public:
  QList<TrayItem> items;

  // True from the start, so a program finds a host without any RegisterStatusNotifierHost call,
  // which is accepted and ignored.
  bool host_registered() const { return true; }
  int protocol_version() const { return 0; }
  QStringList registered() const {
    QStringList out;
    for (const TrayItem& i : items) out << i.service + i.path;
    return out;
  }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service_or_path) {
    // A path names an object of the caller; a name, its /StatusNotifierItem.
    TrayItem item = service_or_path.startsWith(QLatin1Char('/'))
                        ? TrayItem{message().service(), service_or_path}
                        : TrayItem{service_or_path, QStringLiteral("/StatusNotifierItem")};
    items << item;
    // Each registration gets its own watcher. If one service registers two items, the first
    // watcher to fire removes both and the second finds nothing left.
    auto* gone = new QDBusServiceWatcher(item.service, connection(),
                                         QDBusServiceWatcher::WatchForUnregistration, this);
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& s) {
      // Runs from the back, so that removing an entry does not shift those still to be looked at.
      for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items[i].service == s) {
          // Sent before the removal, because the text is built from the entry itself.
          Q_EMIT StatusNotifierItemUnregistered(items[i].service + items[i].path);
          items.removeAt(i);
        }
    });
    Q_EMIT StatusNotifierItemRegistered(item.service + item.path);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();
};

// One line of a tray menu, flattened out of the tree. The values here match the fallbacks
// read_layout uses for properties the item does not send; a toggle state of -1 means none was
// given.
struct MenuEntry {
  int id = 0;
  int depth = 0;
  QString label;
  int toggle_state = -1;
  bool enabled = true;
  bool visible = true;
  QString type;
};

// Reads one menu node and then its children, so each entry comes before its submenu in the flat
// list. The reads must follow the order of the D-Bus structure: id, properties, array of children.
void read_layout(const QDBusArgument& arg, int depth, QList<MenuEntry>& out) {
  MenuEntry e;
  QVariantMap props;
  arg.beginStructure();
  arg >> e.id >> props;
  e.depth = depth;
  e.label = props.value(QStringLiteral("label")).toString();
  e.toggle_state = props.value(QStringLiteral("toggle-state"), -1).toInt();
  e.enabled = props.value(QStringLiteral("enabled"), true).toBool();
  e.visible = props.value(QStringLiteral("visible"), true).toBool();
  e.type = props.value(QStringLiteral("type")).toString();
  // The node at depth 0 is the menu's invisible root and is left out, so the top entries have
  // depth 1 and those of a submenu depth 2.
  if (depth > 0) out << e;
  arg.beginArray();
  while (!arg.atEnd()) {
    // Each child is packed in a variant, which holds a separate argument to be read by the
    // recursive call.
    QDBusVariant child;
    arg >> child;
    read_layout(qvariant_cast<QDBusArgument>(child.variant()), depth + 1, out);
  }
  arg.endArray();
  arg.endStructure();
}

class Recorder : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.rh.test.Recorder")
 public:
  NotificationServer* notifications = nullptr;
  TrayWatcher* watcher = nullptr;
  QStringList xembed_docked;
  CapabilityCalls capability_calls;

 public Q_SLOTS:
  // How often the notification service has been asked what it can, and how often it answered.
  int CapabilitiesAsked() { return capability_calls.asked; }
  int CapabilitiesAnswered() { return capability_calls.answered; }
  QStringList Notifications() { return notifications ? notifications->calls : QStringList(); }
  void InvokeAction(uint id, const QString& key) {
    if (notifications) Q_EMIT notifications->ActionInvoked(id, key);
  }
  // The same signal sent by a connection that does not own the service's name.
  void InvokeForeignAction(uint id, const QString& key) {
    // A named connection of its own has another unique bus name than the service, so a receiver
    // can tell the two senders apart.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("foreign"));
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    other.send(signal);
    // A blocking round trip to the bus. Messages of one connection are handled in order, so once
    // this is answered the bus has already taken the signal.
    other.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
  }
  void SetCapabilities(const QStringList& caps) {
    if (notifications) notifications->caps = caps;
  }
  QStringList TrayItems() { return watcher ? watcher->registered() : QStringList(); }
  QStringList XEmbedDocked() { return xembed_docked; }

  // "label<TAB>toggle-state<TAB>enabled<TAB>depth" per visible entry; answered once the item
  // has sent its menu, so the caller must keep its own loop running.
  QStringList MenuEntries(const QString& item) {
    // The layout arrives after this slot has returned, so the automatic reply is held back and the
    // copied request is answered from the callback.
    setDelayedReply(true);
    const QDBusMessage request = message();
    with_layout(item,
                [this, request](const QList<MenuEntry>& entries, const TrayItem&, const QString&) {
                  QStringList out;
                  // An enabled top-level entry "Exit" without a toggle state gives "Exit", -1, 1
                  // and 1, joined by tabs.
                  for (const MenuEntry& e : entries)
                    if (e.visible && e.type != QStringLiteral("separator"))
                      out << QStringLiteral("%1\t%2\t%3\t%4")
                                 .arg(e.label)
                                 .arg(e.toggle_state)
                                 .arg(e.enabled ? 1 : 0)
                                 .arg(e.depth);
                  QDBusConnection::sessionBus().send(request.createReply(out));
                });
    return {};
  }
  // Clicks the entry with that label, as a tray host does when the user picks it.
  void ClickMenu(const QString& item, const QString& label) {
    // The caller gets its reply before the click is sent, since the layout must be fetched first;
    // a test has to wait for the effect.
    with_layout(item, [this, label](const QList<MenuEntry>& entries, const TrayItem& tray,
                                    const QString& menu_path) {
      for (const MenuEntry& e : entries) {
        // The label must match exactly, and the first match in menu order is used, whether or not
        // the entry is visible or enabled.
        if (e.label != label) continue;
        QDBusMessage event = QDBusMessage::createMethodCall(tray.service, menu_path, kMenuInterface,
                                                            QStringLiteral("Event"));
        // The argument types must be those of the menu protocol: id, event name, a variant with
        // data, and an unsigned time stamp. Hence the explicit wrapping of the two zeros.
        event << e.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
              << uint(0);
        QDBusConnection::sessionBus().asyncCall(event);
        return;
      }
      std::fprintf(stderr, "desktop-stand-in: no menu entry %s\n", qPrintable(label));
    });
  }
  // A left click on the icon.
  void ActivateItem(const QString& item) {
    const TrayItem* tray = find(item);
    if (!tray) return;
    QDBusMessage call = QDBusMessage::createMethodCall(tray->service, tray->path, kItemInterface,
                                                       QStringLiteral("Activate"));
    // Activate takes the screen position of the click as x and y.
    call << 0 << 0;
    QDBusConnection::sessionBus().asyncCall(call);
  }

 private:
  // The pointer leads into the watcher's list and is valid only until that list changes, so it
  // must not be kept across a return to the event loop.
  const TrayItem* find(const QString& item) const {
    if (!watcher) return nullptr;
    for (const TrayItem& i : watcher->items)
      if (i.service + i.path == item) return &i;
    return nullptr;
  }

  // Fetches an item's menu in two asynchronous steps, first the menu's object path and then its
  // layout, and calls `done` once with the result. An unknown item calls `done` at once with empty
  // values, before this method returns.
  void with_layout(
      const QString& item,
      std::function<void(const QList<MenuEntry>&, const TrayItem&, const QString&)> done) {
    const TrayItem* found = find(item);
    if (!found) {
      done({}, {}, {});
      return;
    }
    // Copied, because the item may leave the watcher's list while the calls are under way.
    const TrayItem tray = *found;
    QDBusMessage get = QDBusMessage::createMethodCall(
        tray.service, tray.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kItemInterface << QStringLiteral("Menu");
    auto* menu_watch =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(
        menu_watch, &QDBusPendingCallWatcher::finished, this,
        [this, tray, done](QDBusPendingCallWatcher* w) {
          // Deleted later, not here, because this runs inside the watcher's own signal.
          w->deleteLater();
          // Used when the property cannot be read or holds an empty path.
          QString path = QStringLiteral("/MenuBar");
          const QDBusMessage reply = w->reply();
          if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // The Get reply wraps the value in a variant, so the variant is opened first and the
            // object path taken from it.
            const QVariant v = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
            const QString p = qvariant_cast<QDBusObjectPath>(v).path();
            if (!p.isEmpty()) path = p;
          }
          QDBusMessage layout = QDBusMessage::createMethodCall(tray.service, path, kMenuInterface,
                                                               QStringLiteral("GetLayout"));
          // Asks for the children of the root (0), to any depth (-1), with all properties (an
          // empty list of names).
          layout << 0 << -1 << QStringList();
          auto* lw =
              new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(layout), this);
          connect(lw, &QDBusPendingCallWatcher::finished, this,
                  [tray, path, done](QDBusPendingCallWatcher* l) {
                    l->deleteLater();
                    QList<MenuEntry> entries;
                    const QDBusMessage r = l->reply();
                    // A good reply has two values, the revision of the layout and the layout
                    // itself, so the tree is at index 1.
                    if (r.type() == QDBusMessage::ReplyMessage && r.arguments().size() == 2)
                      read_layout(qvariant_cast<QDBusArgument>(r.arguments().at(1)), 0, entries);
                    else
                      std::fprintf(stderr, "desktop-stand-in: GetLayout failed: %s\n",
                                   qPrintable(r.errorMessage()));
                    // Also called after a failure, with an empty list, so that a caller waiting
                    // for MenuEntries still gets its answer.
                    done(entries, tray, path);
                  });
        });
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "desktop-stand-in: no session bus\n");
    return 1;
  }
  Recorder recorder;
  const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                        QDBusConnection::ExportAllProperties;
  NotificationServer notifications;
  NoNotifyServer no_notify;
  TrayWatcher watcher;
  // Both servers count into the recorder, so the tests read the same numbers whichever of them is
  // registered.
  notifications.capability_calls = &recorder.capability_calls;
  no_notify.capability_calls = &recorder.capability_calls;
  if (args.contains(QStringLiteral("--notifications"))) {
    // This and the two options below count only together with --notifications. Given both --late
    // and --silent, the later line wins and the service never answers.
    if (args.contains(QStringLiteral("--markup")))
      notifications.caps << QStringLiteral("body-markup");
    if (args.contains(QStringLiteral("--late"))) notifications.answers = Answers::Late;
    if (args.contains(QStringLiteral("--silent"))) notifications.answers = Answers::Never;
    recorder.notifications = &notifications;
    // Only the exported object is exchanged for --no-notify. The recorder keeps its pointer to the
    // full server, which also makes the code below claim the service name.
    QObject* server = &notifications;
    if (args.contains(QStringLiteral("--no-notify"))) server = &no_notify;
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server, exported);
  }
  if (args.contains(QStringLiteral("--tray"))) {
    recorder.watcher = &watcher;
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, exported);
  }
  // The tray is started only when asked for. Its callback refers to the recorder, which lives
  // until the event loop ends.
  if (args.contains(QStringLiteral("--xembed")) &&
      !start_xembed_tray(&app, [&recorder](const QString& w) { recorder.xembed_docked << w; })) {
    std::fprintf(stderr, "desktop-stand-in: cannot own the XEmbed tray selection\n");
    return 1;
  }
  bus.registerObject(QStringLiteral("/Recorder"), &recorder, exported);
  // The names come last: a test that sees them may call at once.
  if (recorder.notifications &&
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "desktop-stand-in: the notification service name is taken\n");
    return 1;
  }
  if (recorder.watcher && !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    std::fprintf(stderr, "desktop-stand-in: the tray watcher name is taken\n");
    return 1;
  }
  // Registered after the other names, because the tests wait for this one: when it appears, the
  // roles asked for are already in place.
  bus.registerService(kRecorderService);
  return app.exec();
}

#include "desktop_stand_in.moc"
