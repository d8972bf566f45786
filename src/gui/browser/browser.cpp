#include "gui/browser/browser.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "gui/app_setup.h"
#include "gui/module_loader.h"
#include "gui/wait_pump.h"

namespace gui {

namespace {

const char* const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Reports, through the console, each new main-frame document (with an id of its own) and when
// it has been parsed (DOMContentLoaded: whatever its pictures, scripts and frames still do),
// and each sub-frame's "load" event. It runs in the application world, so pages can neither
// see nor fake the token.
const char* const kChannelScript = R"JS(
(function () {
  var t = "%1";
  if (window === window.top) {
    var d = String(Math.random()).slice(2);
    console.debug(t + " commit " + d);
    document.addEventListener("DOMContentLoaded", function () {
      if (location.protocol !== "chrome-error:") console.debug(t + " ready " + d);
    });
    return;
  }
  window.addEventListener("load", function () {
    if (location.protocol !== "chrome-error:") console.debug(t + " frame");
  });
})();
)JS";

// Element scripts: T is the live collection of the tag's elements, a the arguments.
const char* const kElementsBody = R"JS(
  var out = [];
  for (var i = 0; i < T.length; i++) {
    var el = T[i], at = [];
    for (var k = 0; k < a[1].length; k++) {
      var v = el.getAttribute(a[1][k]);
      at.push(v === null ? null : String(v));
    }
    out.push([String(el.id), el.getAttribute("class") || "", a[2] ? el.innerHTML : "", at]);
  }
  return out;
)JS";
const char* const kCountBody = "return T.length;";
const char* const kAttributeBody = R"JS(
  var el = T[a[1]];
  if (!el) return null;
  var v = el.getAttribute(a[2]);
  return v === null ? null : String(v);
)JS";
const char* const kSetAttributeBody = R"JS(
  var el = T[a[1]];
  if (!el) return false;
  el.setAttribute(a[2], a[3]);
  if (a[2].toLowerCase() === "value" && "value" in el) el.value = a[3];
  return true;
)JS";
const char* const kClickBody = R"JS(
  var el = T[a[1]];
  if (!el) return false;
  el.click();
  return true;
)JS";

QString new_token() {
  const quint64 a = QRandomGenerator::system()->generate64();
  const quint64 b = QRandomGenerator::system()->generate64();
  return QStringLiteral("rh-%1%2")
      .arg(a, 16, 16, QLatin1Char('0'))
      .arg(b, 16, 16, QLatin1Char('0'));
}

}  // namespace

void prepare_browser_engine(const QStringList& extra_flags) {
  QStringList flags =
      QString::fromLocal8Bit(qgetenv(kFlagsVariable)).split(' ', Qt::SkipEmptyParts);
  auto add = [&flags](const QString& flag) {
    if (!flags.contains(flag)) flags << flag;
  };
  // The engine's sandbox cannot run as root; elsewhere it stays on.
  if (geteuid() == 0) add(QStringLiteral("--no-sandbox"));
  // A hidden page (the scraper's) must run its scripts on time.
  add(QStringLiteral("--disable-background-timer-throttling"));
  add(QStringLiteral("--disable-renderer-backgrounding"));
  // The engine's own log (certificates it refuses before the deployment's CA is asked, the
  // graphics it finds) only in a session that wants debugging output.
  const bool logging_chosen = std::any_of(flags.begin(), flags.end(), [](const QString& f) {
    return f.startsWith(QLatin1String("--log-level")) ||
           f.startsWith(QLatin1String("--enable-logging"));
  });
  if (!logging_chosen && !debug_output_wanted()) add(QStringLiteral("--log-level=3"));
  for (const QString& f : extra_flags) add(f);
  qputenv(kFlagsVariable, flags.join(' ').toLocal8Bit());
  // Software drawing. The engine otherwise makes Qt create an OpenGL context when it starts,
  // which loads the GL driver (some 50 MB resident); the windows need no OpenGL, and the engine
  // composes its pages in software just as well. A user who wants the GPU path sets these.
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // Linked in, the engine would set this itself before the QApplication exists; loaded later
  // from its module it cannot, and it needs it whenever OpenGL is in use.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The install rules name the module's folder; a build without them finds it beside the
// executable or in the build tree only.
#ifndef RH_BROWSER_ENGINE_INSTALLED
#define RH_BROWSER_ENGINE_INSTALLED ""
#endif

namespace {

// The module's entry point once it is loaded; the module stays for the process's lifetime.
BrowserBackendCreate engine_entry = nullptr;
// The deployment's extra CA, for engines made from now on.
QString trusted_ca_file;

BrowserBackendCreate load_engine() {
  if (engine_entry) return engine_entry;
  // Started from a module without it, the engine crashes in its first page.
  if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
    qWarning(
        "Browser engine not started: prepare_browser_engine() was not called before the "
        "application object was made");
    return nullptr;
  }
  const gui::ModuleSearch search{QLatin1String(kBrowserEngineFileName), "RH_BROWSER_ENGINE",
                                 QStringLiteral(RH_BROWSER_ENGINE_INSTALLED),
                                 QStringLiteral(RH_BROWSER_ENGINE_BUILT)};
  auto entry = reinterpret_cast<BrowserBackendCreate>(
      gui::load_module_entry(search, kBrowserBackendEntry, "Browser engine module"));
  if (!entry) return nullptr;
  engine_entry = entry;
  return entry;
}

}  // namespace

