// The engine module: gui::BrowserBackend over Qt WebEngine. Built as librh_browser_engine.so and
// loaded by gui::Browser at its first navigation; it exports only kBrowserBackendEntry.
#include <QDebug>
#include <QFile>
#include <QObject>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/browser/browser_backend.h"
#include "net/trust_chain.h"

namespace gui {
namespace {

// The page: dialogs silent when the owner says so, no new windows, the console to the owner.
class SilentPage : public QWebEnginePage {
 public:
  // Both references must outlive the page: the host is asked or told on every dialog and console
  // message, and a page may not outlast the profile given to its base class.
  SilentPage(BrowserBackendHost& host, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), host_(host) {}

 protected:
  // A null page makes the engine drop the request for a window, whether the owner is silent or
  // not.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& mime_types) override {
    // The mode is read at each request, so a change of it applies to the page already open. An
    // empty list is what a cancelled chooser gives.
    if (host_.backend_silent()) return {};
    return QWebEnginePage::chooseFiles(mode, old_files, mime_types);
  }
  void javaScriptAlert(const QUrl& origin, const QString& msg) override {
    if (!host_.backend_silent()) QWebEnginePage::javaScriptAlert(origin, msg);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
    return host_.backend_silent() ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& value,
                        QString* result) override {
    // False means cancelled: the page's prompt() returns null, and result is left as it came.
    return host_.backend_silent() ? false
                                  : QWebEnginePage::javaScriptPrompt(origin, msg, value, result);
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                const QString& source) override {
    // Passed on in both modes, without its level, so the host can tell messages apart only by
    // text, line and source.
    host_.backend_console(message, line, source);
  }

