/*
 * Carries one account authorisation from the typed server address to a checked account, in a
 * single blocking call. The steps depend on each other: the address is normalised and probed,
 * client credentials are reused or registered, the browser shows the server's page until a code
 * turns up, and the code is traded for the token that the account check needs. Results gather in a
 * local value handed back only after the last step, so leaving early gives the caller nothing. The
 * stop token is checked around the waits, where the user may close the window.
 */
#include "ripplecast/mastodon_flow.h"

#include <QString>
#include <QUrlQuery>

#include "gui/dialogs.h"
#include "ripplecast/mastodon/api.h"
#include "ripplecast/mastodon/oauth.h"

namespace ripplecast {

namespace {

using mastodon::Failure;
using mastodon::MastodonError;

// Starts with a space because it is appended to a finished sentence.
const char kNothingKept[] = " 何も保存していません.";
const char kCodeCaption[] = "認証コード";
const char kCodePrompt[] = "サーバーのページに表示された認証コードを貼り付けてください";

// The page is the server's own: same scheme, host and port as its address.
bool on_server(const QUrl& page, const std::string& base) {
  const QUrl server(QString::fromStdString(base));
  // A missing port counts as 443, so an address without a port matches the same host with ":443"
  // but not with ":8443". A plain http page never matches.
  return page.scheme() == QLatin1String("https") &&
         page.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
         page.port(443) == server.port(443);
}

std::string trimmed(const QString& s) {
  return s.trimmed().toStdString();
}

}  // namespace

MastodonAuthFlow::MastodonAuthFlow(gui::Dialogs& dialogs, QWidget* owner, net::HttpClient& client)
    : dialogs_(dialogs), owner_(owner), client_(client) {}

void MastodonAuthFlow::tell(const std::string& text) const {
  dialogs_.message(owner_, QString::fromStdString(text), gui::Icon::Error, QString());
}

// Failures the flow recognises are told here and give nullopt, so the caller needs no message of
// its own; exceptions other than MastodonError pass through to it.
std::optional<MastodonAuthorisation> MastodonAuthFlow::run(
    AuthBrowser& browser, const std::string& typed_server, const MastodonRegistration& earlier,
    const std::function<void()>& show_browser, std::stop_token stop) {
  // A wait in progress ends at once; nothing more is then shown.
  const std::stop_callback abort_waits(stop, [&browser] { browser.abort_waits(); });
  std::string why;
  const std::optional<std::string> base = mastodon::server_base(typed_server, why);
  if (!base) {
    tell(why);
    return std::nullopt;
  }
  MastodonAuthorisation r;
  r.base = *base;
  mastodon::MastodonApi api(client_, *base);
  try {
    r.instance = mastodon::probe_instance(api);
  } catch (const MastodonError& e) {
    tell(mastodon::error_message(e, "サーバーを確かめられませんでした") + kNothingKept);
    return std::nullopt;
  }
  mastodon::ApplicationEntity app;
  // Reuse needs the same base and both credentials. If the client secret could not be read back,
  // for example, the program registers again.
  if (earlier.base == *base && !earlier.client_id.empty() && !earlier.client_secret.empty()) {
    app = {earlier.client_id, earlier.client_secret};
  } else {
    try {
      app = mastodon::register_app(api, kMastodonClientName, "");
    } catch (const MastodonError& e) {
      tell(mastodon::error_message(e, "このプログラムをサーバーに登録できませんでした") +
           kNothingKept);
      return std::nullopt;
    }
  }
  // Made once per run: the exchange below must present the same pair that the authorisation
  // address was built from.
  std::optional<mastodon::Pkce> pkce;
  if (mastodon::offers_pkce(api)) pkce = mastodon::make_pkce();
  // Catches a stop that came during the requests above, before the window is brought up.
  if (stop.stop_requested()) return std::nullopt;

  show_browser();
  if (!browser.open_for_user(mastodon::authorize_url(*base, app.client_id, pkce))) {
    if (!stop.stop_requested()) tell(std::string("認証ページを開けませんでした.") + kNothingKept);
    return std::nullopt;
  }
  std::string code;
  // Each pass handles one page. Sign-in pages on the server just lead to another wait; the loop
  // ends with a code, with the window closed, or by returning.
  for (;;) {
    const AuthBrowser::Wait w = browser.wait_next_page();
    if (w == AuthBrowser::Wait::Aborted || stop.stop_requested()) return std::nullopt;
    if (w == AuthBrowser::Wait::Failed) {
      tell(std::string("認証ページを開けませんでした（サーバーに接続できないか, 証明書を確認できま"
                       "せん）.") +
           kNothingKept);
      return std::nullopt;
    }
    if (w == AuthBrowser::Wait::Closed) break;
    const QUrl page = browser.page_address();
    // Checked before the path or query is looked at, and for each page, so a code is read only
    // from the server's own host.
    if (!on_server(page, *base)) {
      // A code shown elsewhere is not the server's; nothing of it is used.
      tell("認証の途中で別のホスト（" + page.host().toStdString() +
           "）のページへ移ったため, 認証を中止しました." + kNothingKept);
      return std::nullopt;
    }
    if (page.path() != QLatin1String(mastodon::kCodePagePath)) continue;
    const QUrlQuery query(page);
    if (query.hasQueryItem(QStringLiteral("error"))) {
      tell("認証が拒否されました." + std::string(kNothingKept) + " (" +
           trimmed(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)) + ")");
      return std::nullopt;
    }
    // The address is tried first, then the page's "oauth-code" field; if both are empty, the loop
    // waits for another page.
    code = trimmed(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
    if (code.empty())
      if (std::optional<QString> shown = browser.input_value(QStringLiteral("oauth-code")))
        code = trimmed(*shown);
    if (!code.empty()) break;
  }
  if (code.empty()) {
    // The window was closed before a code showed: the user may have one to paste.
    const std::optional<QString> typed = dialogs_.input(owner_, QString::fromUtf8(kCodeCaption),
                                                        QString::fromUtf8(kCodePrompt), QString());
    // A stop while the input box was open drops whatever was typed, silently.
    if (stop.stop_requested()) return std::nullopt;
    if (typed) code = trimmed(*typed);
    if (code.empty()) {
      tell(std::string("認証コードがないため, 認証を中止しました.") + kNothingKept);
      return std::nullopt;
    }
  }
  // Covers both sources, the page and the pasted text, before the code is sent.
  if (!mastodon::plain_credential(code)) {
    tell(std::string("認証コードを読み取れませんでした.") + kNothingKept);
    return std::nullopt;
  }
  try {
    r.access_token = mastodon::exchange_code(api, app, code, pkce);
  } catch (const MastodonError& e) {
    // Status 400 and Unauthorized are put down to the code itself; other failures get the general
    // message.
    if ((e.failure == Failure::Status && e.status == 400) || e.failure == Failure::Unauthorized)
      tell(std::string("認証できませんでした（認証コードが無効か, 期限が切れています）.") +
           kNothingKept + " (" + e.what() + ")");
    else
      tell(mastodon::error_message(e, "認証できませんでした") + kNothingKept);
    return std::nullopt;
  }
  // Must come before the account check, which asks the server whose token this is.
  api.set_token(r.access_token);
  try {
    r.account = mastodon::verify_credentials(api);
  } catch (const MastodonError& e) {
    tell(mastodon::error_message(e, "アカウントを確かめられませんでした") + kNothingKept);
    return std::nullopt;
  }
  // Returned whether reused or new, so that the caller can pass them as the earlier registration
  // next time.
  r.client_id = app.client_id;
  r.client_secret = app.client_secret;
  return r;
}

}  // namespace ripplecast
