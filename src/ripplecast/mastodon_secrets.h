#pragma once
// The Mastodon account's two secrets, the access token and the client secret, kept by name in the
// protected secret store ("MAT", "MCS") under the rules of the Twitter token secret: where the
// store cannot take one, it is kept encrypted like APinit in "MATinit" or "MCSinit" (told once)
// and moved into the store as soon as one answers; a secret that could not be read is never
// overwritten by the nothing that then stands for it. Everything about them is here, so that
// the secret store may change under it.
#include <filesystem>
#include <string>
#include <vector>

#include "common/deploy.h"

namespace gui {
class SecretStore;
}

namespace ripplecast {

inline constexpr const char* kMastodonTokenName = "MAT";
inline constexpr const char* kMastodonClientSecretName = "MCS";

class MastodonSecrets {
 public:
  struct Values {
    std::string access_token;
    std::string client_secret;
  };

  MastodonSecrets(std::filesystem::path folder, const common::DeploySettings& deploy,
                  gui::SecretStore& store);

  // Reads both, once (later calls do nothing): the store's value, else the file's. A file that
  // is there but cannot be read adds a message (UTF-8) and is then left as it is.
  void load(std::vector<std::string>& messages);
  bool loaded() const { return loaded_; }
  const Values& values() const { return values_; }
  // A new authorisation's values, kept at save().
  void set(const Values& values);
  struct Message {
    std::string text;     // UTF-8
    bool notice = false;  // news (the secret went into its file) rather than a failure
  };
  // Writes what is known or was set this run; one message per failure, and the notice when a
  // secret went into its file.
  std::vector<Message> save();

  std::filesystem::path file_of(const char* name) const;

 private:
  struct Slot {
    const char* name;
    const char* what;  // for the messages
    std::string* value;
    bool known = false;         // the value is the real one (read, or set this run)
    bool file_in_use = false;   // the file held it at load
    bool file_readable = true;  // the file may be rewritten or removed
  };
  void load_slot(Slot& slot, std::vector<std::string>& messages);
  void save_slot(Slot& slot, std::vector<Message>& messages);
  bool cipher_ready() const;

  std::filesystem::path folder_;
  const common::DeploySettings& deploy_;
  gui::SecretStore& store_;
  Values values_;
  Slot slots_[2];
  bool loaded_ = false;
};

}  // namespace ripplecast