 private:
  BrowserBackendHost& host_;
};

// The engine trusts the system's CAs only. A chain it refuses for its issuer alone is taken when
// it leads to the deployment's CA for the page's host, as the HTTP clients take it.
bool trusted_by_deployment(const QWebEngineCertificateError& error, const QString& ca_file) {
  // Ends before any chain is built unless a CA file is set and the unknown issuer is the error
  // reported. An expired certificate, for instance, has another type and is turned down here
  // whatever the file holds.
  if (ca_file.isEmpty() || !error.isOverridable() ||
      error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
    return false;
  // Each certificate goes in as binary DER. The strings may hold zero bytes, so they must be
  // handled by length, not as C strings.
  std::vector<std::string> chain;
  for (const QSslCertificate& c : error.certificateChain())
    chain.push_back(c.toDer().toStdString());
  // The answer is the reason for a refusal, and empty means the chain verified. The host comes
  // from the failing request's own address, so a valid chain for another name does not pass.
  const std::string why = net::verify_chain_with_ca(chain, QFile::encodeName(ca_file).toStdString(),
                                                    error.url().host().toStdString());
  if (!why.empty())
    qWarning().noquote() << "Certificate of" << error.url().host()
                         << "refused by the deployment's CA:" << QString::fromStdString(why);
  return why.empty();
}

// Owns the profile, view and page of one browser. Calls go straight to the page; its signals come
// back to the host through lambdas tied to context_, so destroying that one object silences them
// all.
class WebEngineBackend : public BrowserBackend {
 public:
  WebEngineBackend(QWidget* parent, BrowserBackendHost& host, const QString& document_script,
                   const QString& ca_file)
      : context_(std::make_unique<QObject>()) {
    profile_ = new QWebEngineProfile(parent);  // off the record: cookies and cache in memory only
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, context_.get(),
                     [](QWebEngineDownloadRequest* request) { request->cancel(); });
    view_ = new QWebEngineView(parent);
    page_ = new SilentPage(host, profile_, view_);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    // The collection keeps a copy of the script, so every property is set before insert(). It
    // shares the application world with run_script(), which lets later scripts use what this one
    // defined.
    QWebEngineScript script;
    script.setName(QStringLiteral("rh-channel"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(document_script);
    page_->scripts().insert(script);

    // The lambdas capture plain pointers and not this. They stay valid because the connections end
    // with c, which the destructor destroys first.
    QObject* c = context_.get();
    QWebEnginePage* page = page_;
    BrowserBackendHost* h = &host;
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, c, [h](const QWebEngineLoadingInfo& info) {
          switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
              h->backend_load_started();
              break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
              h->backend_load_ended(BrowserLoadEnd::Loaded);
              break;
            // A 404 with the server's own body has the HTTP status domain and is no error page, so
            // it counts as Loaded. A refused connection has another domain and counts as Failed,
            // as does an HTTP error for which the engine shows its own page.
            case QWebEngineLoadingInfo::LoadFailedStatus:
              // The server's own page for an error status is a document like any
              // other.
              h->backend_load_ended(info.errorDomain() ==
                                                QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                                            !info.isErrorPage()
                                        ? BrowserLoadEnd::Loaded
                                        : BrowserLoadEnd::Failed);
              break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
              h->backend_load_ended(BrowserLoadEnd::Stopped);
              break;
          }
        });
    QObject::connect(page, &QWebEnginePage::urlChanged, c,
                     [h](const QUrl& url) { h->backend_url_changed(url); });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, c,
                     [h] { h->backend_render_ended(); });
    // ca_file is captured by value, since the constructor's reference may be gone when an error
    // arrives. The signal hands out a const error; the copy shares its state, so answering the
    // copy answers the engine.
    QObject::connect(page, &QWebEnginePage::certificateError, c,
                     [ca_file](const QWebEngineCertificateError& error) {
                       QWebEngineCertificateError e = error;
                       if (trusted_by_deployment(e, ca_file))
                         e.acceptCertificate();
                       else
                         e.rejectCertificate();
                     });
    // The refusal has to be sent back for this origin and feature, as the signal itself carries no
    // answer.
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, c,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                       page->setFeaturePermission(origin, feature,
                                                  QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, c,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, c,
                     [](QWebEngineFullScreenRequest request) { request.reject(); });
    QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, c,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    // The connection goes on without a client certificate, and the server decides whether that is
    // enough.
    QObject::connect(
        page, &QWebEnginePage::selectClientCertificate, c,
        [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    // authenticationRequired is left unanswered, which refuses the request.

    view_->setPage(page_);
  }

  // Deleting by hand fixes the order. The parent would delete its children in order of creation,
  // the profile before the view and its page. Each delete also takes the object off its parent's
  // list, so nothing is freed twice.
  ~WebEngineBackend() override {
    // Nothing reaches the owner while the engine goes; the page must go before its profile.
    context_.reset();
    delete page_;
    delete view_;
    delete profile_;
  }

  // A copy would delete the same page, view and profile again.
  WebEngineBackend(const WebEngineBackend&) = delete;
  WebEngineBackend& operator=(const WebEngineBackend&) = delete;

  QWidget* widget() override { return view_; }
  void load(const QUrl& url) override { page_->load(url); }

  void trigger(Action action) override {
    // These only start the action; its outcome reaches the host later through the loading and
    // address signals.
    switch (action) {
      case Action::Reload:
        page_->triggerAction(QWebEnginePage::Reload);
        break;
      case Action::Back:
        page_->triggerAction(QWebEnginePage::Back);
        break;
      case Action::Forward:
        page_->triggerAction(QWebEnginePage::Forward);
        break;
      case Action::Stop:
        page_->triggerAction(QWebEnginePage::Stop);
        break;
    }
  }

  bool loading() const override { return page_->isLoading(); }
  QUrl url() const override { return page_->url(); }

  // Returns at once; done is called later from the event loop, so a caller needing the value must
  // keep events running.
  void run_script(const QString& source, std::function<void(const QVariant&)> done) override {
    page_->runJavaScript(source, QWebEngineScript::ApplicationWorld, std::move(done));
  }

  void html(std::function<void(const QString&)> done) override { page_->toHtml(std::move(done)); }

 private:
  // Reset explicitly in the destructor: left to member destruction, it would go only after the
  // page, view and profile.
  std::unique_ptr<QObject> context_;  // receiver of every connection to the owner
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  SilentPage* page_ = nullptr;
};

}  // namespace
}  // namespace gui

// C linkage keeps the name unmangled, so it can be looked up as kBrowserBackendEntry. The version
// is compared before any argument is used, and the caller owns the returned object.
extern "C" __attribute__((visibility("default"))) gui::BrowserBackend* rh_browser_backend_create(
    int version, QWidget* parent, gui::BrowserBackendHost* host, const QString& document_script,
    const QString& ca_file) {
  if (version != gui::kBrowserBackendVersion || !host) return nullptr;
  return new gui::WebEngineBackend(parent, *host, document_script, ca_file);
}

// A lookup by name carries no type, so a signature that drifts from the header must fail here at
// compile time.
static_assert(std::is_same_v<decltype(&rh_browser_backend_create), gui::BrowserBackendCreate>);
