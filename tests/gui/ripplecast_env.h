/*
 * Lets a test drive the real main window and check the result from three sides: its controls, the
 * files and secrets it leaves, and the requests the services recorded. Env fills the folder first;
 * a test may then adjust deploy, timings or the profile before open() hands them to the window.
 * ui() and click() act on that window. The request helpers read the services' shared log from a
 * mark taken by the caller, so the mark has to be taken before the action under test. Process tags
 * and per-Env store names keep tests that run side by side apart.
 */
#pragma once
// A temporary program folder for Ripplecast's main window, against the stand-in services: the
// deployment file, a distribution profile, recording dialogs and shell, and a secret store.
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/profile.h"
#include "gui/click_label.h"
#include "gui/dialogs.h"
#include "gui/page_control.h"
#include "gui/qtext.h"
#include "gui/secret_store.h"
#include "gui/shell.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_main.h"
#include "support/controls.h"
#include "support/recording.h"
#include "support/services.h"

namespace rctest {

namespace fs = std::filesystem;
using testsupport::kTestIv;
using testsupport::kTestKey;
using testsupport::Services;

inline constexpr char kProfileTitle[] = "リプルキャスト　テスト配布版";

// The stand-in API's known credentials (tests/services/routes/twitter_api.py).
inline constexpr char kAccessToken[] = "1000000001-TestAccessToken00000000000000001";
inline constexpr char kAccessSecret[] = "TestAccessSecret00000000000000000000000001";
inline constexpr char kQuietToken[] = "1000000002-QuietAccessToken0000000000000001";
inline constexpr char kQuietSecret[] = "QuietAccessSecret0000000000000000000000001";

// Gives the CP932 bytes of a UTF-8 literal, the encoding write_profile() uses for the title.
inline std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}
inline QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}
inline std::string slurp(const fs::path& p) {
  return common::read_file(p);
}
// Replaces the whole file, so a test can call it again on the same path to change what the next
// window finds.
inline void put(const fs::path& p, const std::string& bytes) {
  common::write_file_atomic(p, bytes);
}

// A tag of this process (tests run side by side on the same services), and a fresh one per call.
inline std::string process_tag() {
  // The pid is the same for the whole run, so this tag alone does not tell two tests of one
  // process apart; fresh_tag() does.
  return "p" + std::to_string(QCoreApplication::applicationPid());
}
inline std::string fresh_tag() {
  static int serial = 0;
  // In process 4711 the calls give "p4711n1", "p4711n2" and so on. Compare tags whole: "p4711n1"
  // is also the beginning of "p4711n10".
  return process_tag() + "n" + std::to_string(++serial);
}

// deploy.ini for the stand-ins, made once per run.
inline const std::string& deploy_ini() {
  // The bytes are kept, not a path, because the temporary folder is deleted when the lambda
  // returns. The file therefore has to be read inside it.
  static const std::string bytes = [] {
    QTemporaryDir dir;
    const fs::path folder(dir.path().toStdString());
    Services::get().write_deploy(folder, "ripplecast");
    return slurp(folder / "deploy.ini");
  }();
  return bytes;
}

// One program folder with everything the window is given.
struct Env {
  // Declared first so that it is destroyed last: members go in reverse order, and the folder is
  // removed only after the store and the recorders are gone.
  QTemporaryDir dir;
  fs::path folder;
  // This Env's own copy of the settings, which a test may change without touching deploy.ini or
  // another Env.
  common::DeploySettings deploy;
  gui::RecordingDialogs dialogs;
  gui::RecordingShell shell;
  QString service;
  std::unique_ptr<gui::SecretStore> store;
  ripplecast::MainTimings timings;

  // Keyring goes through the system's secret store under this Env's service name; Memory keeps the
  // secrets in an object of this Env and ignores that name.
  enum class Store { Keyring, Memory };

