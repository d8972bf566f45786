// The tweet tab of Ripplecast's main window: search and mentions into the tweet panels, the
// panels' own clicks, retweet and post, the browser button, and the button of the token flow.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QWindow>
#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/at_exit.h"
#include "common/text.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/widget_helpers.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/picture_fetcher.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/token_flow.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/signer.h"
#include "ui_tfrm_main.h"

namespace ripplecast {

namespace {

const char kBusySearching[] = "検索中";
const char kNoUserName[] = "ユーザー名未入力";
const char kNoPassword[] = "パスワード未入力";

using common::AtExit;
using gui::u8;

// Drops the user's input to one window.
class DropInput : public QObject {
 public:
  explicit DropInput(QWidget* window) : window_(window) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
        break;
      default:
        return false;
    }
    if (receiver->isWindowType()) return receiver == window_->windowHandle();
    auto* widget = qobject_cast<QWidget*>(receiver);
    return widget && widget->window() == window_;
  }

 private:
  QWidget* window_;
};

}  // namespace

void take_in_window_events(QWidget* window) {
  DropInput drop(window);
  qApp->installEventFilter(&drop);
  // Until nothing is pending: an event read from the display may queue the one it stands for.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  qApp->removeEventFilter(&drop);
}

TweetPanels* TfrmMain::tweet_panels() {
  if (!tweetPanels) {
    // A hundred slots of seven controls each: made when the tweet tab is first used, so that
    // start-up does not pay for them.
    auto* panels = new TweetPanels(ui->TabSheet2);
    panels->setAccessibleName(ui->sbTweet->accessibleName());
    panels->setMinimumHeight(ui->sbTweet->minimumHeight());
    QWidget* placeholder = ui->sbTweet;
    delete ui->TabSheet2->layout()->replaceWidget(placeholder, panels);
    delete placeholder;
    QWidget::setTabOrder(ui->bMKensaku, panels);
    tweetPanels = panels;
    ui->sbTweet = panels;
    wire_tweet_panels(panels);
    panels->show();
  }
  return tweetPanels;
}

void TfrmMain::wire_tweet_panels(TweetPanels* panels) {
  connect(panels, &TweetPanels::ImgClick, this,
          [this](int n) { gui::run_guarded(dialogs(), this, [&] { ImgClick(n); }); });
  connect(panels, &TweetPanels::URLClick, this, [this](const QString& link) {
    gui::run_guarded(dialogs(), this, [&] { reTXTURLClick(link); });
  });
  connect(panels, &TweetPanels::RTClick, this,
          [this](int n) { gui::run_guarded(dialogs(), this, [&] { bRTClick(n); }); });
}

AccountInputs TfrmMain::account_inputs() const {
  return {gui::from_q(ui->eID->text()), password(), gui::from_q(ui->eAT->text()), token_secret()};
}

void TfrmMain::SBClear() {
  tweet_panels()->SBClear();
  shown_mastodon_.clear();
}

void TfrmMain::bKensakuClick() {
  if (mastodon_chosen()) {
    mastodon_search();
    return;
  }
  const InputCheck check = check_search_inputs(gui::from_q(ui->eKwd->text()), account_inputs());
  if (!check.go) {
    if (!check.message.empty()) message(gui::to_q(check.message));
    return;
  }
  run_retrieval([this] { main_proc(); });
}

void TfrmMain::bMKensakuClick() {
  if (mastodon_chosen()) {
    mastodon_mentions();
    return;
  }
  const InputCheck check = check_mentions_inputs(account_inputs());
  if (!check.go) {
    if (!check.message.empty()) message(gui::to_q(check.message));
    return;
  }
  run_retrieval([this] { main_proc2(); });
}

void TfrmMain::run_retrieval(const std::function<void()>& fn) {
  ui->cmbKind->setEnabled(false);
  ui->grpMastodon->setEnabled(false);
  ui->grpLOGIN->setEnabled(false);
  ui->bKensaku->setEnabled(false);
  ui->bMKensaku->setEnabled(false);
  ui->lblSyori->setText(u8(kBusySearching));
  const Busy busy(*this);
  const AtExit restore([this] {
    ui->lblSyori->clear();
    ui->cmbKind->setEnabled(true);
    ui->grpMastodon->setEnabled(true);
    ui->grpLOGIN->setEnabled(true);
    ui->bKensaku->setEnabled(true);
    ui->bMKensaku->setEnabled(true);
  });
  fn();
}

