/*
 * Reads the deployment file into one settings record, and looks up service hosts in it. Loading
 * decodes the hex vector, resolves the CA path and stores host names in lower case, which the
 * lookup relies on by lowering its argument too.
 */
#include "common/deploy.h"

#include <sys/stat.h>

#include "common/ascii.h"
#include "common/ini.h"

namespace common {

namespace {

// 16 hex digits -> 8 raw bytes; anything else -> empty.
std::string decode_iv(const std::string& hex) {
  // The length check also keeps hex[i + 1] within the text. The pair "A1" becomes 10 * 16 + 1 =
  // 161.
  if (hex.size() != 16) return {};
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]);
    int lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

std::string DeploySettings::host(const std::string& service) const {
  auto it = hosts.find(ascii_lower(service));
  return it == hosts.end() ? std::string() : it->second;
}

DeploySettings load_deploy(const std::filesystem::path& file) {
  DeploySettings d;
  try {
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted, while a folder or pipe gives
    // the defaults.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return d;
    IniFile ini = IniFile::load(file);
    d.consumer_key = ini.get_string("oauth", "consumer_key");
    d.consumer_secret = ini.get_string("oauth", "consumer_secret");
    d.secret_text_key = ini.get_string("cipher", "secret_text_key");
    d.secret_text_iv = decode_iv(ini.get_string("cipher", "secret_text_iv"));
    d.maker_base_url = ini.get_string("maker", "maker_base_url");
    d.infotop_item_id = ini.get_string("maker", "infotop_item_id");
    d.infocart_item_id = ini.get_string("maker", "infocart_item_id");
    std::string ca = ini.get_string("tls", "ca_file");
    if (!ca.empty()) {
      std::filesystem::path p(ca);
      // A relative path counts from the settings file's folder, not the current directory.
      d.ca_file = p.is_relative() ? (file.parent_path() / p).string() : ca;
    }
    // emplace keeps the first of two names that differ only in case; empty values take no place.
    for (const auto& [name, value] : ini.entries("hosts"))
      if (!value.empty()) d.hosts.emplace(ascii_lower(name), value);
    // Set last, so it is true only after every value has been taken over.
    d.loaded = true;
  } catch (...) {
    // Unreadable: the programs start without deployment values and say so where they need one.
    return DeploySettings();
  }
  return d;
}

}  // namespace common
