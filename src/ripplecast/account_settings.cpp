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

bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

bool cipher_ready(const common::DeploySettings& deploy) {
  return !deploy.secret_text_key.empty() && deploy.secret_text_iv.size() == 8;
}

}  // namespace

std::string secret_not_saved_message() {
  return "アクセストークンシークレットを保護された保存領域に保存できませんでした"
         "（平文では保存しません）. 次回の起動後にトークンを取得し直してください";
}

std::string secret_in_file_message() {
  return std::string(
             "アクセストークンシークレットを保護された保存領域に保存できなかったため, "
             "暗号化してプログラムフォルダの「") +
         kSecretFile + "」に保存しました. 保存領域が使えるようになった時に, そちらへ移します";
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
  if (ini.get(kConfigSection, kSecretName)) {
    a.token_secret = ini.get_string(kConfigSection, kSecretName);
    secret_known_ = true;
  }
  a.dist_followed = ini.get_int(kConfigSection, "HAIFUF", 0) != 0;
  a.mode = ini.get_int(kConfigSection, "MODE", 1) == 2 ? 2 : 1;
  kind_written_ = ini.get(kConfigSection, "KIND").has_value();
  a.mastodon = ini.get_string(kConfigSection, "KIND") == "Mastodon";
  a.m.server = ini.get_string(kMastodonSection, "SERVER");
  a.m.base = ini.get_string(kMastodonSection, "BASE");
  a.m.client_id = ini.get_string(kMastodonSection, "CLIENT_ID");
  a.m.acct = ini.get_string(kMastodonSection, "ACCOUNT");
  a.m.account_url = ini.get_string(kMastodonSection, "ACCOUNT_URL");
  const auto bounded = [&](const char* key, long low, long high, int fallback) {
    const long v = ini.get_int(kMastodonSection, key, fallback);
    return v < low || v > high ? fallback : static_cast<int>(v);
  };
  a.m.max_characters = bounded("MAX_CHARS", 1, 1000000, 500);
  a.m.url_characters = bounded("URL_CHARS", 0, 10000, 23);
  a.m.api_version = bounded("API_VERSION", 0, 1000000, 0);

  // The secret kept here because the store could not take it is newer than a plain one.
  const common::DataFile secret = common::read_data_file(secret_path());
  secret_file_readable_ = common::may_write_back(secret.status);
  if (!secret_file_readable_) {
    errors.push_back(secret.error);
  } else if (secret.status == common::FileStatus::Loaded) {
    try {
      if (!cipher_ready(deploy_)) throw std::runtime_error("no cipher");
      a.token_secret =
          common::Decode(secret.bytes, deploy_.secret_text_key, deploy_.secret_text_iv);
      secret_known_ = true;
      secret_file_in_use_ = true;
    } catch (const std::exception&) {
      // Made under other cipher settings, or none here: kept for a run that can read it.
      secret_file_readable_ = false;
    }
  }
  shown_secret_ = a.token_secret;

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
  std::optional<common::Text> value;
  try {
    if (std::optional<QString> stored = store_.read(QString::fromLatin1(kSecretName)))
      value = gui::from_q(*stored);
  } catch (const std::exception&) {
    // Store out of reach: what the files gave (if anything) serves; save() decides.
    return std::nullopt;
  }
  secret_known_ = true;
  if (secret_file_in_use_) {
    // The store answers again: the secret kept in the file moves into it.
    bool moved = false;
    try {
      moved = store_.write(QString::fromLatin1(kSecretName), gui::to_q(shown_secret_));
    } catch (const std::exception&) {
    }
    if (moved) {
      std::error_code ec;
      std::filesystem::remove(secret_path(), ec);
      if (ec) pending_.push_back(secret_path().string() + ": " + ec.message());
      secret_file_in_use_ = false;
    }
    return shown_secret_;
  }
  if (value) shown_secret_ = *value;
  return value;
}

bool AccountSettings::save_secret(const common::Text& secret, std::vector<std::string>& messages) {
  bool stored = false;
  try {
    stored = store_.write(QString::fromLatin1(kSecretName), gui::to_q(secret));
  } catch (const std::exception&) {
    stored = false;
  }
  // An ATSinit this run could not read is left for a run that can.
  if (stored) {
    std::error_code ec;
    if (secret_file_readable_ && file_exists(secret_path()) &&
        !std::filesystem::remove(secret_path(), ec) && ec)
      messages.push_back(secret_path().string() + ": " + ec.message());
    return true;
  }
  if (cipher_ready(deploy_) && secret_file_readable_) {
    try {
      common::write_file_atomic(
          secret_path(), common::Encode(secret, deploy_.secret_text_key, deploy_.secret_text_iv));
      if (!secret_file_in_use_ && !secret.empty()) messages.push_back(secret_in_file_message());
      return true;
    } catch (const common::FileError& e) {
      messages.emplace_back(e.what());
    } catch (const std::exception& e) {
      messages.push_back(secret_path().string() + "に書き込めません (" + e.what() + ")");
    }
  }
  if (!secret.empty()) messages.push_back(secret_not_saved_message());
  return false;
}

std::vector<std::string> AccountSettings::save(const Account& a) {
  std::vector<std::string> errors = std::move(pending_);
  pending_.clear();
  // A secret that could not be read is not overwritten by the empty field that stands for it.
  const bool write_secret = secret_known_ || a.token_secret != shown_secret_;
  const bool secret_kept = write_secret && save_secret(a.token_secret, errors);
  if (config_readable_) {
    try {
      // What was read at start, with this run's values: other sections and keys stay.
      common::IniFile ini = ini_;
      ini.set(kConfigSection, "ID", a.id);
      ini.set(kConfigSection, "AT", a.access_token);
      // The plain secret of an earlier version goes once the secret is kept elsewhere.
      if (secret_kept) ini.remove(kConfigSection, kSecretName);
      ini.set(kConfigSection, "HAIFUF", a.dist_followed ? "1" : "0");
      ini.set(kConfigSection, "MODE", a.mode == 2 ? "2" : "1");
      if (a.mastodon || kind_written_)
        ini.set(kConfigSection, "KIND", a.mastodon ? "Mastodon" : "Twitter");
      if (!a.m.empty() || !ini.entries(kMastodonSection).empty()) {
        ini.set(kMastodonSection, "SERVER", a.m.server);
        ini.set(kMastodonSection, "BASE", a.m.base);
        ini.set(kMastodonSection, "CLIENT_ID", a.m.client_id);
        ini.set(kMastodonSection, "ACCOUNT", a.m.acct);
        ini.set(kMastodonSection, "ACCOUNT_URL", a.m.account_url);
        ini.set(kMastodonSection, "MAX_CHARS", std::to_string(a.m.max_characters));
        ini.set(kMastodonSection, "URL_CHARS", std::to_string(a.m.url_characters));
        ini.set(kMastodonSection, "API_VERSION", std::to_string(a.m.api_version));
      }
      ini.save(config_path());
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  }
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
