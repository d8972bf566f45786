// The Mastodon authorisation through the real browser window against the stand-in server: the
// test plays the user, who signs in and allows the program on the server's own pages while the
// program only watches. The whole story from the window alone (choose Mastodon and a server,
// authorise, search a word and a tag, mentions, post, quote, and the account found again after a
// restart with its token in the keyring), and the pages that end an authorisation.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <cctype>
#include <memory>

#include "browser_env.h"
#include "common/at_exit.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "mastodon_env.h"
#include "ripplecast/account_settings.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tweet_panels.h"

using ripplecast::TfrmMain;
using namespace rctest;

namespace {

// The user in the browser window: signs in with an address of `name` and allows (or denies) the
// program. With `close_on_code_page` the user closes the window on the page after the decision
// and, when asked, pastes the code the server issued (`paste`: that code, or what is given).
class User : public QObject {
 public:
  enum class Paste { IssuedCode, Given };
  User(TfrmMain& w, Env& env, std::string name, bool allow = true)
      : w_(w), env_(env), name_(std::move(name)), allow_(allow) {
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    timer_.start(100);
  }
  void close_on_code_page(Paste paste, std::optional<QString> given = {}) {
    close_ = true;
    paste_ = paste;
    given_ = std::move(given);
  }
  bool signed_in() const { return signed_in_; }
  bool decided() const { return decided_; }

 private:
  static int index_of(gui::Browser& b, const char* tag, const char* id) {
    for (const gui::BrowserElement& e : b.elements(QString::fromLatin1(tag), {}, false))
      if (e.id == QLatin1String(id)) return e.index;
    return -1;
  }

  void step() {
    if (acting_ || !w_.sub2_made() || !w_.frmSub2()->isVisible()) return;
    acting_ = true;
    const common::AtExit done([this] { acting_ = false; });
    auto* b = w_.frmSub2()->findChild<gui::Browser*>();
    if (!b || !b->has_document() || b->busy()) return;
    const QUrl at(b->address());
    try {
      if (at.path() == QLatin1String("/oauth/authorize") && !signed_in_) {
        const int email = index_of(*b, "input", "user_email");
        const int password = index_of(*b, "input", "user_password");
        const int button = index_of(*b, "button", "sign_in");
        if (email < 0 || password < 0 || button < 0) return;
        b->set_attribute("input", email, "value", QString::fromStdString(name_ + "@example.com"));
        b->set_attribute("input", password, "value", "secret words");
        signed_in_ = true;
        b->click("button", button);
      } else if (at.path() == QLatin1String("/oauth/authorize") && !decided_) {
        const int button = index_of(*b, "button", allow_ ? "approve" : "deny");
        if (button < 0) return;
        decided_ = true;
        b->click("button", button);
      } else if (close_ && decided_ && at.path() == QLatin1String("/oauth/authorize/native")) {
        close_ = false;
        if (paste_ == Paste::IssuedCode) {
          net::HttpClient c(test_client_settings());
          const auto code =
              nlohmann::json::parse(c.get(mastodon_base() + "/test/code?user=" + name_))["code"];
          env_.dialogs.input_answers = {QString::fromStdString(code.get<std::string>())};
        } else {
          env_.dialogs.input_answers = {given_};
        }
        w_.frmSub2()->close();
      }
    } catch (const gui::BrowserError&) {
      // A page on its way out; the next tick looks again.
    }
  }

  TfrmMain& w_;
  Env& env_;
  std::string name_;
  bool allow_;
  bool close_ = false;
  Paste paste_ = Paste::Given;
  std::optional<QString> given_;
  bool signed_in_ = false;
  bool decided_ = false;
  bool acting_ = false;
  QTimer timer_;
};

// The story runs on a copy of the server of its own, so the requests there are its own.
constexpr char kProbe[] = "mastodon_probe";

std::vector<nlohmann::json> probe_requests(size_t mark, const std::string& path) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Services::get().requests_since(mark, kProbe))
    if (r.at("path").get<std::string>() == path) out.push_back(r);
  return out;
}

std::unique_ptr<TfrmMain> open_shown(Env& env) {
  auto w = env.open();
  ui(w).timerSup()->stop();
  w->show();
  return w;
}

void choose_mastodon(TfrmMain& w, const std::string& server) {
  mui(&w).cmbKind()->setCurrentIndex(1);
  mui(&w).eServer()->setText(QString::fromStdString(server));
}

}  // namespace

