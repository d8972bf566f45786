#include "gui/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The address of a socket file; false when the path does not fit.
bool address_of(const QByteArray& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return true;
}

// Waits at most timeout_ms for fd to become readable (or writable).
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Hands the request to the copy that listens; false when nothing listens there (yet).
bool send_request(const QByteArray& path, const QByteArray& request) {
  sockaddr_un address;
  if (!address_of(path, address)) return false;
  // Non-blocking: a listener whose queue is full answers EAGAIN rather than holding this copy.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const char* data = request.constData();
    size_t left = static_cast<size_t>(request.size());
    while (left > 0 && wait_for(fd, POLLOUT, kConnectTimeoutMs)) {
      const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    sent = left == 0;
    // Until the running copy has read it and hung up.
    ::shutdown(fd, SHUT_WR);
    char byte;
    if (sent && wait_for(fd, POLLIN, kConnectTimeoutMs)) (void)::recv(fd, &byte, 1, MSG_DONTWAIT);
  }
  ::close(fd);
  return sent;
}

}  // namespace

// A connected copy and what it has sent so far; closed when dropped. The notifier may be the
// one whose signal is being handled, so it goes later.
struct SingleInstance::Peer {
  Peer(int socket, QObject* parent)
      : fd(socket), notifier(new QSocketNotifier(socket, QSocketNotifier::Read, parent)) {}
  ~Peer() {
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  const int fd;
  QSocketNotifier* const notifier;
  QByteArray data;
};

SingleInstance::SingleInstance(const QString& marker, const QString& title)
    : marker_(marker), title_(title) {}

SingleInstance::~SingleInstance() {
  peers_.clear();
  if (listener_ >= 0) {
    delete accept_notifier_;
    ::close(listener_);
    ::unlink(QFile::encodeName(server_name(marker_)).constData());
  }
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
    const QByteArray path = QFile::encodeName(server_name(marker_));
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      if (send_request(path, request)) break;
      // The running copy may hold the lock but not listen yet.
      QThread::msleep(100);
    }
    return false;
  }
  listen();
  return true;
}

bool SingleInstance::listen() {
  const QByteArray path = QFile::encodeName(server_name(marker_));
  sockaddr_un address;
  if (!address_of(path, address)) return false;
  // Made in a folder of our own and named only once it is the user's alone, so no other user
  // can connect in between.
  QByteArray folder = QFile::encodeName(runtime_folder()) + "/.rh-XXXXXX";
  if (!::mkdtemp(folder.data())) return false;
  const QByteArray made = folder + "/s";
  sockaddr_un made_address;
  bool ok = address_of(made, made_address);
  const int fd = ok ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
  ok = fd >= 0 &&
       ::bind(fd, reinterpret_cast<const sockaddr*>(&made_address), sizeof made_address) == 0 &&
       ::chmod(made.constData(), 0600) == 0 && ::listen(fd, 16) == 0;
  // The lock is ours, so a socket left by a copy that died is stale.
  if (ok) {
    ::unlink(path.constData());
    ok = ::rename(made.constData(), path.constData()) == 0;
  }
  ::unlink(made.constData());
  ::rmdir(folder.constData());
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  listener_ = fd;
  accept_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(accept_notifier_, &QSocketNotifier::activated, this, &SingleInstance::on_connection);
  return true;
}

void SingleInstance::set_window(QWidget* window) {
  window_ = window;
}

void SingleInstance::on_connection() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waiting (EAGAIN) or a failure for this one only
    }
    // Only the user's own copies may ask.
    ucred peer_id{};
    socklen_t size = sizeof peer_id;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer_id, &size) != 0 ||
        peer_id.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>(fd, this);
    Peer* raw = peer.get();
    connect(peer->notifier, &QSocketNotifier::activated, this, [this, raw] { on_request(raw); });
    peers_.push_back(std::move(peer));
  }
}

void SingleInstance::on_request(Peer* peer) {
  char buffer[1024];
  while (true) {
    const ssize_t n = ::recv(peer->fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the rest of the line later
    if (n <= 0) {
      drop(peer);  // hung up before a whole line, or failed
      return;
    }
    peer->data.append(buffer, static_cast<qsizetype>(n));
    const qsizetype end = peer->data.indexOf('\n');
    if (end >= 0 && end < kMaxRequestBytes) {
      const QByteArray line = peer->data.left(end);
      drop(peer);
      handle(line);
      return;
    }
    if (peer->data.size() >= kMaxRequestBytes) {
      drop(peer);
      return;
    }
  }
}

void SingleInstance::drop(Peer* peer) {
  peers_.erase(std::find_if(peers_.begin(), peers_.end(),
                            [peer](const std::unique_ptr<Peer>& p) { return p.get() == peer; }));
}

void SingleInstance::handle(const QByteArray& line) {
  const QString requested = QString::fromUtf8(line);
  bool raised = false;
  QPointer<QWidget> window = window_;
  // The profile may have given the window another title; then it is not the one asked for.
  if (window && requested == title_ && window->windowTitle() == requested) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    raised = true;
  }
  Q_EMIT activation_requested(raised);
}

}  // namespace gui
