/*
 * Walks through an OAuth 1.0-style token exchange as one straight sequence, each step using what
 * the one before produced. The request pair lives only inside get_token and serves twice: its
 * token goes into the authorisation address, and both halves go with the PIN into the second
 * exchange. A step that cannot go on returns early, so account.store only ever receives a complete
 * pair. Failed exchanges and incomplete answers are shown to the user, while a failed navigation,
 * click or page read ends the flow silently.
 */
#include "ripplecast/token_flow.h"

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "ripplecast/twitter/signer.h"

namespace ripplecast {

namespace {

const char kRequestTokenError[] = "リクエストトークンエラー";
const char kTokenFailed[] = "トークン取得失敗";
const char kTokenDone[] = "取得完了しました.";
const char kPinCaption[] = "PIN入力";
const char kPinPrompt[] = "PINを入力してください";

}  // namespace

TokenFlow::TokenFlow(gui::Dialogs& dialogs, QWidget* owner, Signer& signer,
                     net::HttpClient& token_client, ApiClientAccess& api, const TwitterHosts& hosts)
    : dialogs_(dialogs),
      owner_(owner),
      signer_(signer),
      token_client_(token_client),
      api_(api),
      hosts_(hosts) {}

void TokenFlow::message(const char* text) const {
  dialogs_.message(owner_, QString::fromUtf8(text), gui::Icon::None, QString());
}

void TokenFlow::get_token(TokenBrowser& browser, const TokenAccount& account,
                          std::stop_token stop) {
  // A wait in progress ends at once; nothing more is then shown.
  const std::stop_callback abort_waits(stop, [&browser] { browser.abort_waits(); });
  const OAuthConsumer& consumer = signer_.consumer();

  std::string answer;
  try {
    answer = send_token_exchange(
        token_client_,
        request_token_exchange(hosts_, consumer, signer_.nonce(), signer_.timestamp()));
  } catch (const std::exception& e) {
    message(e.what());
    return;
  }
  // An exchange can succeed and still bring an answer without a usable pair, so this is tested
  // apart from the exceptions caught above.
  const TokenPair request = read_token_response(answer);
  if (!request.complete()) {
    message(kRequestTokenError);
    return;
  }

  browser.Log_Out();
  if (stop.stop_requested()) return;
  // Document-complete applies to the coming wait only; the failing and the succeeding path both
  // put navigation-complete back.
  browser.choose_document_complete();
  if (!browser.WaitNavigate(authorize_url(hosts_, request.token))) {
    browser.choose_navigation_complete();
    return;
  }
  browser.choose_navigation_complete();
  // The result is ignored: the fields are filled in even if this wait gave up, and only a stop
  // request ends the flow here.
  browser.WaitRefresh();
  if (stop.stop_requested()) return;
  browser.AutoInput("input", "text", account.user(), "session[username_or_email]");
  browser.AutoInput("input", "password", account.password(), "session[password]");
  browser.choose_document_complete();
  if (!browser.WaitClick2("input", "allow")) {
    browser.choose_navigation_complete();
    return;
  }
  browser.choose_navigation_complete();
  if (stop.stop_requested()) return;
  common::Text source;
  try {
    source = browser.GetSource();
  } catch (const std::exception&) {
    return;
  }

  std::optional<std::string> pin = pin_from_page(source);
  if (!pin) {
    const std::optional<QString> typed = dialogs_.input(owner_, QString::fromUtf8(kPinCaption),
                                                        QString::fromUtf8(kPinPrompt), QString());
    // A stop may arrive while the dialog is open, so it is checked before the typed PIN is used.
    // Cancelling or leaving the entry empty ends the flow without a message.
    if (stop.stop_requested()) return;
    if (!typed || typed->isEmpty()) return;
    pin = gui::from_q(*typed);
  }

  try {
    answer = send_token_exchange(
        token_client_, access_token_exchange(hosts_, consumer, request.token, request.secret, *pin,
                                             signer_.nonce(), signer_.timestamp()));
  } catch (const std::exception& e) {
    message(e.what());
    return;
  }
  const TokenPair access = read_token_response(answer);
  if (!access.complete()) {
    message(kTokenFailed);
    return;
  }
  account.store(access);
  message(kTokenDone);

  if (!account.dist_followed) {
    dialogs_.message(owner_, gui::to_q(follow_message(account.dist_account)),
                     gui::Icon::Information, QString());
    // The new pair is passed directly rather than read back through the account. The flag set
    // below is a reference member, so the caller's own variable changes although account is const.
    follow_distributor(signer_, api_, hosts_, account.dist_account, access.token, access.secret);
    // Once only, whether or not it went through.
    account.dist_followed = true;
  }
}

}  // namespace ripplecast