// The whole story, with the secrets in a keyring of the test's own.
class MastodonStoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void from_the_window_alone() {
    Env env;
    auto w = open_shown(env);
    const std::string name = mastodon_user("story");
    // A bare host: https:// is added.
    choose_mastodon(*w, mastodon_host(kProbe));
    auto user = std::make_unique<User>(*w, env, name);
    const size_t mark = Services::get().mark();
    click(mui(w).bAuthorize());
    QVERIFY(user->signed_in() && user->decided());
    user.reset();
    // The stand-in names the account after its user, with a capital.
    std::string display = name;
    display[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(display[0])));
    QCOMPARE(env.dialogs.messages(),
             QStringList{QString::fromStdString("認証しました: @" + name + " (" + display + ")")});
    QVERIFY(!w->frmSub2()->isVisible());
    QCOMPARE(mui(w).lblMAccount()->text(),
             QString::fromStdString("@" + name + "@" + mastodon_host(kProbe)));
    // Registered once, with PKCE, and the token checked.
    QCOMPARE(probe_requests(mark, "/api/v1/apps").size(), size_t(1));
    const auto authorize = probe_requests(mark, "/oauth/authorize");
    QVERIFY(!authorize.empty());
    const QUrlQuery query(QString::fromStdString(authorize[0]["query"].get<std::string>()));
    QCOMPARE(query.queryItemValue("code_challenge_method"), QString("S256"));
    QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
             QString("urn:ietf:wg:oauth:2.0:oob"));
    const auto token_requests = probe_requests(mark, "/oauth/token");
    QCOMPARE(token_requests.size(), size_t(1));
    QVERIFY(params_of(token_requests[0]).count("code_verifier"));
    const auto verified = probe_requests(mark, "/api/v1/accounts/verify_credentials");
    QCOMPARE(verified.size(), size_t(1));
    const std::string bearer = verified[0]["headers"]["authorization"];

    // A word and a tag, and the mentions.
    ui(w).PageControl1()->setCurrentWidget(ui(w).TabSheet2());
    ui(w).eKwd()->setText(u("台風"));
    click(ui(w).bKensaku());
    QCOMPARE(w->tweet_panels()->shown_count(), 60);
    ui(w).eKwd()->setText("#ripple");
    click(ui(w).bKensaku());
    QCOMPARE(w->tweet_panels()->shown_count(), 100);
    click(ui(w).bMKensaku());
    QCOMPARE(w->tweet_panels()->shown_count(), 45);
    // A post, and a quote of a panel.
    env.dialogs.calls.clear();
    ui(w).memTweet()->setPlainText(u("こんにちは"));
    click(ui(w).bPost());
    QCOMPARE(env.dialogs.messages(), QStringList{u("投稿しました.")});
    click(w->tweet_panels()->slot(1).bRT);
    ui(w).memTweet()->textCursor().insertText(u("読みました"));
    click(ui(w).bPost());
    const nlohmann::json posts = mastodon_posts(name, kProbe);
    QCOMPARE(posts.size(), size_t(2));
    QCOMPARE(posts[1]["status"].get<std::string>(), std::string("読みました"));
    QVERIFY(posts[1]["quoted_status_id"].is_string());
    for (const auto& r : Services::get().requests_since(mark, kProbe))
      if (r["path"] == "/api/v1/statuses")
        QCOMPARE(r["headers"]["authorization"].get<std::string>(), bearer);

    // A restart: the account again, its token from the keyring and nowhere else.
    w.reset();
    const std::string token = bearer.substr(7);
    const gui::SecretAnswer kept =
        gui::read_now(*env.store, QString::fromLatin1(ripplecast::kMastodonTokenName));
    QCOMPARE(kept.kind, gui::SecretAnswer::Kind::Value);
    QCOMPARE(kept.value, QString::fromStdString(token));
    const std::string config = slurp(env.folder / "config.ini");
    QVERIFY(config.find(token) == std::string::npos);
    QVERIFY(config.find("KIND=Mastodon") != std::string::npos);
    QVERIFY(!fs::exists(env.folder / "MATinit"));
    w = open_shown(env);
    QCOMPARE(mui(w).cmbKind()->currentIndex(), 1);
    QCOMPARE(mui(w).lblMAccount()->text(),
             QString::fromStdString("@" + name + "@" + mastodon_host(kProbe)));
    const size_t again = Services::get().mark();
    env.dialogs.calls.clear();
    ui(w).eKwd()->setText(u("猫"));
    click(ui(w).bKensaku());
    QVERIFY(env.dialogs.calls.empty());
    QCOMPARE(w->tweet_panels()->shown_count(), 60);
    const auto searched = probe_requests(again, "/api/v2/search");
    QVERIFY(!searched.empty());
    QCOMPARE(searched[0]["headers"]["authorization"].get<std::string>(), bearer);
  }
};

