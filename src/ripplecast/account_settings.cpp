#include "ripplecast/account_settings.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/cipher.h"
#include "common/data_file.h"
#include "common/files.h"
#include "common/ini.h"
#include "gui/qtext.h"
#include "gui/secret_store.h"

namespace ripplecast {

namespace {

bool cipher_ready(const common::DeploySettings& deploy) {
  return !deploy.secret_text_key.empty() && deploy.secret_text_iv.size() == 8;
}

}  // namespace

std::string secret_not_saved_message() {
  return "アクセストークンシークレットを保護された保存領域に保存できませんでした"
         "（平文では保存しません）. 次回の起動後にトークンを取得し直してください";
}

AccountSettings::AccountSettings(std::filesystem::path folder, const common::DeploySettings& deploy,
                                 gui::SecretStore& store)
    : folder_(std::move(folder)), deploy_(deploy), store_(store) {}

Account AccountSettings::load(std::vector<std::string>& errors) {
  Account a;
  common::IniFile& ini = ini_;
  ini = common::IniFile();
  const common::DataFile config = common::read_data_file(config_path());
  config_readable_ = common::may_write_back(config.status);
  if (config_readable_)
    ini = common::IniFile::parse(config.bytes);
  else
    errors.push_back(config.error);
  a.id = ini.get_string(kConfigSection, "ID");
  a.access_token = ini.get_string(kConfigSection, "AT");
  // An earlier version kept the secret here; it serves until the store has one.
  a.token_secret = ini.get_string(kConfigSection, kSecretName);
  a.dist_followed = ini.get_int(kConfigSection, "HAIFUF", 0) != 0;
  a.mode = ini.get_int(kConfigSection, "MODE", 1) == 2 ? 2 : 1;

  if (!cipher_ready(deploy_)) {
    // Without the deployment's cipher settings the file can be neither read nor rewritten;
    // keep it for a run that has them.
    password_readable_ = false;
    return a;
  }
  const auto pass_path = password_path();
  const common::DataFile pass = common::read_data_file(pass_path);
  password_readable_ = common::may_write_back(pass.status);
  if (!password_readable_) {
    errors.push_back(pass.error);
    return a;
  }
  if (pass.status == common::FileStatus::Loaded) {
    try {
      a.password = common::Decode(pass.bytes, deploy_.secret_text_key, deploy_.secret_text_iv);
    } catch (const std::exception&) {
      std::error_code ec;
      std::filesystem::remove(pass_path, ec);
      a.password.clear();
    }
  }
  return a;
}

std::optional<common::Text> AccountSettings::read_stored_secret() {
  try {
    if (std::optional<QString> stored = store_.read(QString::fromLatin1(kSecretName)))
      return gui::from_q(*stored);
  } catch (const std::exception&) {
    // Store out of reach: the value from the file (if any) serves; save() reports it.
  }
  return std::nullopt;
}

std::vector<std::string> AccountSettings::save(const Account& a) {
  std::vector<std::string> errors;
  if (config_readable_) {
    try {
      // What was read at start, with this run's values: other sections and keys stay.
      common::IniFile ini = ini_;
      ini.set(kConfigSection, "ID", a.id);
      ini.set(kConfigSection, "AT", a.access_token);
      // The secret never stays in the file; it lives in the store.
      ini.remove(kConfigSection, kSecretName);
      ini.set(kConfigSection, "HAIFUF", a.dist_followed ? "1" : "0");
      ini.set(kConfigSection, "MODE", a.mode == 2 ? "2" : "1");
      ini.save(config_path());
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  }
  bool stored = false;
  try {
    stored = store_.write(QString::fromLatin1(kSecretName), gui::to_q(a.token_secret));
  } catch (const std::exception&) {
    stored = false;
  }
  if (!stored && !a.token_secret.empty()) errors.push_back(secret_not_saved_message());
  if (password_readable_) {
    try {
      const common::Text bytes =
          common::Encode(a.password, deploy_.secret_text_key, deploy_.secret_text_iv);
      common::write_file_atomic(password_path(), bytes);
    } catch (const common::FileError& e) {
      errors.emplace_back(e.what());
    } catch (const std::exception& e) {
      errors.push_back(password_path().string() + "に書き込めません (" + e.what() + ")");
    }
  }
  return errors;
}

}  // namespace ripplecast
