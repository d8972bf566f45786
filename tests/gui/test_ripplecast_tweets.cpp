// The tweet tab of Ripplecast's main window against the stand-in Twitter API: search and
// mentions into the panels with their pictures, the input checks, retweet, post, the pages the
// tab opens, and the token button's own checks.
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/app_setup.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tweet_counter.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast_env.h"

using ripplecast::TfrmMain;
using ripplecast::TweetPanels;
using namespace rctest;

namespace {

constexpr char kSearchPath[] = "/1.1/search/tweets.json";
constexpr char kMentionsPath[] = "/1.1/statuses/mentions_timeline.json";
constexpr char kUpdatePath[] = "/1.1/statuses/update.json";

// A window with an account the stand-in knows, shown, its start-up tick stopped.
struct Tab {
  Env env{true, Env::Store::Memory};
  std::unique_ptr<TfrmMain> w;

  explicit Tab(const char* token = kAccessToken, const char* secret = kAccessSecret,
               std::function<void(Env&)> adjust = {}) {
    if (adjust) adjust(env);
    w = env.open();
    ui(w).timerSup()->stop();
    w->show();
    ui(w).eID()->setText("rc_tester");
    ui(w).ePASS()->setText("password");
    ui(w).eAT()->setText(token);
    ui(w).eATS()->setText(secret);
    w->read_stored_secrets();
  }
  TweetPanels* panels() { return w->tweet_panels(); }
  size_t tmp_files() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(env.folder / "tmp")) ++n;
    return n;
  }
};

QImage picture_of(const TweetPanels* panels, int n) {
  return panels->slot(n).Img->pixmap().toImage();
}

// A tag of full-width letters and digits: double-byte in code page 932.
QString wide(const std::string& ascii) {
  QString out;
  for (char c : ascii) out += QChar(0xFF00 + (c - 0x20));
  return out;
}

}  // namespace

class RipplecastTweetsTest : public QObject {
  Q_OBJECT
  int closer_status = -1;

 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  // --- retrieval -----------------------------------------------------------------------------