void TfrmMain::main_proc() {
  retrieve([this, keyword = gui::from_q(ui->eKwd->text()), popular = ui->rdoMode2->isChecked(),
            token = gui::from_q(ui->eAT->text()), secret = token_secret()] {
    return fetch_search(*signer_, api_access_, hosts_, keyword, popular, token, secret);
  });
}

void TfrmMain::main_proc2() {
  retrieve([this, token = gui::from_q(ui->eAT->text()), secret = token_secret()] {
    return fetch_mentions(*signer_, api_access_, hosts_, token, secret);
  });
}

void TfrmMain::retrieve(std::function<Retrieval()> request) {
  Retrieval r;
  retrieve_statuses(
      [&] {
        r = request();
        std::vector<std::string> urls;
        for (size_t n = 0; n < std::min<size_t>(r.statuses.size(), TweetPanels::kSlots); ++n)
          urls.push_back(r.statuses[n].profile_image_url);
        return urls;
      },
      [&](PictureFetcher& pictures) { show_statuses(r.statuses, pictures); });
  tell_unanswered(r);
}

void TfrmMain::retrieve_statuses(const std::function<std::vector<std::string>()>& request,
                                 const std::function<void(PictureFetcher&)>& show) {
  const std::filesystem::path tmp = folder() / kTmpFolder;
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);  // in case it went away since start-up
  PictureFetcher pictures(picture_client(), tmp, ui->imfDef->pixmap().toImage());
  // The request goes out, and its pictures after it, while the window paints its busy state and
  // clears the panels; until it is answered the window waits, as it did for the request itself,
  // and nothing else uses the request's client.
  std::future<void> answer =
      std::async(std::launch::async, [&request, &pictures] { pictures.start(request()); });
  gui::paint_changes_now(this);
  SBClear();
  answer.get();
  show(pictures);
}

void TfrmMain::tell_unanswered(const Retrieval& r) {
  // A server that never answered is no empty result: the user who asked is told.
  if (!r.unanswered.empty() && !closing())
    dialogs().message(this, QString::fromStdString(r.unanswered), gui::Icon::Error, QString());
}

void TfrmMain::show_statuses(const std::vector<Status>& statuses, PictureFetcher& pictures,
                             const std::function<void(int)>& dress) {
  TweetPanels* panels = tweet_panels();
  const int count = static_cast<int>(std::min<size_t>(statuses.size(), TweetPanels::kSlots));
  for (int n = 0; n < count; ++n) {
    const std::optional<QImage> picture = pictures.take(static_cast<size_t>(n), stop_token());
    if (!picture) return;  // the window is closing
    panels->fill_slot(n, statuses[static_cast<size_t>(n)], *picture);
    if (dress) dress(n);
    gui::paint_changes_now(panels);
    // Pending events without a pause, and an end once the window is closing.
    QCoreApplication::processEvents();
    if (stop_token().stop_requested()) return;
  }
}

net::HttpClient& TfrmMain::picture_client() {
  // A client of its own, set up as the window's client of the moment: that one serves the
  // request, and a post meanwhile may make it anew.
  if (!picture_client_ || picture_client_generation_ != IdHTTP1->generation()) {
    picture_client_.reset();
    picture_client_ = std::make_unique<net::HttpClient>(IdHTTP1->settings());
    picture_client_generation_ = IdHTTP1->generation();
  }
  return *picture_client_;
}

void TfrmMain::ImgClick(int n) {
  const TweetPanels* panels = tweet_panels();
  if (n < 0 || n >= TweetPanels::kSlots) return;
  if (static_cast<size_t>(n) < shown_mastodon_.size()) {
    // The author's page as the server gives it, when it is a web address.
    const std::string& url = shown_mastodon_[static_cast<size_t>(n)].account.url;
    if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0)
      shell().open_url(QString::fromStdString(url));
    return;
  }
  // The address is code page 932 text, as every name the window holds.
  shell().open_url(gui::to_q(hosts_.profile_url(gui::from_q(panels->screen_name(n)))));
}

