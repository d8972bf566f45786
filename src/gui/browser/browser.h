#pragma once
// The embedded browser of both programs, over Qt WebEngine: navigation, a silent mode, the three
// completion events, the document's source and access to its elements.
//
// The engine is started on first use only (the first navigation), so a program that never
// opens a page never pays for it: it lives in a module of its own (librh_browser_engine.so, the
// only part linking Qt WebEngine), loaded then and kept until the process ends. The module is
// looked for at the path in RH_BROWSER_ENGINE when that is set, else beside the executable,
// else in <prefix>/lib/<multiarch>/ripplecast-heatlist/ of an installed executable, else (for a
// program of the build tree) where the build made it. Without it navigate() answers false and says
// why (qWarning). Element access runs small scripts in the application's own JavaScript world
// (pages cannot see or change them); their results are awaited by pump steps, so window events keep
// being processed meanwhile.
//
// Events, as the engine reports them:
//   navigate_complete  the main frame's document has loaded (a page, or the server's own page
//                      for an HTTP error status): parsed, its DOMContentLoaded, whatever its
//                      pictures, scripts and frames still do (at the latest when its loading
//                      ends); also a move within the same document (fragment, history state),
//                      which loads nothing.
//   document_complete  a document finished loading, sub-resources included: each sub-frame's
//                      document on its own (from its "load" event), then the main frame's when
//                      its loading ends. A page with frames thus reports its frames first and
//                      itself last.
//   download_complete  the main frame's loading ended, however it ended: loaded, failed or
//                      stopped. A reload reports it like any other load.
//   navigate_error     the main frame could not load a document (network, TLS, refused).
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "gui/browser/browser_backend.h"

class QVBoxLayout;

namespace gui {

// Sets the engine's command-line flags. Call before the QApplication is created; later calls
// have no effect on a running engine. Adds --no-sandbox only when running as root (the engine's
// sandbox refuses to start there), and flags that keep a hidden page's scripts running at full
// speed. Extra flags (tests: --disable-background-networking) are appended. Also chooses
// software drawing (no OpenGL context at start-up) unless the environment already says otherwise,
// and the shared OpenGL contexts the engine needs when it is loaded after the QApplication.
void prepare_browser_engine(const QStringList& extra_flags = {});

// The deployment's extra CA file ([tls] ca_file, PEM; empty for none). A page whose certificate
// the engine refuses for an unknown issuer is accepted when its chain verifies against this file
// for the page's host; every other certificate error is refused. Applies to browsers whose
// engine starts afterwards (at their first navigation).
void set_browser_ca_file(const QString& pem_file);

// A failure of the document interface: no document, a script that failed or never answered.
struct BrowserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One element as read from the document.
struct BrowserElement {
  int index = 0;  // position among the elements of its tag, in document order
  QString id;
  QString class_name;  // the whole class attribute
  QString inner_html;
  // Values of the attributes asked for, in that order; nullopt where the element has none.
  std::vector<std::optional<QString>> attributes;
};

// Longest wait for one element script's answer.
inline constexpr int kBrowserScriptTimeoutMs = 10000;

class Browser : public QWidget, private BrowserBackendHost {
  Q_OBJECT

 public:
  explicit Browser(QWidget* parent = nullptr, int script_timeout_ms = kBrowserScriptTimeoutMs);
  ~Browser() override;

  // Whether the engine has been started (by the first navigation).
  bool engine_started() const { return backend_ != nullptr; }
  // Ends the engine's view, page and profile, and with them the page's renderer process; the
  // next navigation makes them anew. Nothing of the document stays.
  void end_engine();

  // Silent mode: script dialogs (alert, confirm, prompt) are answered without showing anything
  // (confirm and prompt as cancelled) and file choosers get no file. In every mode certificate
  // errors are refused (but see set_browser_ca_file), permission requests denied and no new
  // windows opened.
  void set_silent(bool silent);
  bool silent() const { return silent_; }

  // Starts loading an address; false when it is not a valid absolute address or the engine
  // cannot be loaded.
  bool navigate(const QString& address);
  // Reloads the current page; false when there is none.
  bool reload();
  void back();
  void forward();
  void stop();
  bool busy() const;
  // Address of the current page (empty before the first navigation).
  QString address() const;
  // Whether a document has been loaded at all.
  bool has_document() const;

  // The document's HTML as the page holds it now; empty without a document. Throws BrowserError.
  QString html();
  // Elements of a tag (case-insensitive) in document order. The optional attribute names are
  // read from each; the inner HTML only when asked for. Throws BrowserError without a document.
  std::vector<BrowserElement> elements(const QString& tag, const QStringList& attributes = {},
                                       bool with_inner_html = true);
  // Number of elements of a tag. Throws BrowserError without a document.
  int count(const QString& tag);
  // An attribute of the index-th element of a tag; nullopt when the element or the attribute is
  // missing. Throws BrowserError without a document.
  std::optional<QString> attribute(const QString& tag, int index, const QString& name);
  // Sets an attribute of the index-th element; for "value" also the field's current value.
  // False when there is no such element. Throws BrowserError without a document.
  bool set_attribute(const QString& tag, int index, const QString& name, const QString& value);
  // Clicks the index-th element of a tag as a user would (links are followed, submit buttons
  // submit). False when there is no such element. Throws BrowserError without a document.
  bool click(const QString& tag, int index);

  // Ends every wait at its next pump step (a closing window): script waits return as if the
  // document were empty, and callers' waits stop on stop_token(). Stays set until cleared.
  void abort_waits() { abort_.request_stop(); }
  void clear_abort() { abort_ = std::stop_source(); }
  bool aborted() const { return abort_.stop_requested(); }
  std::stop_token stop_token() const { return abort_.get_token(); }

 Q_SIGNALS:
  void navigate_complete(const QUrl& address);
  void document_complete(const QUrl& address);
  void download_complete();
  void navigate_error(const QUrl& address);

 private:
  // Loads the module and makes the engine; false (with a warning) when it cannot.
  bool ensure_engine();
  // Runs a script in the application world and waits for its JSON answer; nullopt when aborted.
  std::optional<QByteArray> run_script(const QString& source);
  // run_script with the document check, the answer parsed; the "r" member of the answer.
  QVariant evaluate(const QString& function_body, const QVariantList& args);
  void on_load_finished(bool loaded);
  void on_channel_message(const QString& message);

  // BrowserBackendHost
  bool backend_silent() const override { return silent_; }
  void backend_load_started() override;
  void backend_load_ended(BrowserLoadEnd end) override;
  void backend_url_changed(const QUrl& url) override;
  void backend_render_ended() override;
  void backend_console(const QString& message, int line, const QString& source) override;

  QVBoxLayout* layout_ = nullptr;
  QString channel_token_;
  int script_timeout_ms_;
  bool silent_ = true;
  std::stop_source abort_;
  bool main_loading_ = false;    // between the main frame's load start and its end
  bool main_committed_ = false;  // the main frame's new document exists
  bool main_ready_ = false;      // navigate_complete has been sent for this load
  QString main_document_;        // id of the main frame's current document
  bool main_failed_ = false;     // the last main-frame load ended in an error
  bool loaded_once_ = false;
  // Last, so that it goes first, while the state it reported to is still there.
  std::unique_ptr<BrowserBackend> backend_;
};

}  // namespace gui
