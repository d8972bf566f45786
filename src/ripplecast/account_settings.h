#pragma once
// The account values kept between runs: config.ini section ENV (user name, access token, the
// one-time follow flag, the search order) and the two secrets, the access-token secret and the
// password, each in the protected secret store (gui/kept_secrets.h: encrypted in ATSinit or
// APinit of the program folder only while no store takes it). Loaded once when the main window
// is created, the store asked once it is on screen, saved once when it is destroyed.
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

// Where the two secrets are kept, and how messages name them.
gui::SecretPlace token_secret_place();
gui::SecretPlace password_place();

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
  // folder: the program folder; deploy: its settings (held by reference); the store holds the
  // secrets under kSecretName and kPasswordName.
  AccountSettings(std::filesystem::path folder, const common::DeploySettings& deploy,
                  gui::SecretStore& store);

  // Loads what the files hold. Every file that exists but cannot be read adds a message (UTF-8)
  // to `errors` and is then left alone by save(), so its content is not lost. The secrets are
  // those of ATSinit and APinit, else the plain "ATS" an earlier version kept in config.ini;
  // the store's come from secrets().read().
  Account load(std::vector<std::string>& errors);

  // The secrets, for the store's read and the window's fields; other named secrets of the
  // program may be added before load().
  gui::KeptSecrets& secrets() { return secrets_; }
  gui::KeptSecret& token_secret() { return token_secret_; }
  gui::KeptSecret& password() { return password_; }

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
  common::IniFile ini_;  // config.ini as read at start
  bool config_readable_ = true;
};

}  // namespace ripplecast
