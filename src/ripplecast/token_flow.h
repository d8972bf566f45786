#pragma once
// `get_token`, the flow that obtains an access token from user name and password: a request
// token, the authorisation page in the browser window (the web session signed out first, the
// fields filled in, "allow" clicked), the PIN from the page or typed by the user, the access
// token, then the one-time follow of the distributor's account. The flow drives the browser
// window through TokenBrowser (TfrmSub2 is one) and shows its messages through Dialogs.
#include <functional>
#include <stop_token>

#include "common/text.h"
#include "ripplecast/token_browser.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/token.h"

class QWidget;

namespace gui {
class Dialogs;
}  // namespace gui

namespace net {
class HttpClient;
}  // namespace net

namespace ripplecast {

class Signer;

// The account side of one flow.
struct TokenAccount {
  // The user name and password (eID, ePASS) as the fields hold them when the page is filled in.
  std::function<common::Text()> user;
  std::function<common::Text()> password;
  common::Text dist_account;  // from the profile
  bool& dist_followed;        // set once the follow has been tried
  // Takes the new pair into eAT and eATS, before the flow announces it.
  std::function<void(const TokenPair&)> store;
};

class TokenFlow {
 public:
  // token_client: `IdHTTPAT`; api: `IdHTTP1` as the follow finds it.
  TokenFlow(gui::Dialogs& dialogs, QWidget* owner, Signer& signer, net::HttpClient& token_client,
            ApiClientAccess& api, const TwitterHosts& hosts);

  // `get_token`. A stop request (the window closing) aborts the browser's waits and ends the
  // flow at its next step, with nothing more shown.
  void get_token(TokenBrowser& browser, const TokenAccount& account, std::stop_token stop);

 private:
  void message(const char* text) const;

  gui::Dialogs& dialogs_;
  QWidget* owner_;
  Signer& signer_;
  net::HttpClient& token_client_;
  ApiClientAccess& api_;
  const TwitterHosts& hosts_;
};

}  // namespace ripplecast