void TfrmMain::reTXTURLClick(const QString& link_text) {
  shell().open_url(link_text);
}

void TfrmMain::bRTClick(int n) {
  const TweetPanels* panels = tweet_panels();
  if (n < 0 || n >= TweetPanels::kSlots) return;
  if (static_cast<size_t>(n) < shown_mastodon_.size()) {
    mastodon_quote(n);
    return;
  }
  ui->memTweet->setPlainText(gui::to_q(
      retweet_text(gui::from_q(panels->screen_name(n)), gui::from_q(panels->tweet_text(n)))));
  QTextCursor caret = ui->memTweet->textCursor();
  caret.setPosition(0);
  ui->memTweet->setTextCursor(caret);
  ui->memTweet->setFocus();
}

void TfrmMain::bPostClick() {
  if (mastodon_chosen()) {
    mastodon_post();
    return;
  }
  const common::Text memo = gui::from_q(ui->memTweet->toPlainText());
  if (!has_tweet(memo)) return;
  ui->bPost->setEnabled(false);
  repaint();
  const Busy busy(*this);
  PostResult result;
  {
    const AtExit enable([this] { ui->bPost->setEnabled(true); });
    result = post_tweet(*signer_, api_access_, hosts_, memo, gui::from_q(ui->eAT->text()),
                        token_secret());
  }
  // A close asked for while the post held the window waits in the window system's queue. It is
  // taken in now, before a box could cover the window (which would drop it): it is put off until
  // this has returned, then carried out, and no box is shown on the way out.
  take_in_window_events(this);
  if (result.outcome == PostOutcome::Posted) ui->memTweet->clear();
  if (closing()) return;
  message(gui::to_q(post_message(result.outcome)));
}

void TfrmMain::SpeedButton1Click() {
  if (mastodon_chosen()) {
    // The account's page, else the server's.
    const std::string page = mastodon_authorised() && !mastodon_.account_url.empty()
                                 ? mastodon_.account_url
                                 : mastodon_.base;
    if (page.rfind("https://", 0) == 0) shell().open_url(QString::fromStdString(page));
    return;
  }
  shell().open_url(gui::to_q(hosts_.profile_url(gui::from_q(ui->eID->text()))));
}

// --- token flow -------------------------------------------------------------------------------

void TfrmMain::bGetTokenClick() {
  if (common::trim_blanks(gui::from_q(ui->eID->text())).empty()) {
    dialogs().message(this, u8(kNoUserName), gui::Icon::Error, QString());
    ui->eID->setFocus();
    return;
  }
  if (common::trim_blanks(password()).empty()) {
    dialogs().message(this, u8(kNoPassword), gui::Icon::Error, QString());
    ui->ePASS->setFocus();
    return;
  }
  auto* browser = qobject_cast<TfrmSub2*>(frmSub2());
  if (!browser) throw std::runtime_error("browser window not available");
  ui->bGetToken->setEnabled(false);
  const Busy busy(*this);
  const AtExit end([this, browser] {
    browser->hide();
    ui->bGetToken->setEnabled(true);
  });
  browser->show();
  browser->raise();
  TokenFlow flow(dialogs(), this, *signer_, IdHTTPAT->http(), api_access_, hosts_);
  const TokenAccount account{[this] { return gui::from_q(ui->eID->text()); },
                             [this] { return password(); }, dist_account, dist_followed,
                             [this](const TokenPair& pair) {
                               ui->eAT->setText(gui::to_q(pair.token));
                               // A store's answer still to come does not replace it.
                               for (SecretField& f : secret_fields_)
                                 if (f.secret == &account_.token_secret()) f.edit.set(pair.secret);
                             }};
  try {
    flow.get_token(*browser, account, stop_token());
  } catch (const std::exception&) {
    // A page given up half-way by a closing window is no failure to report.
    if (!closing()) throw;
  }
}

}  // namespace ripplecast