// Authorisations that end without an account, each with a clear message and nothing kept.
class MastodonPagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void servers_that_cannot_be_used_are_told_before_any_page() {
    struct Case {
      std::string server;
      const char* message;
      const char* service;  // where a registration would have gone
    } cases[] = {
        {Services::get().host("generic_tls"), "マストドンのサーバーではないようです",
         "generic_tls"},
        {Services::get().host("badtls"), "証明書", "badtls"},
        // The server under a name of its own, so that other tests' requests are not counted.
        {"http://localhost:" + mastodon_host().substr(mastodon_host().rfind(':') + 1),
         "https のものだけ", "mastodon"},
        {"", "入力してください", "mastodon"},
        {"https://" + Services::get().host("refused"), "接続できませんでした", "refused"},
    };
    Env env{true, Env::Store::Memory};
    auto w = open_shown(env);
    for (const Case& c : cases) {
      env.dialogs.calls.clear();
      choose_mastodon(*w, c.server);
      const size_t mark = Services::get().mark();
      click(mui(w).bAuthorize());
      const QStringList shown = env.dialogs.messages();
      QVERIFY2(shown.size() == 1 && shown[0].contains(u(c.message)), qPrintable(shown.join('|')));
      QVERIFY(!w->sub2_made() || !w->frmSub2()->isVisible());
      // No registration: on the server under its own name nothing at all was asked.
      for (const auto& r : Services::get().requests_since(mark, c.service)) {
        const std::string path = r["path"];
        if (std::string(c.service) != "mastodon")
          QVERIFY(path != "/api/v1/apps");
        else if (r["headers"].value("host", "").rfind("localhost", 0) == 0)
          QVERIFY(path == "/oauth/authorize/native");  // another test's browser sent there
      }
      QCOMPARE(mui(w).lblMAccount()->text(), u("未認証"));
      QVERIFY(mui(w).bAuthorize()->isEnabled());
    }
  }

  void pages_that_end_the_authorisation() {
    struct Case {
      const char* kind;
      bool allow;
      std::optional<User::Paste> close;  // closes the window on the code page
      std::optional<QString> given;
      const char* message;  // in the only message
      bool authorised;
    } cases[] = {
        {"denier", false, std::nullopt, std::nullopt, "認証が拒否されました", false},
        {"redirect", true, std::nullopt, std::nullopt, "別のホスト（localhost）", false},
        {"nocode", true, User::Paste::IssuedCode, std::nullopt, "認証しました", true},
        {"nocode", true, User::Paste::Given, std::nullopt, "認証コードがないため", false},
        {"nocode", true, User::Paste::Given, QString("not-the-code"), "期限が切れています", false},
    };
    for (const Case& c : cases) {
      Env env{true, Env::Store::Memory};
      auto w = open_shown(env);
      choose_mastodon(*w, mastodon_host());
      User user(*w, env, mastodon_user(c.kind), c.allow);
      if (c.close) user.close_on_code_page(*c.close, c.given);
      click(mui(w).bAuthorize());
      const QStringList shown = env.dialogs.messages();
      QVERIFY2(shown.size() == 1 && shown[0].contains(u(c.message)), qPrintable(shown.join('|')));
      QVERIFY(!w->frmSub2()->isVisible());
      QCOMPARE(mui(w).lblMAccount()->text().startsWith('@'), c.authorised);
      if (!c.authorised) {
        // Nothing of it is kept.
        w.reset();
        auto& values = static_cast<gui::MemorySecretStore&>(*env.store).values;
        QVERIFY(!values.count("MAT") || values["MAT"].isEmpty());
        QCOMPARE(env.config().get_string("MASTODON", "ACCOUNT"), std::string());
      }
    }
  }

  void closing_the_program_during_an_authorisation_ends_it() {
    Env env{true, Env::Store::Memory};
    auto w = open_shown(env);
    choose_mastodon(*w, mastodon_host());
    bool closed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      // Once the server's page is there, and before the user did anything.
      if (closed || !w->sub2_made() || !w->frmSub2()->isVisible()) return;
      auto* b = w->frmSub2()->findChild<gui::Browser*>();
      if (b && b->has_document() && !b->busy()) {
        closed = true;
        w->close();
      }
    });
    watch.start(50);
    click(mui(w).bAuthorize());
    watch.stop();
    QVERIFY(closed);
    QVERIFY(env.dialogs.calls.empty());
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(!w->frmSub2()->isVisible());
  }
};

int main(int argc, char** argv) {
  // The first argument names the group to run: story or pages.
  const std::string group = argc > 1 ? argv[1] : "";
  if (argc > 1) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  testsupport::BrowserHome home(true);
  QApplication app(argc, argv);
  std::unique_ptr<QObject> test;
  if (group == "story") test = std::make_unique<MastodonStoryTest>();
  if (group == "pages") test = std::make_unique<MastodonPagesTest>();
  if (!test) {
    qCritical("usage: test_mastodon_browser story|pages [QtTest options]");
    return 2;
  }
  return QTest::qExec(test.get(), argc, argv);
}

#include "test_mastodon_browser.moc"
