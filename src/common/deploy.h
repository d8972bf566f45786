#pragma once
// Deployment settings: deploy.ini in the program folder, read once, never written.
// Keys and secrets here are never logged or shown.
#include <filesystem>
#include <map>
#include <string>

namespace common {

struct DeploySettings {
  bool loaded = false;       // false when the file is missing or unreadable
  std::string consumer_key;  // [oauth]
  std::string consumer_secret;
  std::string secret_text_key;  // [cipher] 12 ASCII letters and digits
  std::string secret_text_iv;   // 8 raw bytes (written as 16 hex digits in the file)
  std::string maker_base_url;   // [maker] "http://host"
  std::string infotop_item_id;
  std::string infocart_item_id;
  std::string ca_file;                       // [tls] optional extra CA file (PEM)
  std::map<std::string, std::string> hosts;  // [hosts] service name (lower case) -> "host[:port]"

  // "host[:port]" of a service (name compared ignoring ASCII case), or empty.
  std::string host(const std::string& service) const;
};

// Never throws: a missing or unreadable file gives loaded == false and empty values.
DeploySettings load_deploy(const std::filesystem::path& file);

}  // namespace common
