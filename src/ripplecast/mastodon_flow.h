#pragma once
// The authorisation of a Mastodon account through the browser window: the server checked (it
// must answer as a Mastodon server does), the program registered there once (POST /api/v1/apps,
// out-of-band redirect, "read write"), the server's own authorisation page opened (with PKCE
// where the server offers it), where the user signs in and allows the program; the code read
// from the page the server then shows on its own host (or pasted by the user), exchanged for
// the access token, and the account checked with verify_credentials. Every failure is told in a
// short Japanese message, and nothing is kept.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "ripplecast/auth_browser.h"
#include "ripplecast/mastodon/entities.h"

class QWidget;

namespace gui {
class Dialogs;
}
namespace net {
class HttpClient;
}

namespace ripplecast {

struct MastodonAuthorisation {
  std::string base;  // "https://host[:port]"
  std::string client_id;
  std::string client_secret;
  std::string access_token;
  mastodon::AccountEntity account;
  mastodon::InstanceEntity instance;
};

// A registration the program made before, reused on the same server.
struct MastodonRegistration {
  std::string base;
  std::string client_id;
  std::string client_secret;
};

// The name the program registers under.
inline constexpr const char* kMastodonClientName = "Ripplecast";

class MastodonAuthFlow {
 public:
  MastodonAuthFlow(gui::Dialogs& dialogs, QWidget* owner, net::HttpClient& client);

  // typed_server: the server box as typed (UTF-8). show_browser is called right before the
  // server's page is opened. A stop request (the window closing) ends the flow at its next step
  // with nothing shown.
  std::optional<MastodonAuthorisation> run(AuthBrowser& browser, const std::string& typed_server,
                                           const MastodonRegistration& earlier,
                                           const std::function<void()>& show_browser,
                                           std::stop_token stop);

 private:
  void tell(const std::string& text) const;

  gui::Dialogs& dialogs_;
  QWidget* owner_;
  net::HttpClient& client_;
};

}  // namespace ripplecast