void set_browser_ca_file(const QString& pem_file) {
  trusted_ca_file = pem_file;
}

Browser::Browser(QWidget* parent, int script_timeout_ms)
    : QWidget(parent), layout_(new QVBoxLayout(this)), script_timeout_ms_(script_timeout_ms) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

Browser::~Browser() = default;

bool Browser::ensure_engine() {
  if (backend_) return true;
  const BrowserBackendCreate create = load_engine();
  if (!create) return false;
  const QString token = new_token();
  std::unique_ptr<BrowserBackend> backend(create(kBrowserBackendVersion, this, this,
                                                 QString::fromLatin1(kChannelScript).arg(token),
                                                 trusted_ca_file));
  if (!backend) {
    qWarning() << "Browser engine module refused interface version" << kBrowserBackendVersion;
    return false;
  }
  channel_token_ = token;
  backend_ = std::move(backend);
  layout_->addWidget(backend_->widget());
  return true;
}

void Browser::end_engine() {
  backend_.reset();
  main_loading_ = main_committed_ = main_ready_ = main_failed_ = loaded_once_ = false;
  main_document_.clear();
}

void Browser::set_silent(bool silent) {
  silent_ = silent;
}

bool Browser::navigate(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (address.isEmpty() || !url.isValid() || url.isRelative()) return false;
  if (!ensure_engine()) return false;
  backend_->load(url);
  return true;
}

bool Browser::reload() {
  if (!backend_ || backend_->url().isEmpty()) return false;
  backend_->trigger(BrowserBackend::Action::Reload);
  return true;
}

void Browser::back() {
  if (backend_) backend_->trigger(BrowserBackend::Action::Back);
}

void Browser::forward() {
  if (backend_) backend_->trigger(BrowserBackend::Action::Forward);
}

void Browser::stop() {
  if (backend_) backend_->trigger(BrowserBackend::Action::Stop);
}

bool Browser::busy() const {
  return backend_ && backend_->loading();
}

QString Browser::address() const {
  return backend_ ? backend_->url().toString() : QString();
}

bool Browser::has_document() const {
  return backend_ && loaded_once_;
}

void Browser::backend_load_started() {
  main_loading_ = true;
  main_committed_ = false;
  main_ready_ = false;
  main_document_.clear();
  main_failed_ = false;
}

void Browser::backend_load_ended(BrowserLoadEnd end) {
  if (end == BrowserLoadEnd::Stopped) {
    main_loading_ = false;
    Q_EMIT download_complete();
    return;
  }
  on_load_finished(end == BrowserLoadEnd::Loaded);
}

void Browser::backend_render_ended() {
  if (!main_loading_) return;
  main_loading_ = false;
  main_failed_ = true;
  Q_EMIT navigate_error(backend_->url());
  Q_EMIT download_complete();
}

void Browser::backend_console(const QString& message, int line, const QString& source) {
  if (message.startsWith(channel_token_ + ' ')) {
    on_channel_message(message.mid(channel_token_.size() + 1));
    return;
  }
  qDebug().noquote() << "js:" << source << line << message;
}

void Browser::on_load_finished(bool loaded) {
  main_loading_ = false;
  loaded_once_ = true;
  const QUrl url = backend_->url();
  if (loaded) {
    if (!main_ready_) Q_EMIT navigate_complete(url);
    main_ready_ = true;
    Q_EMIT document_complete(url);
  } else {
    main_failed_ = true;
    Q_EMIT navigate_error(url);
  }
  Q_EMIT download_complete();
}

void Browser::backend_url_changed(const QUrl& url) {
  // A change while nothing loads is a move within the document: nothing is loaded for it.
  if (main_loading_ || !loaded_once_) return;
  Q_EMIT navigate_complete(url);
  Q_EMIT document_complete(url);
}

