// The Mastodon side of Ripplecast's main window: the kind of account, the server and its
// authorisation through the browser window, and the tweet tab's search, mentions, quote and post
// against that server. The Twitter side (tweet_tab.cpp) hands over here when "Mastodon" is
// chosen.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "common/at_exit.h"
#include "common/codepage.h"
#include "common/maker.h"
#include "common/text.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "gui/widget_helpers.h"
#include "net/http_client.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/mastodon/oauth.h"
#include "ripplecast/mastodon/panel_text.h"
#include "ripplecast/mastodon/status_length.h"
#include "ripplecast/mastodon/time_text.h"
#include "ripplecast/mastodon_flow.h"
#include "ripplecast/picture_fetcher.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/tfrm_main.h"
#include "ripplecast/tweet_counter.h"
#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/post.h"
#include "ui_tfrm_main.h"

namespace ripplecast {

namespace {

using common::AtExit;
using gui::u8;

const char kNotAuthorised[] = "未認証";
const char kNoAccount[] =
    "マストドンのアカウントが認証されていません. 「ブラウザで認証」で認証してください.";
const char kPosted[] = "投稿しました.";

common::Text sj(const std::string& utf8) {
  return common::utf8_to_cp932(utf8);
}

std::string utf8(const QString& text) {
  return common::cp932_to_utf8(gui::from_q(text));
}

}  // namespace

bool TfrmMain::mastodon_chosen() const {
  return ui->cmbKind->currentIndex() == 1;
}

void TfrmMain::cmbKindChange() {
  show_account_kind();
}

void TfrmMain::show_account_kind() {
  const bool mastodon = mastodon_chosen();
  ui->grpLOGIN->setVisible(!mastodon);
  ui->grpMastodon->setVisible(mastodon);
  if (mastodon) {
    tweetCounter_->set_rule([this](const QString& box) { return mastodon_left(box); });
  } else {
    tweetCounter_->set_rule({});
  }
}

std::string TfrmMain::mastodon_token() {
  return authorised_secrets_ ? authorised_secrets_->token : account_.mastodon_token().value();
}

std::string TfrmMain::mastodon_client_secret() {
  return authorised_secrets_ ? authorised_secrets_->client_secret
                             : account_.mastodon_client_secret().value();
}

bool TfrmMain::await_stored_secrets() {
  read_stored_secrets();
  if (!account_.secrets().reading()) return !closing();
  const Busy busy(*this);
  std::vector<QWidget*> disabled;
  for (QWidget* w : std::initializer_list<QWidget*>{ui->cmbKind, ui->bAuthorize, ui->bKensaku,
                                                    ui->bMKensaku, ui->bPost}) {
    if (!w->isEnabled()) continue;
    w->setEnabled(false);
    disabled.push_back(w);
  }
  const AtExit enable([&disabled] {
    for (QWidget* w : disabled) w->setEnabled(true);
  });
  gui::pump_until([this] { return !account_.secrets().reading(); }, gui::Deadline::never(),
                  stop_token());
  return !closing();
}

bool TfrmMain::mastodon_authorised() const {
  if (mastodon_.acct.empty() || mastodon_.base.empty()) return false;
  std::string why;
  const std::optional<std::string> typed = mastodon::server_base(utf8(ui->eServer->text()), why);
  return typed && *typed == mastodon_.base;
}

void TfrmMain::show_mastodon_account() {
  if (!mastodon_authorised()) {
    ui->lblMAccount->setText(u8(kNotAuthorised));
    return;
  }
  ui->lblMAccount->setText(
      gui::to_q("@" + mastodon_.acct + "@" + sj(mastodon::server_host(mastodon_.base))));
}

bool TfrmMain::mastodon_ready() {
  if (!await_stored_secrets()) return false;
  if (mastodon_authorised() && !mastodon_token().empty()) return true;
  dialogs().message(this, u8(kNoAccount), gui::Icon::Error, QString());
  return false;
}

net::HttpClient& TfrmMain::mastodon_client() {
  if (!mastodon_client_) {
    net::HttpSettings s =
        IdHTTP1->settings_for("Ripplecast/" + std::to_string(common::kRipplecastVersion / 100) +
                              "." + std::to_string(common::kRipplecastVersion % 100 / 10) +
                              std::to_string(common::kRipplecastVersion % 10));
    // An answer that sends the request elsewhere is refused rather than followed: the token
    // goes to the account's server only.
    s.follow_redirects = false;
    s.accept = "application/json";
    s.content_type.clear();
    mastodon_client_ = std::make_unique<net::HttpClient>(s);
  }
  return *mastodon_client_;
}

mastodon::PostLimits TfrmMain::mastodon_limits() const {
  return {mastodon_.max_characters, mastodon_.url_characters};
}

TfrmMain::MastodonOutgoing TfrmMain::mastodon_outgoing(const common::Text& memo) const {
  // A quote of a panel whose text is still as the quote put it: the words before it are the
  // post, the panel's status its quote; without words, the box as it is.
  const common::Text& quoted = quote_ ? quote_->box_text : common::Text();
  if (quote_ && memo.size() >= quoted.size() &&
      memo.compare(memo.size() - quoted.size(), quoted.size(), quoted) == 0) {
    const common::Text comment = common::trim_spaces(memo.substr(0, memo.size() - quoted.size()));
    return {comment.empty() ? common::trim_spaces(memo) : comment, quote_->status_id};
  }
  return {common::trim_spaces(memo), {}};
}

int TfrmMain::mastodon_left(const QString& box) const {
  const MastodonOutgoing out = mastodon_outgoing(gui::from_q(box));
  const mastodon::PostLimits limits = mastodon_limits();
  return limits.max_characters - mastodon::status_length(common::cp932_to_utf8(out.text), limits);
}

// --- authorisation ----------------------------------------------------------------------------

void TfrmMain::bAuthorizeClick() {
  auto* browser = qobject_cast<TfrmSub2*>(frmSub2());
  if (!browser) throw std::runtime_error("browser window not available");
  // The client secret of an earlier registration on the server, if the store has it.
  if (!await_stored_secrets()) return;
  ui->bAuthorize->setEnabled(false);
  ui->cmbKind->setEnabled(false);
  const Busy busy(*this);
  const AtExit end([this, browser] {
    browser->hide();
    ui->bAuthorize->setEnabled(true);
    ui->cmbKind->setEnabled(true);
  });
  MastodonAuthFlow flow(dialogs(), this, mastodon_client());
  const MastodonRegistration earlier{mastodon_.base, mastodon_.client_id, mastodon_client_secret()};
  std::optional<MastodonAuthorisation> r;
  try {
    r = flow.run(
        *browser, utf8(ui->eServer->text()), earlier,
        [browser] {
          browser->show();
          browser->raise();
        },
        stop_token());
  } catch (const std::exception&) {
    // A page given up half-way by a closing window is no failure to report.
    if (!closing()) throw;
  }
  if (!r) return;
  mastodon_.base = r->base;
  mastodon_.client_id = r->client_id;
  mastodon_.acct = r->account.acct;
  mastodon_.account_url = r->account.url;
  mastodon_.max_characters = r->instance.max_characters;
  mastodon_.url_characters = r->instance.characters_reserved_per_url;
  mastodon_.api_version = r->instance.api_version;
  ui->eServer->setText(QString::fromStdString(mastodon::server_host(r->base)));
  // Kept at exit; a late answer of the store does not replace them.
  authorised_secrets_ = MastodonSecretValues{r->access_token, r->client_secret};
  pending_post_.reset();
  show_mastodon_account();
  tweetCounter_->refresh();
  browser->hide();
  message(QString::fromStdString("認証しました: @" + r->account.acct + " (" +
                                 r->account.shown_name() + ")"));
}

// --- search, mentions -------------------------------------------------------------------------

void TfrmMain::mastodon_search() {
  const common::Text keyword = common::trim_spaces(gui::from_q(ui->eKwd->text()));
  if (keyword.empty()) return;
  if (!mastodon_ready()) return;
  run_retrieval([&] {
    retrieve_mastodon(
        [this, base = mastodon_.base, token = mastodon_token(),
         query = common::cp932_to_utf8(keyword), popular = ui->rdoMode2->isChecked()] {
          mastodon::MastodonApi api(mastodon_client(), base);
          api.set_token(token);
          return mastodon::fetch_search(api, query, popular);
        },
        "検索できませんでした");
  });
}

void TfrmMain::mastodon_mentions() {
  if (!mastodon_ready()) return;
  run_retrieval([&] {
    retrieve_mastodon(
        [this, base = mastodon_.base, token = mastodon_token()] {
          mastodon::MastodonApi api(mastodon_client(), base);
          api.set_token(token);
          return mastodon::fetch_mentions(api);
        },
        "メンションを取得できませんでした");
  });
}

void TfrmMain::retrieve_mastodon(std::function<mastodon::Fetch()> request, const char* what) {
  // The client is made here, on the window's thread, before the request's thread uses it.
  mastodon_client();
  mastodon::Fetch f;
  std::vector<Status> statuses;
  retrieve_statuses(
      [&] {
        f = request();
        if (f.statuses.size() > TweetPanels::kSlots) f.statuses.resize(TweetPanels::kSlots);
        std::vector<std::string> avatars;
        for (const mastodon::StatusEntity& s : f.statuses)
          avatars.push_back(s.account.avatar_static);
        return avatars;
      },
      [&](PictureFetcher& pictures) {
        std::vector<mastodon::PanelText> texts;
        for (const mastodon::StatusEntity& s : f.statuses) {
          mastodon::PanelText t = mastodon::panel_text(s);
          Status shown;
          shown.created_at = sj(mastodon::local_time_of(s.created_at));
          shown.text = sj(t.warning.empty() ? t.body : mastodon::folded_text(t));
          shown.name = sj(s.account.shown_name());
          shown.screen_name = sj(s.account.acct);
          shown.profile_image_url = s.account.avatar_static;
          statuses.push_back(std::move(shown));
          texts.push_back(std::move(t));
        }
        shown_mastodon_ = std::move(f.statuses);
        TweetPanels* panels = tweet_panels();
        show_statuses(statuses, pictures, [&](int n) {
          const mastodon::PanelText& t = texts[static_cast<size_t>(n)];
          if (!t.warning.empty()) panels->set_fold(n, gui::to_q(sj(mastodon::full_text(t))));
        });
      });
  if (f.error && !closing()) {
    std::string text = mastodon::error_message(*f.error, what);
    if (!statuses.empty())
      text += " 取得できた " + std::to_string(statuses.size()) + " 件を表示しています.";
    dialogs().message(this, QString::fromStdString(text), gui::Icon::Error, QString());
  }
}

// --- quote and post ---------------------------------------------------------------------------

void TfrmMain::mastodon_quote(int n) {
  const mastodon::StatusEntity& s = shown_mastodon_[static_cast<size_t>(n)];
  const common::Text text = retweet_text(sj(s.account.acct), sj(mastodon::panel_text(s).body));
  // Where the server offers quote posts and lets this account quote the status, the post is a
  // quote of it; elsewhere it is the text alone, as on Twitter.
  const bool quotable = mastodon_.api_version >= 7 &&
                        (s.quote_for_me == "automatic" || s.quote_for_me == "manual") &&
                        !s.id.empty();
  if (quotable)
    quote_ = MastodonQuote{s.id, text};
  else
    quote_.reset();
  ui->memTweet->setPlainText(gui::to_q(text));
  QTextCursor caret = ui->memTweet->textCursor();
  caret.setPosition(0);
  ui->memTweet->setTextCursor(caret);
  ui->memTweet->setFocus();
  tweetCounter_->refresh();
}

void TfrmMain::mastodon_post() {
  const common::Text memo = gui::from_q(ui->memTweet->toPlainText());
  if (!has_tweet(memo)) return;
  if (!mastodon_ready()) return;
  const MastodonOutgoing out = mastodon_outgoing(memo);
  const std::string text = common::cp932_to_utf8(out.text);
  const mastodon::PostLimits limits = mastodon_limits();
  const int length = mastodon::status_length(text, limits);
  if (length > limits.max_characters) {
    // Refused whole rather than cut: the counter shows the same numbers.
    message(QString::fromStdString("文字数が上限を超えているため投稿しません（" +
                                   std::to_string(length) + " 文字／上限 " +
                                   std::to_string(limits.max_characters) + " 文字）."));
    return;
  }
  // The same text as a post that did not go through is that post again, under its key.
  if (!pending_post_ || pending_post_->text != text || pending_post_->quoted_id != out.quoted_id)
    pending_post_ = PendingPost{text, out.quoted_id, mastodon::idempotency_key()};
  ui->bPost->setEnabled(false);
  repaint();
  const Busy busy(*this);
  mastodon::PostResult r;
  {
    const AtExit enable([this] { ui->bPost->setEnabled(true); });
    mastodon::MastodonApi api(mastodon_client(), mastodon_.base);
    api.set_token(mastodon_token());
    r = mastodon::post_status(api,
                              {pending_post_->text, pending_post_->quoted_id, pending_post_->key});
  }
  // As for Twitter: a close that came while the post held the window is taken in before a box.
  take_in_window_events(this);
  if (r.posted) {
    pending_post_.reset();
    quote_.reset();
    ui->memTweet->clear();
    if (!closing()) message(u8(kPosted));
    return;
  }
  if (!closing())
    dialogs().message(
        this, QString::fromStdString(mastodon::error_message(*r.error, "投稿できませんでした")),
        gui::Icon::Error, QString());
}

}  // namespace ripplecast
