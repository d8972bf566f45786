#pragma once
// Ripplecast's window on a Mastodon account of the stand-in server (tests/services/routes/
// mastodon.py). An account is made by signing in on the server's pages, here with an HTTP
// client of the test's own (the browser window's own flow has tests of its own); the window then
// finds it as a run before it left it: config.ini and the two secrets in the store.
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <string>

#include <nlohmann/json.hpp>

#include "common/percent.h"
#include "gui/secret_store.h"
#include "net/http_client.h"
#include "ripplecast/account_settings.h"
#include "ripplecast_env.h"

namespace rctest {

// "mastodon_probe" is the same server for a test that counts its requests.
inline std::string mastodon_base(const std::string& service = "mastodon") {
  return Services::get().base(service);
}
inline std::string mastodon_host(const std::string& service = "mastodon") {
  return Services::get().host(service);
}

inline net::HttpSettings test_client_settings(bool follow = true) {
  net::HttpSettings s;
  s.read_timeout_ms = 5000;
  s.follow_redirects = follow;
  s.ca_file = Services::get().ca_file();
  return s;
}

// A user name of this process: each test's account is its own. `kind` chooses how the stand-in
// treats it ("lost", "ratelimited", "quiet", ...).
inline std::string mastodon_user(const std::string& kind) {
  static int serial = 0;
  return kind + std::to_string(::getpid()) + "n" + std::to_string(++serial);
}

struct MastodonAccount {
  std::string user;
  std::string client_id;
  std::string client_secret;
  std::string token;
};

// Registers a client, signs `user` in, allows it and takes the token, as the documented flow
// does.
inline MastodonAccount make_mastodon_account(const std::string& user) {
  MastodonAccount a{user, {}, {}, {}};
  net::HttpClient c(test_client_settings());
  c.set_content_type("application/x-www-form-urlencoded");
  const std::string oob = "urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob";
  auto app = nlohmann::json::parse(
      c.post(mastodon_base() + "/api/v1/apps",
             "client_name=Ripplecast&redirect_uris=" + oob + "&scopes=read+write"));
  a.client_id = app["client_id"];
  a.client_secret = app["client_secret"];
  const std::string query =
      "response_type=code&client_id=" + a.client_id + "&redirect_uri=" + oob + "&scope=read+write";
  c.post(mastodon_base() + "/auth/sign_in",
         "user%5Bemail%5D=" + user + "%40example.com&user%5Bpassword%5D=pw&return_to=" +
             common::percent_encode("/oauth/authorize?" + query));
  const std::string page =
      c.post(mastodon_base() + "/oauth/authorize", query + "&decision=approve");
  const std::string marker = "value=\"";
  const size_t at = page.find(marker, page.find("oauth-code"));
  const std::string code =
      page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
  auto token = nlohmann::json::parse(c.post(
      mastodon_base() + "/oauth/token",
      "grant_type=authorization_code&code=" + code + "&client_id=" + a.client_id +
          "&client_secret=" + a.client_secret + "&redirect_uri=" + oob + "&scope=read+write"));
  a.token = token["access_token"];
  return a;
}

// What the stand-in keeps of a user's posts.
inline nlohmann::json mastodon_posts(const std::string& user,
                                     const std::string& service = "mastodon") {
  net::HttpClient c(test_client_settings());
  return nlohmann::json::parse(c.get(mastodon_base(service) + "/test/posts?user=" + user));
}
inline void revoke_mastodon_tokens(const std::string& user) {
  net::HttpClient c(test_client_settings());
  c.get(mastodon_base() + "/test/revoke?user=" + user);
}

// config.ini and the secrets as a run that authorised `a` leaves them.
inline void leave_mastodon_account(Env& env, const MastodonAccount& a) {
  const std::string base = mastodon_base();
  put(env.folder / "config.ini",
      "[ENV]\r\nKIND=Mastodon\r\n[MASTODON]\r\nSERVER=" + mastodon_host() + "\r\nBASE=" + base +
          "\r\nCLIENT_ID=" + a.client_id + "\r\nACCOUNT=" + a.user + "\r\nACCOUNT_URL=" + base +
          "/@" + a.user + "\r\nMAX_CHARS=500\r\nURL_CHARS=23\r\nAPI_VERSION=7\r\n");
  if (!gui::write_now(*env.store, QString::fromLatin1(ripplecast::kMastodonTokenName),
                      QString::fromStdString(a.token)) ||
      !gui::write_now(*env.store, QString::fromLatin1(ripplecast::kMastodonClientSecretName),
                      QString::fromStdString(a.client_secret)))
    throw std::runtime_error("the store did not take the account's secrets");
}

// The Mastodon controls by their names.
struct MastodonForm {
  const QObject* w;
  QComboBox* cmbKind() const { return testsupport::control<QComboBox>(w, "cmbKind"); }
  QGroupBox* grpMastodon() const { return testsupport::control<QGroupBox>(w, "grpMastodon"); }
  ripplecast::TCBEditEx* eServer() const {
    return testsupport::control<ripplecast::TCBEditEx>(w, "eServer");
  }
  QPushButton* bAuthorize() const { return testsupport::control<QPushButton>(w, "bAuthorize"); }
  QLabel* lblMAccount() const { return testsupport::control<QLabel>(w, "lblMAccount"); }
};
template <typename W>
MastodonForm mui(const W& w) {
  return {testsupport::window_of(w)};
}

}  // namespace rctest
