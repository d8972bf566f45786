#pragma once
// One running copy per user: flock on a per-user lock file (released when the process dies),
// plus a Unix socket, the user's only, that raises the main window on request. The request names
// the display of the copy that asks; the running copy raises its window, whatever title the
// profile gave it, when that is its own display, and answers what it did. (A plain socket rather
// than Qt Network's local server: that library and the proxy library it links cost about a
// millisecond of every start.)
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QWidget;

namespace gui {

// Shown by a second copy whose running copy could not come forward, above where that copy runs.
inline constexpr const char* kAlreadyRunningMessage = "すでに起動しています";

// The display a copy shows its windows on, as the request and the answer name it: Wayland's
// socket name, else the X display without its screen (":0" for ":0.0" and "unix:0"), else Qt's
// platform name.
QString display_of_this_copy();

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // marker: "EX_Ripplecast" / "EX_Heatlist".
  explicit SingleInstance(const QString& marker);
  ~SingleInstance() override;
  // True when this process took the marker. Otherwise the running copy was asked to come
  // forward (see not_raised()), and the caller ends with exit code 0.
  bool acquire();
  // After acquire() gave false: where the running copy is, when it could not come forward (it
  // runs on another display, or did not answer); the line shown under kAlreadyRunningMessage.
  // Nothing when it came forward or will as soon as its window is there.
  const std::optional<QString>& not_raised() const { return not_raised_; }
  // The window raised on a request from a second copy; one asked for before it existed is raised
  // now.
  void set_window(QWidget* window);

 Q_SIGNALS:
  // A second copy asked for the window; raised tells whether it came up.
  void activation_requested(bool raised);

 private:
  struct Peer;
  bool listen();
  void on_connection();
  void on_request(Peer* peer);
  void drop(Peer* peer);
  // The answer to a request line: "raised", "starting", or "elsewhere\t<display>\t<pid>".
  QByteArray handle(const QByteArray& line);
  bool raise_window();
  QString marker_;
  int fd_ = -1;        // the lock file
  int listener_ = -1;  // the socket
  QSocketNotifier* accept_notifier_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
  QWidget* window_ = nullptr;
  bool raise_when_shown_ = false;
  std::optional<QString> not_raised_;
};

}  // namespace gui
