#include "ripplecast/account_settings.h"

#include <QString>
#include <exception>
#include <map>

#include "common/data_file.h"
#include "common/ini.h"

namespace ripplecast {

gui::SecretPlace token_secret_place() {
  return {QString::fromLatin1(kSecretName), kSecretFile, "アクセストークンシークレット",
          "トークンを取得し直してください", false};
}

gui::SecretPlace password_place() {
  // A password file that does not decrypt is deleted, as it always was.
  return {QString::fromLatin1(kPasswordName), kPasswordFile, "パスワード",
          "パスワードを入力し直してください", true};
}

AccountSettings::AccountSettings(std::filesystem::path folder, const common::DeploySettings& deploy,
                                 gui::SecretStore& store)
    : folder_(std::move(folder)),
      secrets_(store, folder_, deploy),
      token_secret_(secrets_.add(token_secret_place())),
      password_(secrets_.add(password_place())) {}

Account AccountSettings::load(std::vector<std::string>& errors) {
  Account a;
  ini_ = common::IniFile();
  const common::DataFile config = common::read_data_file(config_path());
  config_readable_ = common::may_write_back(config.status);
  if (config_readable_)
    ini_ = common::IniFile::parse(config.bytes);
  else
    errors.push_back(config.error);
  a.id = ini_.get_string(kConfigSection, "ID");
  a.access_token = ini_.get_string(kConfigSection, "AT");
  // An earlier version kept the secret here; it serves until the store or ATSinit has one.
  if (ini_.get(kConfigSection, kSecretName))
    token_secret_.offer_plain(ini_.get_string(kConfigSection, kSecretName));
  a.dist_followed = ini_.get_int(kConfigSection, "HAIFUF", 0) != 0;
  a.mode = ini_.get_int(kConfigSection, "MODE", 1) == 2 ? 2 : 1;
  secrets_.load(errors);
  a.token_secret = token_secret_.value();
  a.password = password_.value();
  return a;
}

gui::SecretsSaved AccountSettings::save(const Account& a) {
  gui::SecretsSaved saved = secrets_.save(
      {{token_secret_.place().name, a.token_secret}, {password_.place().name, a.password}});
  if (config_readable_) {
    try {
      // What was read at start, with this run's values: other sections and keys stay.
      common::IniFile ini = ini_;
      ini.set(kConfigSection, "ID", a.id);
      ini.set(kConfigSection, "AT", a.access_token);
      // The plain secret of an earlier version goes once the secret is kept elsewhere.
      if (token_secret_.plain_moved()) ini.remove(kConfigSection, kSecretName);
      ini.set(kConfigSection, "HAIFUF", a.dist_followed ? "1" : "0");
      ini.set(kConfigSection, "MODE", a.mode == 2 ? "2" : "1");
      ini.save(config_path());
    } catch (const std::exception& e) {
      saved.errors.emplace_back(e.what());
    }
  }
  return saved;
}

}  // namespace ripplecast
