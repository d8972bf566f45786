#include "gui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cerrno>

namespace gui {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kConnectAttempts = 5;
constexpr qint64 kMaxRequestBytes = 4096;

// Per-user place for the lock file and the socket: the runtime folder when the session has one.
QString runtime_folder() {
  const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
  if (!dir.isEmpty() && QDir(QString::fromLocal8Bit(dir)).exists())
    return QString::fromLocal8Bit(dir);
  return QDir::tempPath();
}

QString per_user_name(const QString& marker) {
  return marker + QStringLiteral("-") + QString::number(getuid());
}

QString lock_path(const QString& marker) {
  return runtime_folder() + QStringLiteral("/") + per_user_name(marker) + QStringLiteral(".lock");
}

QString server_name(const QString& marker) {
  return runtime_folder() + QStringLiteral("/") + per_user_name(marker) + QStringLiteral(".sock");
}

}  // namespace

SingleInstance::SingleInstance(const QString& marker, const QString& title)
    : marker_(marker), title_(title) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::acquire() {
  const QByteArray path = QFile::encodeName(lock_path(marker_));
  // O_NOFOLLOW: a link planted in a shared temporary folder cannot redirect the lock.
  fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    // Without a lock file nothing can tell two copies apart; run rather than refuse to start.
    return true;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err != EWOULDBLOCK) return true;
    // Another copy holds the marker: ask it to come forward, then end.
    const QByteArray request = title_.toUtf8() + '\n';
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      QLocalSocket socket;
      socket.connectToServer(server_name(marker_));
      if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(request);
        socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
          socket.waitForDisconnected(kConnectTimeoutMs);
        break;
      }
      // The running copy may hold the lock but not listen yet.
      QThread::msleep(100);
    }
    return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a socket left by a copy that died is stale.
  QLocalServer::removeServer(server_name(marker_));
  if (server_->listen(server_name(marker_))) {
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
  }
  return true;
}

void SingleInstance::set_window(QWidget* window) {
  window_ = window;
}

void SingleInstance::on_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      QByteArray line = socket->readLine(kMaxRequestBytes);
      socket->disconnectFromServer();
      if (line.endsWith('\n')) line.chop(1);
      const QString requested = QString::fromUtf8(line);
      bool raised = false;
      QPointer<QWidget> window = window_;
      // The profile may have given the window another title; then it is not the one asked for.
      if (window && requested == title_ && window->windowTitle() == requested) {
        if (window->isMinimized())
          window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        raised = true;
      }
      Q_EMIT activation_requested(raised);
    });
  }
}

}  // namespace gui
