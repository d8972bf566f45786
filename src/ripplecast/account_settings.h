#pragma once
// The account values kept between runs: config.ini section ENV (user name, access token, the
// one-time follow flag, the search order, the kind of account), section MASTODON (the Mastodon
// server and account), and the secrets, each in the protected secret store
// (gui/kept_secrets.h: encrypted in its file of the program folder only while no store takes
// it): the access-token secret (ATSinit), the password (APinit), the Mastodon access token
// (MATinit) and client secret (MCSinit). Loaded once when the main window is created, the store
// asked once it is on screen, saved once when it is destroyed.
//
// The plain "ATS" of an earlier version stays in config.ini until the secret is kept elsewhere;
// the APinit of an earlier version moves into the store at the first start where one answers.
#include <filesystem>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/ini.h"
#include "common/text.h"
#include "gui/kept_secrets.h"

namespace gui {
class SecretStore;
}

namespace ripplecast {

inline constexpr const char* kConfigFile = "config.ini";
inline constexpr const char* kConfigSection = "ENV";
inline constexpr const char* kSecretName = "ATS";
inline constexpr const char* kSecretFile = "ATSinit";
inline constexpr const char* kPasswordName = "AP";
inline constexpr const char* kPasswordFile = "APinit";
inline constexpr const char* kMastodonTokenName = "MAT";
inline constexpr const char* kMastodonTokenFile = "MATinit";
inline constexpr const char* kMastodonClientSecretName = "MCS";
inline constexpr const char* kMastodonClientSecretFile = "MCSinit";

// Where the secrets are kept, and how messages name them.
gui::SecretPlace token_secret_place();
gui::SecretPlace password_place();
gui::SecretPlace mastodon_token_place();
gui::SecretPlace mastodon_client_secret_place();

// The Mastodon account (config.ini section "MASTODON"; its two secrets are in Account). Written
// only once there is something to keep, so a Twitter user's config.ini stays as it was.
inline constexpr const char* kMastodonSection = "MASTODON";
struct MastodonConfig {
  common::Text server;       // SERVER: eServer as typed
  common::Text base;         // BASE: "https://host[:port]" the account and client belong to
  common::Text client_id;    // CLIENT_ID: the program's registration on that server
  common::Text acct;         // ACCOUNT: the authorised account, "" for none
  common::Text account_url;  // ACCOUNT_URL: its profile page
  int max_characters = 500;  // MAX_CHARS: configuration.statuses.max_characters
  int url_characters = 23;   // URL_CHARS: characters_reserved_per_url
  int api_version = 0;       // API_VERSION: api_versions.mastodon (7 and later: quote posts)
  bool empty() const { return server.empty() && base.empty() && client_id.empty(); }
};

struct Account {
  // "KIND" of section ENV: "Mastodon", else (and when missing) Twitter. Written once set.
  bool mastodon = false;
  MastodonConfig m;
  common::Text id;            // eID
  common::Text password;      // ePASS
  common::Text access_token;  // eAT
  common::Text token_secret;  // eATS
  // The Mastodon account's secrets: its access token and the program's client secret there.
  common::Text mastodon_token;
  common::Text mastodon_client_secret;
  bool dist_followed = false;
  int mode = 1;  // 1 latest first (rdoMode1), 2 popular first (rdoMode2)
};

class AccountSettings {
 public:
  // folder: the program folder; deploy: its settings (held by reference); the store holds the
  // secrets under kSecretName, kPasswordName, kMastodonTokenName and kMastodonClientSecretName.
  AccountSettings(std::filesystem::path folder, const common::DeploySettings& deploy,
                  gui::SecretStore& store);

  // Loads what the files hold. Every file that exists but cannot be read adds a message (UTF-8)
  // to `errors` and is then left alone by save(), so its content is not lost. The secrets are
  // those of their files, else the plain "ATS" an earlier version kept in config.ini; the
  // store's come from secrets().read().
  Account load(std::vector<std::string>& errors);

  // The secrets, for the store's read and the window's fields; other named secrets of the
  // program may be added before load().
  gui::KeptSecrets& secrets() { return secrets_; }
  gui::KeptSecret& token_secret() { return token_secret_; }
  gui::KeptSecret& password() { return password_; }
  gui::KeptSecret& mastodon_token() { return mastodon_token_; }
  gui::KeptSecret& mastodon_client_secret() { return mastodon_client_secret_; }

  // Writes the secrets that changed, then config.ini, each on its own: a failure of one does
  // not keep the others from being saved.
  gui::SecretsSaved save(const Account& account);

  std::filesystem::path config_path() const { return folder_ / kConfigFile; }
  std::filesystem::path password_path() const { return folder_ / kPasswordFile; }
  std::filesystem::path secret_path() const { return folder_ / kSecretFile; }

 private:
  std::filesystem::path folder_;
  gui::KeptSecrets secrets_;
  gui::KeptSecret& token_secret_;
  gui::KeptSecret& password_;
  gui::KeptSecret& mastodon_token_;
  gui::KeptSecret& mastodon_client_secret_;
  common::IniFile ini_;        // config.ini as read at start
  bool kind_written_ = false;  // config.ini held KIND
  bool config_readable_ = true;
};

}  // namespace ripplecast
