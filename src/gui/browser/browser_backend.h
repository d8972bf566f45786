#pragma once
// The seam between gui::Browser and the engine module (librh_browser_engine.so), the only part
// that links Qt WebEngine; a program loads it at its first navigation. Nothing here names
// WebEngine, so the proxy side builds and starts without it.
//
// The module exports one C function, kBrowserBackendEntry, of type BrowserBackendCreate. Both
// sides are built from this header in the same build; the version turns away a stale copy.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace gui {

// How the main frame's loading ended.
enum class BrowserLoadEnd {
  Loaded,  // a document, also the server's own page for an HTTP error status
  Failed,  // no document (network, TLS, refused)
  Stopped,
};

// What the engine reports to its owner, on the GUI thread.
class BrowserBackendHost {
 public:
  // Whether script dialogs and file choosers are answered without showing anything.
  virtual bool backend_silent() const = 0;
  virtual void backend_load_started() = 0;
  virtual void backend_load_ended(BrowserLoadEnd end) = 0;
  virtual void backend_url_changed(const QUrl& url) = 0;
  // The page's renderer process ended (crashed or was killed).
  virtual void backend_render_ended() = 0;
  // A console message of the page or of the document script.
  virtual void backend_console(const QString& message, int line, const QString& source) = 0;

 protected:
  ~BrowserBackendHost() = default;
};

// The engine behind one Browser: a view with its page in a profile of its own, off the record.
// Certificate errors are refused (except a chain that verifies against the deployment's CA file
// for the page's host), permission and other requests denied, downloads cancelled, no new
// windows opened.
class BrowserBackend {
 public:
  enum class Action { Reload, Back, Forward, Stop };

  virtual ~BrowserBackend() = default;
  // The view, a child of the parent given at creation.
  virtual QWidget* widget() = 0;
  virtual void load(const QUrl& url) = 0;
  virtual void trigger(Action action) = 0;
  virtual bool loading() const = 0;
  virtual QUrl url() const = 0;
  // Runs a script in the application's own JavaScript world; done gets its value, unless the
  // page goes away first.
  virtual void run_script(const QString& source, std::function<void(const QVariant&)> done) = 0;
  // The document's HTML as the page holds it now, to done.
  virtual void html(std::function<void(const QString&)> done) = 0;
};

inline constexpr int kBrowserBackendVersion = 2;
inline constexpr const char* kBrowserBackendEntry = "rh_browser_backend_create";
// File name of the module, looked for beside the executable, then in the installed folder.
inline constexpr const char* kBrowserEngineFileName = "librh_browser_engine.so";

// Makes the engine of one Browser: its view a child of parent, its events to host (which
// outlives it), document_script run in the application world at the creation of every
// document, sub-frames included. ca_file: the deployment's extra CA (PEM), or empty. nullptr when
// version is not the module's own.
using BrowserBackendCreate = BrowserBackend* (*)(int version, QWidget* parent,
                                                 BrowserBackendHost* host,
                                                 const QString& document_script,
                                                 const QString& ca_file);

}  // namespace gui