  // With profile false the folder has no init.tbx, for a test of that case or one that calls
  // write_profile() itself with other values.
  explicit Env(bool profile = true, Store kind = Store::Keyring) {
    static int serial = 0;
    folder = fs::path(dir.path().toStdString());
    put(folder / "deploy.ini", deploy_ini());
    deploy = common::load_deploy(folder / "deploy.ini");
    // load_deploy() reports failure through this flag, so it is checked here; otherwise a test
    // would fail later, in a window without its settings.
    if (!deploy.loaded) throw std::runtime_error("deploy.ini not written");
    // The second Env of process 4711 gets "RipplecastTest-4711-2", so neither another Env nor
    // another process reads its keyring entries.
    service = QStringLiteral("RipplecastTest-%1-%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(++serial);
    if (kind == Store::Keyring)
      store = std::make_unique<gui::KeychainStore>(service);
    else
      store = std::make_unique<gui::MemorySecretStore>();
    // These three limits are set to 5 s; the other timings keep the defaults of MainTimings.
    timings.api_read_timeout_ms = 5000;
    timings.token_read_timeout_ms = 5000;
    timings.ping_read_timeout_ms = 5000;
    if (profile) write_profile();
  }

  // Builds the profile line, encrypts it and replaces init.tbx. Call it before open() for the
  // window to start with it.
  void write_profile(const char* title = kProfileTitle, int aff_type = 1,
                     const std::string& dist_account = "dist_account") {
    common::Profile p;
    p.aff_type = aff_type;
    p.aff_id = "aff01";
    p.dist_account = dist_account;
    // Derived from the account just set, so the two agree whichever dist_account a test passes.
    // Setting the account after this line would break that.
    p.check_char = common::profile_check_char(p.dist_account);
    p.profile_title = sj(title);
    const auto line = common::format_profile(p, common::ProfileLayout::Ripplecast);
    put(folder / "init.tbx", common::Encode(line, kTestKey, kTestIv));
  }

  // Points a host of the deployment at another stand-in service.
  void use_service(const std::string& host_key, const std::string& service_name) {
    // Changes only the settings in memory, adding the key if it is new; deploy.ini on disk stays
    // as it was. Call it before open().
    deploy.hosts[host_key] = Services::get().host(service_name);
  }

  std::unique_ptr<ripplecast::TfrmMain> open() {
    // The window works with this Env's dialogs, shell and store, so let it go before the Env.
    // Opening again after that acts as a second run of the program on the same folder and secrets.
    return std::make_unique<ripplecast::TfrmMain>(
        ripplecast::MainServices{dialogs, shell, *store, folder, deploy, timings});
  }

  // The window makes the program folder the working folder; leave it before it goes.
  ~Env() { fs::current_path(fs::temp_directory_path()); }

  // Read from disk at each call, so it shows what has been saved by now, not what the window still
  // holds.
  common::IniFile config() const { return common::IniFile::load(folder / "config.ini"); }
  // The password where the window saved it: the store's entry, else APinit; empty for none.
  std::string password() const {
    const gui::SecretAnswer a =
        gui::read_now(*store, QString::fromLatin1(ripplecast::kPasswordName));
    // Only a value ends the search here. A store without the entry and one that did not answer
    // both lead on to the file, while a stored empty value is returned as it is.
    if (a.kind == gui::SecretAnswer::Kind::Value) return gui::from_q(a.value);
    if (!fs::exists(folder / ripplecast::kPasswordFile)) return {};
    return common::Decode(slurp(folder / ripplecast::kPasswordFile), kTestKey, kTestIv);
  }
};

// The main window's controls by their component names: ui(w).bGetAll() as the window has
// ui->bGetAll.
struct Form {
  // Not owned. The controls are looked up at each call, so a Form must not be used after its
  // window is gone.
  const QObject* w;
  QFrame* Panel1() const { return testsupport::control<QFrame>(w, "Panel1"); }
  QLabel* Label1() const { return testsupport::control<QLabel>(w, "Label1"); }
  gui::ClickLabel* lblVer() const { return testsupport::control<gui::ClickLabel>(w, "lblVer"); }
  QFrame* Panel4() const { return testsupport::control<QFrame>(w, "Panel4"); }
  QGroupBox* grpLOGIN() const { return testsupport::control<QGroupBox>(w, "grpLOGIN"); }
  QLabel* Label2() const { return testsupport::control<QLabel>(w, "Label2"); }
  ripplecast::TCBEditEx* eID() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eID");
  }
  QLabel* Label3() const { return testsupport::control<QLabel>(w, "Label3"); }
  ripplecast::TCBEditEx* ePASS() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "ePASS");
  }
  QPushButton* bGetToken() const { return testsupport::control<QPushButton>(w, "bGetToken"); }
  QLabel* Label4() const { return testsupport::control<QLabel>(w, "Label4"); }
  ripplecast::TCBEditEx* eAT() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eAT");
  }
  QLabel* Label5() const { return testsupport::control<QLabel>(w, "Label5"); }
  ripplecast::TCBEditEx* eATS() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eATS");
  }
  QLabel* imfDef() const { return testsupport::control<QLabel>(w, "imfDef"); }
  gui::PageControl* PageControl1() const {
    return testsupport::control<gui::PageControl>(w, "PageControl1");
  }
  QWidget* TabSheet1() const { return testsupport::control<QWidget>(w, "TabSheet1"); }
  QPushButton* bGetAll() const { return testsupport::control<QPushButton>(w, "bGetAll"); }
  QPushButton* bWatch() const { return testsupport::control<QPushButton>(w, "bWatch"); }
  QPushButton* bReport() const { return testsupport::control<QPushButton>(w, "bReport"); }
  QPushButton* bSources() const { return testsupport::control<QPushButton>(w, "bSources"); }
  QLabel* lblSyori() const { return testsupport::control<QLabel>(w, "lblSyori"); }
  QLabel* lblIngKWD() const { return testsupport::control<QLabel>(w, "lblIngKWD"); }
  QTableWidget* LvItiran() const { return testsupport::control<QTableWidget>(w, "LvItiran"); }
  QPushButton* SpeedButton6() const { return testsupport::control<QPushButton>(w, "SpeedButton6"); }
  QPushButton* bSave() const { return testsupport::control<QPushButton>(w, "bSave"); }
  QPushButton* bHistory() const { return testsupport::control<QPushButton>(w, "bHistory"); }
  QWidget* TabSheet2() const { return testsupport::control<QWidget>(w, "TabSheet2"); }
  QLabel* Label6() const { return testsupport::control<QLabel>(w, "Label6"); }
  ripplecast::TCBEditEx* eKwd() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eKwd");
  }
  QGroupBox* GroupBox1() const { return testsupport::control<QGroupBox>(w, "GroupBox1"); }
  QRadioButton* rdoMode1() const { return testsupport::control<QRadioButton>(w, "rdoMode1"); }
  QRadioButton* rdoMode2() const { return testsupport::control<QRadioButton>(w, "rdoMode2"); }
  QPushButton* bKensaku() const { return testsupport::control<QPushButton>(w, "bKensaku"); }
  QPushButton* bMKensaku() const { return testsupport::control<QPushButton>(w, "bMKensaku"); }
  QScrollArea* sbTweet() const { return testsupport::control<QScrollArea>(w, "sbTweet"); }
  QPlainTextEdit* memTweet() const { return testsupport::control<QPlainTextEdit>(w, "memTweet"); }
  QLabel* lblTweetLeft() const { return testsupport::control<QLabel>(w, "lblTweetLeft"); }
  QPushButton* bPost() const { return testsupport::control<QPushButton>(w, "bPost"); }
  QPushButton* SpeedButton1() const { return testsupport::control<QPushButton>(w, "SpeedButton1"); }
  QStatusBar* StatusBar1() const { return testsupport::control<QStatusBar>(w, "StatusBar1"); }
  QFrame* Panel2() const { return testsupport::control<QFrame>(w, "Panel2"); }
  QFrame* Panel6() const { return testsupport::control<QFrame>(w, "Panel6"); }
  QLabel* Image1() const { return testsupport::control<QLabel>(w, "Image1"); }
  gui::ClickLabel* Label8() const { return testsupport::control<gui::ClickLabel>(w, "Label8"); }
  QFrame* Panel3() const { return testsupport::control<QFrame>(w, "Panel3"); }
  QPushButton* bEnd() const { return testsupport::control<QPushButton>(w, "bEnd"); }
  QTimer* timerSup() const { return testsupport::control<QTimer>(w, "timerSup"); }
};
template <typename W>
Form ui(const W& w) {
  return {testsupport::window_of(w)};
}

