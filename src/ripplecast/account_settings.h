#pragma once
// The account values kept between runs: config.ini section ENV (user name, access token, the
// one-time follow flag, the search order), the access-token secret in the protected secret store
// and the password encrypted in APinit. Loaded once when the main window is created and saved
// once when it is destroyed.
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

struct Account {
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
  // the plain value an earlier version kept in config.ini, if any; the store's value comes
  // from read_stored_secret().
  Account load(std::vector<std::string>& errors);
  // The token secret held by the secret store; nullopt when it has none or cannot be reached.
  std::optional<common::Text> read_stored_secret();

  // Writes config.ini, the secret and APinit, each on its own: a failure of one does not keep
  // the others from being saved. Returns one message (UTF-8) per failure.
  std::vector<std::string> save(const Account& account);

  std::filesystem::path config_path() const { return folder_ / kConfigFile; }
  std::filesystem::path password_path() const { return folder_ / kPasswordFile; }

 private:
  std::filesystem::path folder_;
  const common::DeploySettings& deploy_;
  gui::SecretStore& store_;
  common::IniFile ini_;  // config.ini as read at start
  bool config_readable_ = true;
  bool password_readable_ = true;
};

// Text shown once at save when the secret store cannot take the token secret.
std::string secret_not_saved_message();

}  // namespace ripplecast
