// The tweet tab of Ripplecast's main window on a Mastodon account of the stand-in server: the
// kind of account and the server in the settings, search (words and tags), mentions, the panels
// (text, content warnings, media, local time), quote, post (one post per click, also when an
// answer is lost), the server's limits and errors, and what the stand-in sends that a server
// should not.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "gui/app_setup.h"
#include "mastodon_env.h"
#include "ripplecast/mastodon/status_length.h"
#include "ripplecast/t_rich_edit_url.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tweet_panels.h"

using ripplecast::TfrmMain;
using ripplecast::TweetPanels;
using namespace rctest;

namespace {

constexpr char kSearchPath[] = "/api/v2/search";
constexpr char kStatusesPath[] = "/api/v1/statuses";

// A window on an authorised account of its own, shown, its start-up tick stopped.
struct Tab {
  Env env{true, Env::Store::Memory};
  MastodonAccount account;
  std::unique_ptr<TfrmMain> w;

  explicit Tab(const std::string& kind = "tab") {
    account = make_mastodon_account(mastodon_user(kind));
    leave_mastodon_account(env, account);
    w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    if (!w->await_stored_secrets()) throw std::runtime_error("the window closed");
    ui(w).PageControl1()->setCurrentWidget(ui(w).TabSheet2());
  }
  TweetPanels* panels() { return w->tweet_panels(); }
  void search(const QString& keyword) {
    ui(w).eKwd()->setText(keyword);
    click(ui(w).bKensaku());
  }
  void post(const QString& text) {
    ui(w).memTweet()->setPlainText(text);
    click(ui(w).bPost());
  }
};

// A secret store that can be out of reach, refuse to keep anything or answer no read within its
// wait; it answers from the event loop, as a real one does.
class ScriptedStore : public gui::SecretStore {
 public:
  std::map<QString, QString> values;
  bool reachable = true;
  bool writable = true;
  bool silent = false;
  int writes = 0;  // writes and removals asked for
  void read(const QString& name, QObject* context, ReadDone done) override {
    gui::SecretAnswer a;
    if (silent) {
      QTimer::singleShot(gui::kSecretStoreWaitMs, context, [done, a] { done(a); });
      return;
    }
    if (!reachable) {
      a.kind = gui::SecretAnswer::Kind::Failed;
      a.reason = QStringLiteral("out of reach");
    } else if (auto it = values.find(name); it != values.end()) {
      a.kind = gui::SecretAnswer::Kind::Value;
      a.value = it->second;
    } else {
      a.kind = gui::SecretAnswer::Kind::NoEntry;
    }
    QTimer::singleShot(0, context, [done, a] { done(a); });
  }
  void write(const QString& name, const QString& value, QObject* context, WriteDone done) override {
    ++writes;
    const bool taken = reachable && writable;
    if (taken) values[name] = value;
    QTimer::singleShot(0, context, [done, taken] { done(taken); });
  }
  void remove(const QString& name, QObject* context, WriteDone done) override {
    ++writes;
    const bool taken = reachable && writable;
    if (taken) values.erase(name);
    QTimer::singleShot(0, context, [done, taken] { done(taken); });
  }
};

// Tests run side by side on the stand-in: a test counts the requests that carry its own token,
// or (for a window without one) those it sent to the server under the name "localhost".
std::vector<nlohmann::json> mastodon_requests(size_t mark, const std::string& path_start,
                                              const std::string& token) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Services::get().requests_since(mark, "mastodon"))
    if (r.at("path").get<std::string>().rfind(path_start, 0) == 0 &&
        r["headers"].value("authorization", "") == "Bearer " + token)
      out.push_back(r);
  return out;
}
std::string localhost() {
  return "localhost:" + mastodon_host().substr(mastodon_host().rfind(':') + 1);
}
std::vector<nlohmann::json> requests_to_localhost(size_t mark) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Services::get().requests_since(mark, "mastodon"))
    if (r["headers"].value("host", "") == localhost() &&
        r.at("path") != "/oauth/authorize/native")  // where a test's browser is sent
      out.push_back(r);
  return out;
}

}  // namespace

class RipplecastMastodonTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    gui::setup_application(u(ripplecast::kBuiltInTitle));
  }

  // --- the account settings ------------------------------------------------------------------

  void kind_and_server_are_kept_under_keys_of_their_own() {
    Env env{true, Env::Store::Memory};
    // A Twitter user's config.ini stays as it was: no new key, no new section.
    put(env.folder / "config.ini", "[ENV]\r\nID=someone\r\nAT=tok\r\nHAIFUF=1\r\nMODE=2\r\n");
    { auto w = env.open(); }
    const std::string twitter_only = slurp(env.folder / "config.ini");
    QVERIFY(twitter_only.find("KIND") == std::string::npos);
    QVERIFY(twitter_only.find("MASTODON") == std::string::npos);
    QVERIFY(!static_cast<gui::MemorySecretStore&>(*env.store).values.count("MAT"));
    {
      auto w = env.open();
      QVERIFY(ui(w).grpLOGIN()->isVisibleTo(w.get()));
      QVERIFY(!mui(w).grpMastodon()->isVisibleTo(w.get()));
      mui(w).cmbKind()->setCurrentIndex(1);
      QVERIFY(!ui(w).grpLOGIN()->isVisibleTo(w.get()));
      QVERIFY(mui(w).grpMastodon()->isVisibleTo(w.get()));
      QCOMPARE(mui(w).lblMAccount()->text(), u("未認証"));
      mui(w).eServer()->setText("mstdn.jp");
    }
    common::IniFile ini = env.config();
    QCOMPARE(ini.get_string("ENV", "KIND"), std::string("Mastodon"));
    QCOMPARE(ini.get_string("MASTODON", "SERVER"), std::string("mstdn.jp"));
    // The Twitter values keep their keys and meaning.
    QCOMPARE(ini.get_string("ENV", "ID"), std::string("someone"));
    QCOMPARE(ini.get_string("ENV", "AT"), std::string("tok"));
    QCOMPARE(ini.get_string("ENV", "MODE"), std::string("2"));
    {
      auto w = env.open();
      QCOMPARE(mui(w).cmbKind()->currentIndex(), 1);
      QCOMPARE(mui(w).eServer()->text(), QString("mstdn.jp"));
      QCOMPARE(ui(w).eID()->text(), QString("someone"));
      mui(w).cmbKind()->setCurrentIndex(0);
    }
    QCOMPARE(env.config().get_string("ENV", "KIND"), std::string("Twitter"));
  }

  void an_unauthorised_account_asks_for_the_authorisation() {
    Env env{true, Env::Store::Memory};
    auto w = env.open();
    w->show();
    mui(w).cmbKind()->setCurrentIndex(1);
    mui(w).eServer()->setText(QString::fromStdString(localhost()));
    const size_t mark = Services::get().mark();
    for (QPushButton* b : {ui(w).bKensaku(), ui(w).bMKensaku(), ui(w).bPost()}) {
      env.dialogs.calls.clear();
      ui(w).eKwd()->setText("x");
      ui(w).memTweet()->setPlainText("x");
      click(b);
      QCOMPARE(env.dialogs.messages().size(), 1);
      QVERIFY(env.dialogs.messages()[0].contains(u("認証されていません")));
    }
    // An empty keyword or box does nothing at all.
    env.dialogs.calls.clear();
    ui(w).eKwd()->setText(u("　 "));
    click(ui(w).bKensaku());
    QVERIFY(env.dialogs.calls.empty());
    QVERIFY(requests_to_localhost(mark).empty());
  }

  void an_account_is_for_its_own_server_only() {
    Tab t;
    QCOMPARE(mui(t.w).lblMAccount()->text(),
             QString::fromStdString("@" + t.account.user + "@" + mastodon_host()));
    mui(t.w).eServer()->setText("mstdn.jp");
    QCOMPARE(mui(t.w).lblMAccount()->text(), u("未認証"));
    const size_t mark = Services::get().mark();
    t.search("x");
    QVERIFY(t.env.dialogs.messages().value(0).contains(u("認証されていません")));
    QVERIFY(mastodon_requests(mark, "/", t.account.token).empty());
    // https:// and a trailing slash make no other server.
    mui(t.w).eServer()->setText(QString::fromStdString("https://" + mastodon_host() + "/"));
    QVERIFY(mui(t.w).lblMAccount()->text().startsWith('@'));
  }

  // The two secrets follow the token secret's rules: kept encrypted in the folder while no store
  // takes them and moved into one once it answers, never overwritten when they could not be read,
  // never written in the clear.
  void secrets_wait_in_the_folder_and_are_never_lost() {
    Env env{true, Env::Store::Memory};
    ScriptedStore store;
    // One run of the account settings: load, the store's answer, then a save of what the run
    // holds (`during` stands for an authorisation). Gives the token the run knew and the save's
    // outcome.
    const auto run = [&](const std::function<void(ripplecast::Account&)>& during) {
      ripplecast::AccountSettings s(env.folder, env.deploy, store);
      std::vector<std::string> errors;
      ripplecast::Account a = s.load(errors);
      s.secrets().read_now();
      a.mastodon_token = s.mastodon_token().value();
      a.mastodon_client_secret = s.mastodon_client_secret().value();
      const std::string known = a.mastodon_token;
      if (during) during(a);
      return std::make_pair(known, s.save(a));
    };
    const auto authorise = [](const char* token, const char* secret) {
      return [=](ripplecast::Account& a) {
        a.mastodon_token = token;
        a.mastodon_client_secret = secret;
      };
    };
    // No store takes them: both go encrypted into the folder, said once as news.
    store.writable = false;
    auto [token, saved] = run(authorise("token-1", "client-secret-1"));
    QVERIFY(saved.errors.empty());
    QVERIFY(saved.notice.find("「MATinit」") != std::string::npos);
    QVERIFY(saved.notice.find("「MCSinit」") != std::string::npos);
    QVERIFY(slurp(env.folder / "MATinit").find("token-1") == std::string::npos);
    QVERIFY(slurp(env.folder / "MCSinit").find("client-secret-1") == std::string::npos);
    // Still no store: read from the files, kept there without a word.
    std::tie(token, saved) = run({});
    QCOMPARE(token, std::string("token-1"));
    QVERIFY(saved.errors.empty() && saved.notice.empty());
    // A store answers: they move into it and the files go.
    store.writable = true;
    std::tie(token, saved) = run({});
    QCOMPARE(token, std::string("token-1"));
    QCOMPARE(store.values.at("MAT"), QString("token-1"));
    QCOMPARE(store.values.at("MCS"), QString("client-secret-1"));
    QVERIFY(!fs::exists(env.folder / "MATinit") && !fs::exists(env.folder / "MCSinit"));
    // A store out of reach at start: what it holds is not overwritten by the nothing read.
    store.reachable = false;
    std::tie(token, saved) = run({});
    QVERIFY(token.empty());
    store.reachable = true;
    QCOMPARE(store.values.at("MAT"), QString("token-1"));
    QVERIFY(!fs::exists(env.folder / "MATinit"));
    // Without the deployment's cipher nothing is written in the clear: the user is told.
    store.writable = false;
    env.deploy.secret_text_key.clear();
    std::tie(token, saved) = run(authorise("token-2", "secret-2"));
    QCOMPARE(saved.errors.size(), size_t(2));
    for (const std::string& e : saved.errors)
      QVERIFY2(e.find("平文では保存しません") != std::string::npos, e.c_str());
    QVERIFY(saved.notice.empty());
    QVERIFY(!fs::exists(env.folder / "MATinit") && !fs::exists(env.folder / "MCSinit"));
    QCOMPARE(store.values.at("MAT"), QString("token-1"));
  }

  // A click before the store has answered waits for the token, the tab's buttons disabled; a
  // close meanwhile ends the wait at once, and what the store holds is not written over.
  void a_close_while_the_store_is_asked_ends_the_wait() {
    Env env{true, Env::Store::Memory};
    leave_mastodon_account(env, {"nobody", "client", "client-secret", "token"});
    auto silent = std::make_unique<ScriptedStore>();
    silent->silent = true;
    ScriptedStore& store = *silent;
    env.store = std::move(silent);
    auto w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    ui(w).PageControl1()->setCurrentWidget(ui(w).TabSheet2());
    ui(w).eKwd()->setText("x");
    bool waited = false;
    QTimer::singleShot(200, w.get(), [&] {
      waited = !ui(w).bKensaku()->isEnabled() && !mui(w).bAuthorize()->isEnabled();
      w->close();
    });
    click(ui(w).bKensaku());
    QVERIFY(waited);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(env.dialogs.calls.empty());
    w.reset();
    QCOMPARE(store.writes, 0);
  }

  // --- search and mentions -------------------------------------------------------------------

  void word_search_fills_the_panels_page_by_page() {
    Tab t;
    const size_t mark = Services::get().mark();
    bool group_enabled = true;
    QTimer::singleShot(0, t.w.get(), [&] { group_enabled = mui(t.w).grpMastodon()->isEnabled(); });
    t.search(u("台風"));
    QVERIFY(!group_enabled);
    QVERIFY(mui(t.w).grpMastodon()->isEnabled());
    QVERIFY(t.env.dialogs.calls.empty());
    TweetPanels* p = t.panels();
    QCOMPARE(p->shown_count(), 60);
    QCOMPARE(p->tweet_text(0), u("台風 1 番目の投稿です"));
    QCOMPARE(p->screen_name(0), QString("user0"));
    QCOMPARE(p->slot(0).lblNm->text(), u("さくら"));
    // 2024-05-01T03:00:00Z in Tokyo.
    QCOMPARE(p->slot(0).lblTS->text(), QString("2024/05/01 12:00:00"));
    QCOMPARE(p->slot(1).lblTS->text(), QString("2024/05/01 11:59:00"));
    QVERIFY(!p->slot(0).Img->pixmap().toImage().isNull());
    const auto sent = mastodon_requests(mark, kSearchPath, t.account.token);
    QCOMPARE(sent.size(), size_t(2));
    for (const auto& r : sent)
      QCOMPARE(r["headers"]["authorization"].get<std::string>(), "Bearer " + t.account.token);
    QVERIFY(params_of(sent[1]).count("max_id"));
    // A click on the picture opens the author's page on the server.
    t.env.shell.opened.clear();
    t.w->ImgClick(0);
    QCOMPARE(t.env.shell.opened,
             std::vector<QString>{QString::fromStdString(mastodon_base() + "/@user0")});
  }

  void tag_search_reads_the_tag_timeline_up_to_a_hundred() {
    Tab t;
    const size_t mark = Services::get().mark();
    t.search("#ripple");
    QCOMPARE(t.panels()->shown_count(), 100);
    QCOMPARE(mastodon_requests(mark, "/api/v1/timelines/tag/ripple", t.account.token).size(),
             size_t(3));
    QVERIFY(mastodon_requests(mark, kSearchPath, t.account.token).empty());
    QVERIFY(t.panels()->tweet_text(0).contains("#ripple"));
    // Popular: the same statuses by boosts + favourites.
    ui(t.w).rdoMode2()->setChecked(true);
    t.search("#ripple");
    QCOMPARE(t.panels()->shown_count(), 100);
    QVERIFY(t.panels()->tweet_text(0) != u("タグ付きの投稿 1 #ripple"));
  }

  void mentions_are_the_mention_notifications() {
    Tab t;
    const size_t mark = Services::get().mark();
    click(ui(t.w).bMKensaku());
    QCOMPARE(t.panels()->shown_count(), 45);
    QVERIFY(t.panels()->tweet_text(0).startsWith(QString::fromStdString("@" + t.account.user)));
    const auto sent = mastodon_requests(mark, "/api/v1/notifications", t.account.token);
    QCOMPARE(sent.size(), size_t(2));
    QVERIFY(sent[0]["query"].get<std::string>().find("types%5B%5D=mention") != std::string::npos);
  }

  void panels_fold_content_warnings_and_show_media_as_links() {
    Tab t;
    t.search("cw");
    TweetPanels* p = t.panels();
    QCOMPARE(p->shown_count(), 2);
    QCOMPARE(p->tweet_text(0), u("[注意] ネタバレ注意\n（クリックすると本文を表示します）"));
    QVERIFY(p->is_folded(0));
    QVERIFY(!p->is_folded(1));
    QTest::mouseClick(p->slot(0).reTXT->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(p->tweet_text(0), u("[注意] ネタバレ注意\n\n本文はここです"));
    QVERIFY(!p->is_folded(0));

    t.search("media");
    const QString text = t.panels()->tweet_text(0);
    const QString photo = QString::fromStdString(mastodon_base() + "/media/photo1.jpg");
    QCOMPARE(text, u("写真です\n[画像] ") + photo + u("（海の写真）\n[動画] ") +
                       QString::fromStdString(mastodon_base() + "/media/clip.mp4"));
    const auto links = ripplecast::TRichEditURL::find_urls(text);
    QCOMPARE(links.size(), size_t(2));
    QCOMPARE(text.mid(links[0].first, links[0].second), photo);
  }

  // --- what a server should not send ---------------------------------------------------------

  void bad_answers_show_what_they_can() {
    struct Case {
      const char* query;
      int panels;
      const char* in_first;  // in the first panel's text
      const char* message;   // in the only message; nullptr: none
    } cases[] = {
        {"badhtml", 3, "閉じていない太字斜体", nullptr},
        {"huge", 1, "長いため, 以降を省略しました", nullptr},
        {"manymentions", 1, "@m0 @m1 @m2", nullptr},
        {"oddids", 5, "id abc", nullptr},
        {"missing", 5, "", nullptr},
        {"notjson", 0, nullptr, "応答を読み取れませんでした"},
        {"loop", 40, "loop 1 番目", nullptr},
    };
    Tab t;
    for (const Case& c : cases) {
      t.env.dialogs.calls.clear();
      QElapsedTimer clock;
      clock.start();
      t.search(c.query);
      QVERIFY2(t.panels()->shown_count() == c.panels, c.query);
      if (c.in_first)
        QVERIFY2(t.panels()->tweet_text(0).contains(u(c.in_first)),
                 qPrintable(t.panels()->tweet_text(0).left(200)));
      const QStringList shown = t.env.dialogs.messages();
      if (c.message)
        QVERIFY2(shown.size() == 1 && shown[0].contains(u(c.message)), c.query);
      else
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join('|')));
    }
    // No script ran, none is shown, and the link that is not a web address is its text only.
    t.search("badhtml");
    const QString first = t.panels()->tweet_text(0);
    QVERIFY(!first.contains("alert"));
    QVERIFY(first.contains(u("危ないリンク")));
    QVERIFY(first.contains("https://example.com/a?b=1&c=2"));
    QVERIFY(t.panels()->tweet_text(0).size() < 200);
    // The huge one is cut to what a panel shows.
    t.search("huge");
    QVERIFY(t.panels()->tweet_text(0).size() < 6000);
  }

  void avatars_that_never_come_or_are_too_large_leave_the_tab_answering() {
    Tab t;
    // The tab's picture client waits no longer than the API client's read time-out.
    for (const char* query : {"slowavatar", "bigavatar"}) {
      int ticks = 0;
      QTimer tick;
      connect(&tick, &QTimer::timeout, [&] { ++ticks; });
      tick.start(100);
      QElapsedTimer clock;
      clock.start();
      t.search(query);
      tick.stop();
      QCOMPARE(t.panels()->shown_count(), 1);
      QCOMPARE(t.panels()->tweet_text(0), u("アバター"));
      QVERIFY(t.panels()->slot(0).Img->pixmap().toImage().isNull());
      QVERIFY(t.env.dialogs.calls.empty());
      // The window went on answering while it waited.
      if (clock.elapsed() > 1000) QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }
  }

  void refused_tokens_and_rate_limits_say_what_to_do() {
    Tab t;
    revoke_mastodon_tokens(t.account.user);
    for (QPushButton* b : {ui(t.w).bKensaku(), ui(t.w).bMKensaku(), ui(t.w).bPost()}) {
      t.env.dialogs.calls.clear();
      ui(t.w).eKwd()->setText("x");
      ui(t.w).memTweet()->setPlainText(u("本文"));
      click(b);
      const QStringList shown = t.env.dialogs.messages();
      QVERIFY2(shown.size() == 1 && shown[0].contains(u("もう一度認証してください")) &&
                   shown[0].contains("401"),
               qPrintable(shown.join('|')));
    }
    QCOMPARE(ui(t.w).memTweet()->toPlainText(), u("本文"));

    Tab limited("ratelimited");
    limited.search(u("台風"));
    const QStringList shown = limited.env.dialogs.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].startsWith(u("しばらくしてから")));
    // The time the limit ends, in local time: today's date at least.
    QVERIFY2(shown[0].contains(QDateTime::currentDateTime().toString("yyyy/MM/")) &&
                 shown[0].contains(u("に制限が解除されます")),
             qPrintable(shown[0]));
  }

  // --- post and quote ------------------------------------------------------------------------

  void a_post_is_one_post_per_click() {
    for (const char* kind : {"poster", "lostposter"}) {
      Tab t(kind);
      const size_t mark = Services::get().mark();
      t.post(u("  台風の進路 https://example.com/typhoon  "));
      QCOMPARE(t.env.dialogs.messages(), QStringList{u("投稿しました.")});
      QVERIFY(ui(t.w).memTweet()->toPlainText().isEmpty());
      QVERIFY(ui(t.w).bPost()->isEnabled());
      const nlohmann::json posts = mastodon_posts(t.account.user);
      QCOMPARE(posts.size(), size_t(1));
      QCOMPARE(posts[0]["status"].get<std::string>(),
               std::string("台風の進路 https://example.com/typhoon"));
      // The lost answer was asked for again, with the same key.
      const auto sent = mastodon_requests(mark, kStatusesPath, t.account.token);
      QCOMPARE(sent.size(), size_t(std::string(kind) == "poster" ? 1 : 2));
      for (const auto& r : sent)
        QCOMPARE(r["headers"]["idempotency-key"].get<std::string>(),
                 posts[0]["key"].get<std::string>());
      // The next post is another post with a key of its own.
      t.env.dialogs.calls.clear();
      t.post(u("次の投稿"));
      const nlohmann::json after = mastodon_posts(t.account.user);
      QCOMPARE(after.size(), size_t(2));
      QVERIFY(after[1]["key"] != after[0]["key"]);
    }
  }

  // Every answer of the first click is lost: the user is told, and the same text clicked again
  // is the same post under the same key, while the same text after a success is a new post.
  void a_failed_post_clicked_again_is_the_same_post() {
    Tab t("lostthrice");
    t.post(u("同じ投稿"));
    QStringList shown = t.env.dialogs.messages();
    QVERIFY2(shown.size() == 1 && shown[0].startsWith(u("投稿できませんでした")),
             qPrintable(shown.join('|')));
    QCOMPARE(ui(t.w).memTweet()->toPlainText(), u("同じ投稿"));
    t.env.dialogs.calls.clear();
    click(ui(t.w).bPost());
    QCOMPARE(t.env.dialogs.messages(), QStringList{u("投稿しました.")});
    QCOMPARE(mastodon_posts(t.account.user).size(), size_t(1));
    t.post(u("同じ投稿"));
    const nlohmann::json posts = mastodon_posts(t.account.user);
    QCOMPARE(posts.size(), size_t(2));
    QVERIFY(posts[0]["key"] != posts[1]["key"]);
  }

  void the_counter_and_the_post_count_as_the_server() {
    Tab t;
    QLabel* left = ui(t.w).lblTweetLeft();
    ui(t.w).memTweet()->setPlainText("https://example.com/" + QString(300, 'a'));
    QCOMPARE(left->text(), u("残り 477 文字"));
    ui(t.w).memTweet()->setPlainText("@alice@mstdn.jp " + QString(483, u'あ'));
    QCOMPARE(left->text(), u("残り 10 文字"));
    const QString over(501, u'い');
    ui(t.w).memTweet()->setPlainText(over);
    QCOMPARE(left->text(), u("残り -1 文字"));
    const size_t mark = Services::get().mark();
    click(ui(t.w).bPost());
    QCOMPARE(
        t.env.dialogs.messages(),
        QStringList{u("文字数が上限を超えているため投稿しません（501 文字／上限 500 文字）.")});
    QCOMPARE(ui(t.w).memTweet()->toPlainText(), over);
    QVERIFY(mastodon_requests(mark, kStatusesPath, t.account.token).empty());
    // Back to Twitter: the 140-character count.
    mui(t.w).cmbKind()->setCurrentIndex(0);
    ui(t.w).memTweet()->setPlainText("abc");
    QCOMPARE(left->text(), u("残り 137 文字"));
  }

  void a_quoted_panel_is_posted_as_a_quote_of_its_status() {
    Tab t;
    t.search(u("猫"));
    TweetPanels* p = t.panels();
    click(p->slot(2).bRT);
    const QString quoted = u(" RT @user2 猫 3 番目の投稿です");
    QCOMPARE(ui(t.w).memTweet()->toPlainText(), quoted);
    QCOMPARE(ui(t.w).memTweet()->textCursor().position(), 0);
    // Typed where the caret is (an input method gives the text whole).
    ui(t.w).memTweet()->textCursor().insertText(u("かわいい"));
    click(ui(t.w).bPost());
    nlohmann::json posts = mastodon_posts(t.account.user);
    QCOMPARE(posts.size(), size_t(1));
    QCOMPARE(posts[0]["status"].get<std::string>(), std::string("かわいい"));
    QCOMPARE(posts[0]["quoted_status_id"].get<std::string>(), std::string("112000000000000058"));
    // A quote whose text was changed is a post of the text alone.
    click(p->slot(0).bRT);
    ui(t.w).memTweet()->setPlainText(u("書き換えた"));
    click(ui(t.w).bPost());
    posts = mastodon_posts(t.account.user);
    QCOMPARE(posts.size(), size_t(2));
    QVERIFY(posts[1]["quoted_status_id"].is_null());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  RipplecastMastodonTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_ripplecast_mastodon.moc"
