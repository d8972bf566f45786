// Takes the Secret Service's name on the session bus and never answers a call, as a store that
// hangs (or answers only after its callers have given up) does. Prints "ready" once it owns the
// name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <cstdio>

namespace {

class Silent : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Taken, so the bus sends no error; no reply ever follows.
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Silent silent;
  if (!bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)) return 2;
  if (!bus.registerService(QStringLiteral("org.freedesktop.secrets"))) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