inline void click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton);
}

inline bool ends_with(const std::string& s, const std::string& end) {
  // The size check comes first because the subtraction would wrap round for an end longer than s.
  // For "/a/b" and "/b" it compares 2 characters from position 4 - 2 = 2. An empty end matches
  // every string.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Waits until the services have seen `count` requests on `service` with a path ending so.
inline std::vector<nlohmann::json> wait_requests(
    size_t mark, const std::string& service,
    const std::function<bool(const std::string&)>& path_matches, size_t count) {
  std::vector<nlohmann::json> hits;
  // At most 300 looks with 20 ms between them, about 6 s in all. On a timeout the hits so far are
  // returned without an error, so the caller must check the size; there can also be more than
  // `count`.
  for (int i = 0; i < 300; ++i) {
    // Each look fetches everything since the mark again, so hits kept from the last look would be
    // counted twice.
    hits.clear();
    for (const auto& r : Services::get().requests_since(mark, service))
      if (path_matches(r.at("path").get<std::string>())) hits.push_back(r);
    if (hits.size() >= count) break;
    // Runs the event loop while waiting, so that a window in this same process can go on sending
    // its requests; a plain sleep would hold it up.
    QTest::qWait(20);
  }
  return hits;
}

inline std::vector<nlohmann::json> wait_requests(size_t mark, const std::string& service,
                                                 const std::string& path_end, size_t count) {
  // Capturing path_end by reference is fine here, as the lambda is used only until this call
  // returns.
  return wait_requests(
      mark, service, [&](const std::string& path) { return ends_with(path, path_end); }, count);
}

// The parameters of a recorded request (query and form body), decoded as UTF-8.
inline std::map<QString, QString> params_of(const nlohmann::json& r) {
  std::map<QString, QString> out;
  // The body comes second, so its value replaces one of the same name in the query. Within one
  // part the last of several equal names stays.
  for (const char* part : {"query", "body"}) {
    QString text = QString::fromStdString(r.at(part).get<std::string>());
    // QUrlQuery leaves a plus as it is, though forms use it for a space. It must be replaced
    // before decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    text.replace('+', ' ');
    for (const auto& [k, v] : QUrlQuery(text).queryItems(QUrl::FullyDecoded)) out[k] = v;
  }
  return out;
}

// Requests since a mark to a path on a service whose parameter `name` equals `value`.
inline std::vector<std::map<QString, QString>> requests_with(size_t mark,
                                                             const std::string& service,
                                                             const std::string& path,
                                                             const QString& name,
                                                             const QString& value) {
  // Looks once and does not wait, so use wait_requests() first where the request may still be on
  // its way. The path must match whole here, not just at its end.
  std::vector<std::map<QString, QString>> out;
  for (const auto& r : Services::get().requests_since(mark, service)) {
    if (r.at("path").get<std::string>() != path) continue;
    auto p = params_of(r);
    auto it = p.find(name);
    // A request without the parameter is left out even when `value` is empty; only one that sends
    // it empty matches then.
    if (it != p.end() && it->second == value) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace rctest
