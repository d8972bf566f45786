#pragma once
// The account values kept between runs: config.ini section ENV (user name, access token, the
// one-time follow flag, the search order), the access-token secret in the protected secret store
// and the password encrypted in APinit. Loaded once when the main window is created and saved
// once when it is destroyed.
//
// Where the secret store cannot take the secret, it is kept encrypted like APinit in ATSinit
// and moved into the store as soon as one answers. A secret that could not be read is never
// overwritten by the empty value the window then shows, and the plain "ATS" of an earlier
// version stays in config.ini until the secret is kept somewhere else.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/ini.h"
#include "common/text.h"

namespace gui {
class SecretStore;
}

namespace ripplecast {

inline constexpr const char* kConfigFile = "config.ini";
inline constexpr const char* kPasswordFile = "APinit";
inline constexpr const char* kConfigSection = "ENV";
inline constexpr const char* kSecretName = "ATS";
inline constexpr const char* kSecretFile = "ATSinit";

// The Mastodon account (config.ini section "MASTODON"; its secrets are MastodonSecrets'). Written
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
  bool dist_followed = false;
  int mode = 1;  // 1 latest first (rdoMode1), 2 popular first (rdoMode2)
};

class AccountSettings {
 public:
  // folder: the program folder; the store holds the token secret under kSecretName.
  AccountSettings(std::filesystem::path folder, const common::DeploySettings& deploy,
                  gui::SecretStore& store);

  // Loads what can be read. Every file that exists but cannot be read adds a message (UTF-8)
  // to `errors` and is then left alone by save(), so its content is not lost. token_secret is
  // the value of ATSinit, else the plain value an earlier version kept in config.ini, if any;
  // the store's value comes from read_stored_secret().
  Account load(std::vector<std::string>& errors);
  // The token secret for the window once the secret store has answered: the value of ATSinit
  // when there is one (it was kept there because the store could not take it; it now moves
  // into the store), else the store's own. nullopt when the store has none or cannot be reached.
  std::optional<common::Text> read_stored_secret();

  // Writes the secret, config.ini and APinit, each on its own: a failure of one does not keep
  // the others from being saved. Returns one message (UTF-8) per failure, and once the notice
  // that the secret went into ATSinit.
  std::vector<std::string> save(const Account& account);

  std::filesystem::path config_path() const { return folder_ / kConfigFile; }
  std::filesystem::path password_path() const { return folder_ / kPasswordFile; }
  std::filesystem::path secret_path() const { return folder_ / kSecretFile; }

 private:
  std::filesystem::path folder_;
  const common::DeploySettings& deploy_;
  gui::SecretStore& store_;
  // Stores the secret in the store, else in ATSinit; true when it is kept somewhere.
  bool save_secret(const common::Text& secret, std::vector<std::string>& messages);

  common::IniFile ini_;        // config.ini as read at start
  bool kind_written_ = false;  // config.ini held KIND
  bool config_readable_ = true;
  bool password_readable_ = true;
  // The secret as the window was last given it, and whether that is the real one: false while
  // the store could not be read and nothing else held a value.
  common::Text shown_secret_;
  bool secret_known_ = false;
  bool secret_file_in_use_ = false;  // ATSinit held the secret at start
  bool secret_file_readable_ = true;
  std::vector<std::string> pending_;  // messages of read_stored_secret(), reported at save
};

// Text shown once at save when the secret store cannot take the token secret.
std::string secret_not_saved_message();
// Text shown once when the secret went into ATSinit instead of the secret store.
std::string secret_in_file_message();

}  // namespace ripplecast
