// The token flow against the stand-in API with a browser window played by the test: the turns a
// real page cannot be made to take on cue (a source that cannot be read, a close while the PIN
// box is open or while a page loads). Whole flows through the real browser window are in
// test_ripplecast_token.cpp.
#include <QApplication>
#include <QTest>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "gui/app_setup.h"
#include "net/http_client.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/token_flow.h"
#include "ripplecast/twitter/api_access_holder.h"
#include "ripplecast/twitter/signer.h"
#include "ripplecast_env.h"

using common::Text;
using namespace rctest;

namespace {

constexpr char kPinPage[] = "<div id=\"oauth_pin\"><span class=\"code-desc\"><code>1234567</code>";

// The browser window as the test plays it: every wait succeeds unless aborted meanwhile.
struct PlayedBrowser : ripplecast::TokenBrowser {
  std::function<void()> on_log_out;
  std::function<void()> while_loading;  // during the authorisation page's wait
  std::function<Text()> source = [] { return Text(kPinPage); };
  bool aborted = false;
  std::vector<std::pair<Text, Text>> filled;  // field name, value

  void Log_Out() override {
    if (on_log_out) on_log_out();
  }
  void choose_navigation_complete() override {}
  void choose_document_complete() override {}
  bool WaitNavigate(const Text&) override {
    if (while_loading) while_loading();
    return !aborted;
  }
  bool WaitRefresh() override { return !aborted; }
  void AutoInput(const Text&, const Text&, const Text& value, const Text& field) override {
    filled.emplace_back(field, value);
  }
  bool WaitClick2(const Text&, const Text&) override { return !aborted; }
  Text GetSource() override { return source(); }
  void abort_waits() override { aborted = true; }
};

// Dialogs that can act while the PIN box is open.
struct PinDialogs : gui::RecordingDialogs {
  std::function<void()> while_asking;
  std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                               const QString& initial) override {
    if (while_asking) while_asking();
    return RecordingDialogs::input(owner, caption, prompt, initial);
  }
};

// One flow's surroundings: the stand-in API, a token client with a User-Agent of its own (so
// its requests are told from those of tests alongside), a distributor of its own.
struct Surroundings {
  Env env{true, Env::Store::Memory};
  std::string agent = "token-flow-test-" + fresh_tag();
  std::string dist = "dist_" + fresh_tag();
  ripplecast::TwitterHosts hosts = ripplecast::TwitterHosts::from(env.deploy);
  ripplecast::Signer signer{ripplecast::consumer_from(env.deploy)};
  ripplecast::ApiClient api{env.deploy, 5000};
  ripplecast::ApiClientAccess access = ripplecast::access_of(api);
  net::HttpClient token_client{[this] {
    net::HttpSettings s = ripplecast::ApiClient(env.deploy, 5000).http().settings();
    s.user_agent = agent;
    return s;
  }()};
  PinDialogs dialogs;

  size_t access_requests(size_t mark) const {
    size_t n = 0;
    for (const auto& r : Services::get().requests_since(mark, "twitter_api")) {
      const auto& h = r.at("headers");
      if (r.at("path") == "/oauth/access_token" && h.contains("user-agent") &&
          h.at("user-agent") == agent)
        ++n;
    }
    return n;
  }
};

}  // namespace

class TokenFlowPlayedTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void turns_a_page_cannot_take_on_cue() {
    struct Case {
      const char* name;
      bool unreadable_source;
      bool page_without_pin;
      bool close_while_loading;
      bool close_while_asking;
      bool stored;  // the new pair reached the boxes
      int access_requests;
      QStringList messages;
    };
    const QString done = u("取得完了しました.");
    const Case cases[] = {
        {"the page's source cannot be read", true, false, false, false, false, 0, {}},
        {"closed while the page loads", false, false, true, false, false, 0, {}},
        {"closed while the PIN box is open", false, true, false, true, false, 0, {}},
        {"PIN on the page", false, false, false, false, true, 1, {done}},
    };
    for (const Case& c : cases) {
      Surroundings s;
      PlayedBrowser browser;
      std::stop_source closing;
      if (c.unreadable_source) browser.source = []() -> Text { throw std::runtime_error("gone"); };
      if (c.page_without_pin) browser.source = [] { return Text("<html></html>"); };
      if (c.close_while_loading) browser.while_loading = [&] { closing.request_stop(); };
      s.dialogs.input_answers = {QStringLiteral("1234567")};
      if (c.close_while_asking) s.dialogs.while_asking = [&] { closing.request_stop(); };
      // The fields are read when the page is filled in: what the user typed meanwhile counts.
      Text user = "before";
      browser.on_log_out = [&] { user = "typed meanwhile"; };
      bool followed = true;  // no follow here
      std::optional<ripplecast::TokenPair> stored;
      const ripplecast::TokenAccount account{
          [&] { return user; }, [] { return Text("pass word"); }, s.dist, followed,
          [&](const ripplecast::TokenPair& pair) { stored = pair; }};
      ripplecast::TokenFlow flow(s.dialogs, nullptr, s.signer, s.token_client, s.access, s.hosts);
      const size_t mark = Services::get().mark();
      flow.get_token(browser, account, closing.get_token());

      QVERIFY2(stored.has_value() == c.stored, c.name);
      if (stored) QCOMPARE(stored->token, std::string(kAccessToken));
      QVERIFY2(s.dialogs.messages() == c.messages, qPrintable(s.dialogs.messages().join(u'|')));
      QVERIFY2(s.access_requests(mark) == size_t(c.access_requests), c.name);
      // A close aborts the browser's waits at once.
      QVERIFY2(browser.aborted == (c.close_while_loading || c.close_while_asking), c.name);
      if (c.close_while_loading) {
        QVERIFY2(browser.filled.empty(), c.name);
      } else {
        const std::vector<std::pair<Text, Text>> filled = {
            {"session[username_or_email]", "typed meanwhile"}, {"session[password]", "pass word"}};
        QVERIFY2(browser.filled == filled, c.name);
      }
    }
  }
};

QTEST_MAIN(TokenFlowPlayedTest)
#include "test_token_flow.moc"
