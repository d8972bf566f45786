#pragma once
// One running copy per user: flock on a per-user lock file (released when the process dies),
// plus a Unix socket, the user's only, that raises the main window on request. The request
// carries the built-in title; the running copy raises its window only while its title still
// equals it. (A plain socket rather than Qt Network's local server: that library and the proxy
// library it links cost about a millisecond of every start.)
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;
class QWidget;

namespace gui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // marker: "EX_Ripplecast" / "EX_Heatlist"; title: the built-in application title.
  SingleInstance(const QString& marker, const QString& title);
  ~SingleInstance() override;
  // True when this process took the marker. Otherwise the running copy was asked to come
  // forward, and the caller ends with exit code 0.
  bool acquire();
  // The window raised on a request from a second copy.
  void set_window(QWidget* window);

 Q_SIGNALS:
  // A second copy asked for the window; raised tells whether the title matched and it came up.
  void activation_requested(bool raised);

 private:
  struct Peer;
  bool listen();
  void on_connection();
  void on_request(Peer* peer);
  void drop(Peer* peer);
  void handle(const QByteArray& line);
  QString marker_, title_;
  int fd_ = -1;        // the lock file
  int listener_ = -1;  // the socket
  QSocketNotifier* accept_notifier_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
  QWidget* window_ = nullptr;
};

}  // namespace gui