void Browser::on_channel_message(const QString& message) {
  if (message.startsWith(QLatin1String("commit "))) {
    // A new document, also one that replaces another before its load ended (a history move
    // made meanwhile): its own navigation is still to complete.
    main_committed_ = true;
    loaded_once_ = true;
    main_ready_ = false;
    main_document_ = message.mid(7);
  } else if (message.startsWith(QLatin1String("ready "))) {
    // The main document has been parsed: its navigation is complete, even while pictures,
    // scripts or frames of it still load. Only the document of the load under way counts.
    if (main_loading_ && main_committed_ && !main_ready_ && message.mid(6) == main_document_) {
      main_ready_ = true;
      Q_EMIT navigate_complete(backend_->url());
    }
  } else if (message == QLatin1String("frame")) {
    // A frame of the document that is being replaced does not count.
    if (main_committed_ || !main_loading_) Q_EMIT document_complete(backend_->url());
  }
}

namespace {

// Pumps until a callback has answered, the browser is gone or aborted, or time runs out.
template <typename Start>
std::optional<QVariant> await_answer(QPointer<Browser> browser, int timeout_ms, Start start) {
  struct Answer {
    bool done = false;
    QVariant value;
  };
  auto answer = std::make_shared<Answer>();
  start([answer](const QVariant& v) {
    answer->done = true;
    answer->value = v;
  });
  const WaitEnd end =
      pump_until([&] { return answer->done || !browser; },
                 Deadline::in(std::chrono::milliseconds(timeout_ms)), browser->stop_token());
  if (end == WaitEnd::Deadline) throw BrowserError("ブラウザが応答しません");
  if (end == WaitEnd::Stopped || !browser) return std::nullopt;
  return answer->value;
}

}  // namespace

std::optional<QByteArray> Browser::run_script(const QString& source) {
  if (aborted()) return std::nullopt;
  BrowserBackend* backend = backend_.get();
  auto v = await_answer(this, script_timeout_ms_,
                        [backend, &source](auto done) { backend->run_script(source, done); });
  if (!v) return std::nullopt;
  if (v->typeId() != QMetaType::QString) throw BrowserError("ページのスクリプトが答えませんでした");
  return v->toString().toUtf8();
}

QVariant Browser::evaluate(const QString& function_body, const QVariantList& args) {
  if (!has_document()) throw BrowserError("ブラウザにドキュメントがありません");
  const QByteArray json =
      QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact);
  const QString source = QStringLiteral(
                             "(function (a) { try { var T = document.getElementsByTagName(a[0]);"
                             " var r = (function () { %1 })(); return JSON.stringify({r: r});"
                             " } catch (e) { return JSON.stringify({e: String(e)}); } })(%2)")
                             .arg(function_body, QString::fromUtf8(json));
  const auto answer = run_script(source);
  if (!answer) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*answer, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw BrowserError("ページのスクリプトの答えが読めません");
  const QJsonObject obj = doc.object();
  if (obj.contains(QLatin1String("e")))
    throw BrowserError("ページのスクリプトが失敗しました: " +
                       obj.value(QLatin1String("e")).toString().toStdString());
  return obj.value(QLatin1String("r")).toVariant();
}

QString Browser::html() {
  if (!has_document()) return {};
  if (aborted()) return {};
  BrowserBackend* backend = backend_.get();
  auto v = await_answer(this, script_timeout_ms_, [backend](auto done) {
    backend->html([done](const QString& s) { done(QVariant(s)); });
  });
  return v ? v->toString() : QString();
}

std::vector<BrowserElement> Browser::elements(const QString& tag, const QStringList& attributes,
                                              bool with_inner_html) {
  const QVariant r = evaluate(QString::fromLatin1(kElementsBody),
                              {tag, QVariant(attributes), QVariant(with_inner_html)});
  std::vector<BrowserElement> out;
  const QVariantList rows = r.toList();
  out.reserve(static_cast<size_t>(rows.size()));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QVariantList row = rows[i].toList();
    if (row.size() != 4) throw BrowserError("ページのスクリプトの答えが読めません");
    BrowserElement e;
    e.index = static_cast<int>(i);
    e.id = row[0].toString();
    e.class_name = row[1].toString();
    e.inner_html = row[2].toString();
    for (const QVariant& v : row[3].toList())
      e.attributes.push_back(v.isNull() ? std::nullopt : std::optional<QString>(v.toString()));
    out.push_back(std::move(e));
  }
  return out;
}

int Browser::count(const QString& tag) {
  return evaluate(QString::fromLatin1(kCountBody), {tag}).toInt();
}

std::optional<QString> Browser::attribute(const QString& tag, int index, const QString& name) {
  const QVariant r = evaluate(QString::fromLatin1(kAttributeBody), {tag, index, name});
  if (r.isNull() || !r.isValid()) return std::nullopt;
  return r.toString();
}

bool Browser::set_attribute(const QString& tag, int index, const QString& name,
                            const QString& value) {
  return evaluate(QString::fromLatin1(kSetAttributeBody), {tag, index, name, value}).toBool();
}

bool Browser::click(const QString& tag, int index) {
  return evaluate(QString::fromLatin1(kClickBody), {tag, index}).toBool();
}

}  // namespace gui
