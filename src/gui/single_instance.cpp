#include "gui/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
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
// The running copy answers from its event loop, which a window being made or a dialog's own loop
// may hold up for a while.
constexpr int kAnswerTimeoutMs = 10000;
constexpr qint64 kMaxRequestBytes = 4096;
constexpr qint64 kMaxAnswerBytes = 1024;
const QByteArray kRaiseRequest = "raise\t";
const QByteArray kRaised = "raised";
const QByteArray kStarting = "starting";
const QByteArray kElsewhere = "elsewhere\t";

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

// Hands the request to the copy that listens and reads its answer line (empty when it hung up
// or did not answer in time); nothing when nothing listens there (yet).
std::optional<QByteArray> send_request(const QByteArray& path, const QByteArray& request) {
  sockaddr_un address;
  if (!address_of(path, address)) return std::nullopt;
  // Non-blocking: a listener whose queue is full answers EAGAIN rather than holding this copy.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  std::optional<QByteArray> answer;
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
    if (left == 0) {
      answer.emplace();
      ::shutdown(fd, SHUT_WR);
      // Until the running copy has answered and hung up.
      char buffer[256];
      while (answer->size() < kMaxAnswerBytes && !answer->contains('\n') &&
             wait_for(fd, POLLIN, kAnswerTimeoutMs)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        answer->append(buffer, static_cast<qsizetype>(n));
      }
      const qsizetype end = answer->indexOf('\n');
      if (end < 0)
        answer->clear();
      else
        answer->truncate(end);
    }
  }
  ::close(fd);
  return answer;
}

// ":0.0", "unix:0" and ":0" are one X display; "host:0" (over the network) is another.
QString x_display_name(QString name) {
  if (name.startsWith(QLatin1String("unix:"))) name.remove(0, 4);
  const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
  const qsizetype dot = name.indexOf(QLatin1Char('.'), colon + 1);
  if (colon >= 0 && dot > colon) name.truncate(dot);
  return name;
}

// The line for the box of a second copy whose running copy did not come forward.
QString where_it_runs(const QByteArray& answer, const QString& lock_file) {
  if (answer.startsWith(kElsewhere)) {
    const QList<QByteArray> parts = answer.mid(kElsewhere.size()).split('\t');
    const QString display = QString::fromUtf8(parts.value(0));
    const QString pid = QString::fromUtf8(parts.value(1));
    return QStringLiteral("ほかのディスプレイ（%1）で動いています（プロセス %2）")
        .arg(display, pid);
  }
  return QStringLiteral("起動中のコピーから応答がありません（%1）").arg(lock_file);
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

QString display_of_this_copy() {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) {
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    return QStringLiteral("wayland ") +
           (socket.isEmpty() ? QStringLiteral("wayland-0") : QString::fromLocal8Bit(socket));
  }
  const QByteArray x = qgetenv("DISPLAY");
  if (!x.isEmpty()) return x_display_name(QString::fromLocal8Bit(x));
  return platform;
}

SingleInstance::SingleInstance(const QString& marker) : marker_(marker) {}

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
    const QByteArray request = kRaiseRequest + display_of_this_copy().toUtf8() + '\n';
    const QByteArray path = QFile::encodeName(server_name(marker_));
    std::optional<QByteArray> answer;
    for (int attempt = 0; attempt < kConnectAttempts && !answer; ++attempt) {
      answer = send_request(path, request);
      // The running copy may hold the lock but not listen yet.
      if (!answer) QThread::msleep(100);
    }
    const QByteArray said = answer.value_or(QByteArray());
    if (said != kRaised && said != kStarting) not_raised_ = where_it_runs(said, lock_path(marker_));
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
  if (window_ && raise_when_shown_) {
    raise_when_shown_ = false;
    raise_window();
  }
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
      const QByteArray answer = handle(peer->data.left(end)) + '\n';
      // A few bytes into a socket nothing else has written to: they fit at once.
      (void)::send(peer->fd, answer.constData(), static_cast<size_t>(answer.size()),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
      drop(peer);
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

QByteArray SingleInstance::handle(const QByteArray& line) {
  const QString here = display_of_this_copy();
  // A copy of an earlier version sends its title alone; it runs here as far as anyone knows.
  if (line.startsWith(kRaiseRequest) && QString::fromUtf8(line.mid(kRaiseRequest.size())) != here) {
    Q_EMIT activation_requested(false);
    return kElsewhere + here.toUtf8() + '\t' +
           QByteArray::number(QCoreApplication::applicationPid());
  }
  if (!window_) {
    // Still being made: it comes forward as soon as it is there.
    raise_when_shown_ = true;
    Q_EMIT activation_requested(false);
    return kStarting;
  }
  const bool raised = raise_window();
  Q_EMIT activation_requested(raised);
  return raised ? kRaised : kStarting;
}

bool SingleInstance::raise_window() {
  QPointer<QWidget> window = window_;
  if (!window) return false;
  // Whatever title the profile gave it: the request is for this program's window.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

}  // namespace gui