  void search_fills_a_panel_per_status() {
    Tab t;
    const QString tag = QString::fromStdString(fresh_tag());
    ui(t.w).eKwd()->setText(tag);
    // Seen between two panels, while the run goes on.
    bool group_enabled = true, search_enabled = true, mentions_enabled = true;
    QString busy;
    QTimer::singleShot(0, t.w.get(), [&] {
      group_enabled = ui(t.w).grpLOGIN()->isEnabled();
      search_enabled = ui(t.w).bKensaku()->isEnabled();
      mentions_enabled = ui(t.w).bMKensaku()->isEnabled();
      busy = ui(t.w).lblSyori()->text();
    });
    const size_t mark = Services::get().mark();
    // Started from the keyword tab: the panels are made on demand.
    QCOMPARE(ui(t.w).PageControl1()->currentWidget(), ui(t.w).TabSheet1());
    click(ui(t.w).bKensaku());
    QVERIFY(!group_enabled && !search_enabled && !mentions_enabled);
    QCOMPARE(busy, u("検索中"));
    QVERIFY(ui(t.w).grpLOGIN()->isEnabled() && ui(t.w).bKensaku()->isEnabled() &&
            ui(t.w).bMKensaku()->isEnabled());
    QVERIFY(ui(t.w).lblSyori()->text().isEmpty());
    QVERIFY(t.env.dialogs.calls.empty());

    TweetPanels* p = t.panels();
    QCOMPARE(p->shown_count(), 5);
    for (int n = 5; n < TweetPanels::kSlots; ++n) QVERIFY(!p->slot(n).bRT->isVisibleTo(p));
    QCOMPARE(p->slot(0).lblNm->text(), u("テスト太郎"));
    QCOMPARE(p->slot(0).lblID->text(), QString("test_taro"));
    QCOMPARE(p->slot(0).lblTS->text(), QString("Thu Apr 25 11:37:34 +0000 2013"));
    QCOMPARE(p->tweet_text(0), u("こんにちは http://t.co/abc123 テスト"));
    // Shown as the characters Twitter's "&amp;" stands for.
    QVERIFY2(p->tweet_text(1).startsWith(u("Tom & Jerry https://example.com/a?b=1&c=2 ")),
             qPrintable(p->tweet_text(1)));
    // jpg, png named with a query, gif: decoded; undecodable: the default picture; missing: none.
    for (int n : {0, 1, 2}) QVERIFY2(!picture_of(p, n).isNull(), qPrintable(QString::number(n)));
    QCOMPARE(picture_of(p, 3), ui(t.w).imfDef()->pixmap().toImage());
    QVERIFY(picture_of(p, 4).isNull());
    QVERIFY(p->slot(4).Img->isVisibleTo(p));
    QCOMPARE(t.tmp_files(), size_t(0));

    const auto sent = requests_with(mark, "twitter_api", kSearchPath, "q", tag);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].at("count"), QString("100"));
    QVERIFY(!sent[0].count("result_type"));
    // Pictures fetched with the API client; the stand-in files this search's pictures under
    // its query, so other tests' pictures are not counted.
    const std::string folder = "/profile_images/" + tag.toStdString() + "/";
    const auto pictures = [&](const std::string& path) { return path.rfind(folder, 0) == 0; };
    QCOMPARE(wait_requests(mark, "twitter_api", pictures, 5).size(), size_t(5));
    const auto png = [&](const std::string& path) {
      return pictures(path) && ends_with(path, ".png");
    };
    QCOMPARE(wait_requests(mark, "twitter_api", png, 2).size(), size_t(2));
  }

  void retrieval_outcomes() {
    struct Case {
      const char* name;
      const char* keyword;  // nullptr: mentions
      bool popular;
      const char* token;
      const char* secret;
      int panels;
      const char* first_screen_name;
      bool client_recreated;
    };
    const Case cases[] = {
        {"popular", "", true, kAccessToken, kAccessSecret, 2, "popular_1", false},
        {"hundred and five", "many", false, kAccessToken, kAccessSecret, 100, "user_0", false},
        {"not JSON", "broken", false, kAccessToken, kAccessSecret, 0, nullptr, false},
        {"statuses not an array", "noarray", false, kAccessToken, kAccessSecret, 0, nullptr, false},
        {"refused token", "x", false, "1000000009-WrongToken000000000000000001",
         "WrongSecret000000000000000000001", 0, nullptr, true},
        {"mentions", nullptr, false, kAccessToken, kAccessSecret, 2, "friend_1", false},
        {"mentions, none", nullptr, false, kQuietToken, kQuietSecret, 0, nullptr, false},
        {"mentions, refused", nullptr, false, "1000000009-WrongToken000000000000000001",
         "WrongSecret000000000000000000001", 0, nullptr, true},
    };
    for (const Case& c : cases) {
      Tab t(c.token, c.secret);
      const QString tag = QString::fromStdString(fresh_tag());
      const QString keyword = c.keyword && *c.keyword ? QString(c.keyword) : tag;
      ui(t.w).eKwd()->setText(keyword);
      if (c.popular) ui(t.w).rdoMode2()->setChecked(true);
      const size_t mark = Services::get().mark();
      click(c.keyword ? ui(t.w).bKensaku() : ui(t.w).bMKensaku());
      TweetPanels* p = t.panels();
      QVERIFY2(p->shown_count() == c.panels, c.name);
      if (c.first_screen_name) QCOMPARE(p->screen_name(0), QString(c.first_screen_name));
      if (c.panels == 100) {
        QCOMPARE(p->slot(99).lblTS->text(), QString("Sat Apr 27 10:01:39 +0000 2013"));
        // Filled while the tab was not open: opening it shows them all.
        ui(t.w).PageControl1()->setCurrentWidget(ui(t.w).TabSheet2());
        QTRY_COMPARE(p->verticalScrollBar()->maximum(),
                     100 * TweetPanels::kBand + 2 - p->viewport()->height());
      }
      QVERIFY2(t.env.dialogs.calls.empty(), c.name);
      QCOMPARE(t.tmp_files(), size_t(0));
      QVERIFY2(ui(t.w).bKensaku()->isEnabled() && ui(t.w).lblSyori()->text().isEmpty(), c.name);
      // A failed call makes the API client anew.
      const std::string agent = t.w->api_client().http().settings().user_agent;
      QVERIFY2(agent == (c.client_recreated ? ripplecast::kRecreatedUserAgent
                                            : ripplecast::kFirstUserAgent),
               c.name);
      if (c.popular) {
        const auto sent = requests_with(mark, "twitter_api", kSearchPath, "q", tag);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].at("result_type"), QString("popular"));
      }
    }
  }

  // The pictures' client is kept between searches and made anew with the API client: after a
  // refused search the next search's pictures carry the new client's user agent.
  void pictures_follow_the_api_client() {
    Tab t("1000000009-WrongToken000000000000000001", "WrongSecret000000000000000000001");
    const auto agents_of_pictures = [&](size_t mark, const std::string& tag) {
      const std::string folder = "/profile_images/" + tag + "/";
      std::vector<std::string> agents;
      for (const auto& r : wait_requests(
               mark, "twitter_api",
               [&](const std::string& path) { return path.rfind(folder, 0) == 0; }, 5))
        agents.push_back(r.at("headers").value("user-agent", ""));
      return agents;
    };
    const std::string first = fresh_tag();
    ui(t.w).eKwd()->setText(QString::fromStdString(first));
    ui(t.w).eAT()->setText(kAccessToken);
    ui(t.w).eATS()->setText(kAccessSecret);
    size_t mark = Services::get().mark();
    click(ui(t.w).bKensaku());
    QCOMPARE(t.panels()->shown_count(), 5);
    for (const std::string& agent : agents_of_pictures(mark, first))
      QCOMPARE(agent, std::string(ripplecast::kFirstUserAgent));

    ui(t.w).eAT()->setText("1000000009-WrongToken000000000000000001");
    ui(t.w).eATS()->setText("WrongSecret000000000000000000001");
    click(ui(t.w).bKensaku());
    QCOMPARE(t.panels()->shown_count(), 0);
    QCOMPARE(t.w->api_client().http().settings().user_agent,
             std::string(ripplecast::kRecreatedUserAgent));

    const std::string second = fresh_tag();
    ui(t.w).eKwd()->setText(QString::fromStdString(second));
    ui(t.w).eAT()->setText(kAccessToken);
    ui(t.w).eATS()->setText(kAccessSecret);
    mark = Services::get().mark();
    click(ui(t.w).bKensaku());
    QCOMPARE(t.panels()->shown_count(), 5);
    const std::vector<std::string> agents = agents_of_pictures(mark, second);
    QCOMPARE(agents.size(), size_t(5));
    for (const std::string& agent : agents)
      QCOMPARE(agent, std::string(ripplecast::kRecreatedUserAgent));
    QCOMPARE(t.tmp_files(), size_t(0));
  }

  // A request that gets no answer at all is told in Japanese, the detail after it; the panels
  // stay empty. (An error status goes by without a message, as the refused tokens above.)
  void unanswered_requests_are_told() {
    struct Case {
      const char* name;
      const char* service;  // where the Twitter API is looked for
      bool mentions;
      const char* sentence;
    } cases[] = {
        {"nothing listens, search", "refused", false, "サーバーに接続できませんでした. ("},
        {"nothing listens, mentions", "refused", true, "サーバーに接続できませんでした. ("},
        {"never answers, search", "blackhole", false,
         "サーバーから時間内に応答がありませんでした. ("},
    };
    for (const Case& c : cases) {
      Tab t(kAccessToken, kAccessSecret, [&](Env& e) { e.use_service("twitter_api", c.service); });
      ui(t.w).eKwd()->setText("kw");
      t.env.dialogs.calls.clear();
      click(c.mentions ? ui(t.w).bMKensaku() : ui(t.w).bKensaku());
      const QStringList shown = t.env.dialogs.messages();
      QVERIFY2(shown.size() == 1 && shown[0].startsWith(u(c.sentence)),
               qPrintable(QString(c.name) + ": " + shown.join(u'|')));
      QCOMPARE(t.panels()->shown_count(), 0);
      QVERIFY(ui(t.w).bKensaku()->isEnabled());
    }
  }

  void input_checks() {
    struct Case {
      const char* keyword;
      const char* id;
      const char* password;
      int token_length;
      int secret_length;
      const char* search_message;    // "": nothing happens; nullptr: not tried
      const char* mentions_message;  // nullptr: not tried
    };
    const Case cases[] = {
        {"　 　", "u", "p", 20, 20, "", nullptr},
        {"kw", " ", "p", 20, 20, "ユーザー名が未入力です.", "ユーザー名が未入力です."},
        {"kw", "u", "\t", 20, 20, "パスワードが未入力です.", "パスワードが未入力です."},
        {"kw", "u", "p", 19, 20, "アクセストークンが未入力です.", "アクセストークンが未入力です."},
        {"kw", "u", "p", 20, 19, "アクセストークンシークレットが未入力です.",
         "アクセストークンシークレットが未入力です."},
        {"　", "", "", 0, 0, "", "ユーザー名が未入力です."},
    };
    Tab t;
    for (const Case& c : cases) {
      // A token of this case's own, so that a request it made would be found.
      const QString token =
          QString::fromStdString(fresh_tag()).leftJustified(c.token_length, 'a', true);
      ui(t.w).eKwd()->setText(u(c.keyword));
      ui(t.w).eID()->setText(u(c.id));
      ui(t.w).ePASS()->setText(u(c.password));
      ui(t.w).eAT()->setText(token);
      ui(t.w).eATS()->setText(QString(c.secret_length, 'b'));
      for (bool mentions : {false, true}) {
        const char* expected = mentions ? c.mentions_message : c.search_message;
        if (!expected) continue;
        t.env.dialogs.calls.clear();
        const size_t mark = Services::get().mark();
        click(mentions ? ui(t.w).bMKensaku() : ui(t.w).bKensaku());
        const QStringList want = *expected ? QStringList{u(expected)} : QStringList{};
        QCOMPARE(t.env.dialogs.messages(), want);
        if (*expected) QCOMPARE(t.env.dialogs.calls[0].icon, gui::Icon::None);
        // A request would have been made, and logged, before the click returned.
        for (const char* path : {kSearchPath, kMentionsPath})
          QVERIFY(requests_with(mark, "twitter_api", path, "oauth_token", token).empty());
      }
    }
  }

  void closing_during_a_search_ends_it_first() {
    Tab t;
    ui(t.w).eKwd()->setText("many");
    int panels_at_close = -1;
    // Closed as soon as the first panel shows, while the other pictures are on their way.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, t.w.get(), [&] {
      if (panels_at_close >= 0 || t.panels()->shown_count() == 0) return;
      panels_at_close = t.panels()->shown_count();
      t.w->close();
    });
    closer.start(0);
    click(ui(t.w).bKensaku());  // returns once the run has unwound
    closer.stop();
    QVERIFY(panels_at_close >= 1);
    QCOMPARE(t.panels()->shown_count(), panels_at_close);
    QVERIFY(ui(t.w).bKensaku()->isEnabled() && ui(t.w).grpLOGIN()->isEnabled());
    QCOMPARE(t.tmp_files(), size_t(0));
    QTRY_VERIFY(!t.w->isVisible());
    t.w.reset();
    QCOMPARE(t.env.config().get_string("ENV", "ID"), std::string("rc_tester"));
    QVERIFY(t.env.dialogs.calls.empty());
  }

  void the_window_answers_while_a_picture_is_on_its_way() {
    // A read time-out far above the picture's delay: only the close can end the wait early.
    Tab t(kAccessToken, kAccessSecret, [](Env& env) { env.timings.api_read_timeout_ms = 60000; });
    ui(t.w).eKwd()->setText("slowpictures");
    int panels_meanwhile = -1;
    QElapsedTimer since_close;
    QTimer::singleShot(300, t.w.get(), [&] {
      panels_meanwhile = t.panels()->shown_count();
      since_close.start();
      t.w->close();
    });
    click(ui(t.w).bKensaku());
    // The timer fired while the first picture was still coming, and the close did not wait for
    // it (20 s).
    QCOMPARE(panels_meanwhile, 0);
    QVERIFY2(since_close.elapsed() < 10000, qPrintable(QString::number(since_close.elapsed())));
    QCOMPARE(t.panels()->shown_count(), 0);
    QCOMPARE(t.tmp_files(), size_t(0));
    QVERIFY(t.env.dialogs.calls.empty());
  }

  // --- the panels' actions -------------------------------------------------------------------

  void panel_actions() {
    Tab t;
    ui(t.w).eKwd()->setText(QString::fromStdString(fresh_tag()));
    click(ui(t.w).bKensaku());
    TweetPanels* p = t.panels();
    QCOMPARE(p->shown_count(), 5);
    ui(t.w).PageControl1()->setCurrentWidget(ui(t.w).TabSheet2());
    const QString site = QString::fromStdString("https://" + t.env.deploy.host("twitter_web"));

    // A picture opens its author's page.
    for (int n : {2, 0}) {
      p->ensureWidgetVisible(p->slot(n).Img);
      click(p->slot(n).Img);
    }
    QCOMPARE(t.env.shell.opened, (std::vector<QString>{site + "/gif_user", site + "/test_taro"}));

    // Retweet fills the box, caret before its leading space.
    for (int n : {1, 3}) {
      p->ensureWidgetVisible(p->slot(n).bRT);
      click(p->slot(n).bRT);
      QCOMPARE(ui(t.w).memTweet()->toPlainText(),
               " RT @" + p->screen_name(n) + " " + p->tweet_text(n));
      QCOMPARE(ui(t.w).memTweet()->textCursor().position(), 0);
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui(t.w).memTweet()));
    }
    QVERIFY(ui(t.w).memTweet()->toPlainText().startsWith(u(" RT @broken_pic undecodable")));
    // A quoted text carries the characters, and they count as one each.
    p->ensureWidgetVisible(p->slot(1).bRT);
    click(p->slot(1).bRT);
    const QString quoted = ui(t.w).memTweet()->toPlainText();
    QVERIFY2(quoted.startsWith(u(" RT @hanako_png Tom & Jerry ")), qPrintable(quoted));
    QCOMPARE(ui(t.w).lblTweetLeft()->text(),
             ripplecast::TweetCounter::caption(140 - static_cast<int>(quoted.size())));

    // A link in a text opens exactly its text.
    Q_EMIT p->URLClick(QStringLiteral("https://example.com/a?b=1&c=2"));
    QCOMPARE(t.env.shell.opened.back(), QString("https://example.com/a?b=1&c=2"));

    // The browser button opens the user's page, the name as typed, in any script.
    for (const QString& name : {QString("rc tester"), u("利用者の名前")}) {
      ui(t.w).eID()->setText(name);
      click(ui(t.w).SpeedButton1());
      QCOMPARE(t.env.shell.opened.back(), site + "/" + name);
    }

    // The author's page of a screen name outside ASCII.
    ui(t.w).PageControl1()->setCurrentWidget(ui(t.w).TabSheet2());
    ui(t.w).eKwd()->setText("jpname");
    click(ui(t.w).bKensaku());
    QCOMPARE(p->shown_count(), 1);
    p->ensureWidgetVisible(p->slot(0).Img);
    click(p->slot(0).Img);
    QCOMPARE(t.env.shell.opened.back(), site + u("/日本語名"));

    // The wheel moves 8 pixels a step and stays within the range.
    p->verticalScrollBar()->setValue(0);
    const QPoint at(p->viewport()->width() / 2, 20);
    for (int delta : {-120, -120, 120, 120, 120}) {
      QWheelEvent e(at, p->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(p->viewport(), &e);
    }
    QCOMPARE(p->verticalScrollBar()->value(), 0);
    QVERIFY(t.env.dialogs.calls.empty());
  }

  // --- post ----------------------------------------------------------------------------------

  void post_outcomes() {
    const QString tag = wide(fresh_tag());
    QString long_text = tag;
    while (long_text.size() < 150) long_text += u("あ");
    const QString posted = u("ツイート完了");
    const QString login_failed =
        u("ログイン失敗（ユーザー名）（パスワード）（アクセストークン）（アクセストークンシーク"
          "レット）の確認をしてください.");
    struct Case {
      const char* name;
      QString memo;
      QString sent;  // empty: nothing is sent
      const char* token;
      QString message;  // empty: none
      const char* api;  // service of the API host
    };
    const Case cases[] = {
        {"150 double-byte", long_text, long_text.left(140), kAccessToken, posted, "twitter_api"},
        {"tilde and spaces", "  " + tag + " a~b c ", tag + " a~b c", kAccessToken, posted,
         "twitter_api"},
        {"retweet form", " RT @x " + tag, "RT @x " + tag, kAccessToken, posted, "twitter_api"},
        {"refused token", tag + " bad", tag + " bad", "1000000009-WrongToken000000000000000001",
         login_failed, "twitter_api"},
        {"no connection", tag + " down", QString(), kAccessToken, u("ツイート失敗"), "refused"},
        {"only full-width spaces", u("　　 　"), QString(), kAccessToken, QString(), "twitter_api"},
    };
    for (const Case& c : cases) {
      Tab t(c.token, kAccessSecret, [&](Env& e) { e.use_service("twitter_api", c.api); });
      ui(t.w).memTweet()->setPlainText(c.memo);
      const size_t mark = Services::get().mark();
      click(ui(t.w).bPost());
      QVERIFY2(ui(t.w).bPost()->isEnabled(), c.name);
      QCOMPARE(t.env.dialogs.messages(),
               c.message.isEmpty() ? QStringList{} : QStringList{c.message});
      // Emptied only when posted.
      QCOMPARE(ui(t.w).memTweet()->toPlainText(), c.message == posted ? QString() : c.memo);
      if (!c.sent.isEmpty())
        QVERIFY2(requests_with(mark, "twitter_api", kUpdatePath, "status", c.sent).size() == 1,
                 c.name);
      // A failed post makes the API client anew.
      const bool failed = !c.message.isEmpty() && c.message != posted;
      QCOMPARE(t.w->api_client().http().settings().user_agent,
               std::string(failed ? ripplecast::kRecreatedUserAgent : ripplecast::kFirstUserAgent));
    }
  }

  // The window is closed through the window system while a post holds it (the server answers
  // after 3 s): the post ends with its answer, no box comes up, then the window closes.
  void closing_during_a_post_ends_it_first() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
      QSKIP("needs an X display (gui_ripplecast_tweets.close_during_post)");
    const QByteArray x_windows = qgetenv("RH_X_WINDOWS");
    QVERIFY(!x_windows.isEmpty());
    Tab t;
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    const QString text = u("slowpost ") + wide(fresh_tag());
    ui(t.w).memTweet()->setPlainText(text);
    const size_t mark = Services::get().mark();
    // As a window manager does when the close button is pressed, a second into the post.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const std::string command = x_windows.toStdString() + " close " +
                                  std::to_string(QCoreApplication::applicationPid()) +
                                  " >/dev/null";
      closer_status = std::system(command.c_str());
    });
    click(ui(t.w).bPost());
    closer.join();
    QCOMPARE(closer_status, 0);
    QVERIFY(t.w->closing());
    QCOMPARE(requests_with(mark, "twitter_api", kUpdatePath, "status", text).size(), size_t{1});
    QCOMPARE(t.env.dialogs.messages(), QStringList{});
    QTRY_VERIFY(!t.w->isVisible());
  }

  // --- token button --------------------------------------------------------------------------

  void token_button_needs_name_and_password() {
    struct Case {
      const char* id;
      const char* password;
      const char* message;
      bool focus_on_id;
    };
    const Case cases[] = {{"", "pw", "ユーザー名未入力", true},
                          {" \t", "pw", "ユーザー名未入力", true},
                          {"rc_tester", "", "パスワード未入力", false},
                          {"rc_tester", "  ", "パスワード未入力", false}};
    Tab t;
    QVERIFY(QTest::qWaitForWindowActive(t.w.get()));
    for (const Case& c : cases) {
      t.env.dialogs.calls.clear();
      ui(t.w).eID()->setText(c.id);
      ui(t.w).ePASS()->setText(c.password);
      ui(t.w).eAT()->setText("kept");
      click(ui(t.w).bGetToken());
      QCOMPARE(t.env.dialogs.messages(), QStringList{u(c.message)});
      QCOMPARE(t.env.dialogs.calls[0].icon, gui::Icon::Error);
      QCOMPARE(QApplication::focusWidget(),
               static_cast<QWidget*>(c.focus_on_id ? ui(t.w).eID() : ui(t.w).ePASS()));
      QVERIFY(ui(t.w).bGetToken()->isEnabled());
      QCOMPARE(ui(t.w).eAT()->text(), QString("kept"));
    }
    QVERIFY(!t.w->sub2_made());  // the browser engine was never needed
  }
};

QTEST_MAIN(RipplecastTweetsTest)
#include "test_ripplecast_tweets.moc"
