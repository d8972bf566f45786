/*
 * Keeps two secrets in step between the secret store and encrypted fallback files. Each slot ties
 * a name to its value and to flags that load sets and save obeys: whether the value is real,
 * whether the file holds it, and whether the file may be touched. The store is preferred in both
 * directions, and a file is removed only once the store has accepted the value.
 */
#include "ripplecast/mastodon_secrets.h"

#include <exception>
#include <optional>
#include <system_error>

#include "common/cipher.h"
#include "common/data_file.h"
#include "common/files.h"
#include "gui/secret_store.h"

namespace ripplecast {

// The slots point into values_, so the object must stay where it was built: a copy's slots would
// still point at the original's values. The deploy settings and the store are held by reference
// and must outlive it.
MastodonSecrets::MastodonSecrets(std::filesystem::path folder, const common::DeploySettings& deploy,
                                 gui::SecretStore& store)
    : folder_(std::move(folder)),
      deploy_(deploy),
      store_(store),
      slots_{{kMastodonTokenName, "マストドンのアクセストークン", &values_.access_token},
             {kMastodonClientSecretName, "マストドンのクライアントシークレット",
              &values_.client_secret}} {}

std::filesystem::path MastodonSecrets::file_of(const char* name) const {
  return folder_ / (std::string(name) + "init");
}

// Without a key and an 8-byte IV the file fallback is off for reading and writing alike.
bool MastodonSecrets::cipher_ready() const {
  return !deploy_.secret_text_key.empty() && deploy_.secret_text_iv.size() == 8;
}

void MastodonSecrets::load(std::vector<std::string>& messages) {
  if (loaded_) return;
  // Set before the reading, so a failed load is not retried.
  loaded_ = true;
  for (Slot& slot : slots_) load_slot(slot, messages);
}

void MastodonSecrets::load_slot(Slot& slot, std::vector<std::string>& messages) {
  const std::filesystem::path file = file_of(slot.name);
  const common::DataFile data = common::read_data_file(file);
  slot.file_readable = common::may_write_back(data.status);
  if (!slot.file_readable) {
    messages.push_back(data.error);
  } else if (data.status == common::FileStatus::Loaded) {
    try {
      // Thrown into the handler below so that missing settings end like a failed decode: the file
      // is left alone.
      if (!cipher_ready()) throw std::runtime_error("no cipher");
      *slot.value = common::Decode(data.bytes, deploy_.secret_text_key, deploy_.secret_text_iv);
      slot.known = true;
      slot.file_in_use = true;
    } catch (const std::exception&) {
      // Made under other cipher settings: kept for a run that can read it.
      slot.file_readable = false;
    }
  }
  // An empty answer and an exception differ: the first means the store holds nothing, which is a
  // known state; the second leaves the slot as the file left it.
  std::optional<QString> stored;
  try {
    stored = store_.read(QString::fromLatin1(slot.name));
  } catch (const std::exception&) {
    return;  // out of reach: what the file gave, if anything, serves
  }
  // The file wins over the store's answer, since saving falls back to it when the store refuses
  // the newer value.
  if (slot.file_in_use) {
    // The store answers again: the secret kept in the file moves into it.
    bool moved = false;
    try {
      moved = store_.write(QString::fromLatin1(slot.name), QString::fromStdString(*slot.value));
    } catch (const std::exception&) {
    }
    // Removal waits for a successful write, so one copy exists throughout.
    if (moved) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      if (ec) messages.push_back(file.string() + ": " + ec.message());
      slot.file_in_use = false;
    }
    return;
  }
  slot.known = true;
  if (stored) *slot.value = stored->toStdString();
}

void MastodonSecrets::set(const Values& values) {
  values_ = values;
  // Marks both as real even if loading failed, so the next save writes them, empty ones included.
  for (Slot& slot : slots_) slot.known = true;
}

std::vector<MastodonSecrets::Message> MastodonSecrets::save() {
  std::vector<Message> messages;
  for (Slot& slot : slots_) save_slot(slot, messages);
  return messages;
}

void MastodonSecrets::save_slot(Slot& slot, std::vector<Message>& messages) {
  // A secret that could not be read is not overwritten.
  if (!slot.known) return;
  const std::filesystem::path file = file_of(slot.name);
  bool stored = false;
  // A refusal and an exception are treated alike: both lead to the file.
  try {
    stored = store_.write(QString::fromLatin1(slot.name), QString::fromStdString(*slot.value));
  } catch (const std::exception&) {
  }
  std::error_code ec;
  if (stored) {
    // A leftover file would win at the next load, so it goes once the store has the value. A file
    // already gone is no failure.
    if (slot.file_readable && std::filesystem::exists(file, ec) &&
        !std::filesystem::remove(file, ec) && ec)
      messages.push_back({file.string() + ": " + ec.message()});
    return;
  }
  if (cipher_ready() && slot.file_readable) {
    try {
      common::write_file_atomic(
          file, common::Encode(*slot.value, deploy_.secret_text_key, deploy_.secret_text_iv));
      // Told on the first fallback only: the flag set below keeps a second save quiet, as does a
      // file already in use at load.
      if (!slot.file_in_use && !slot.value->empty())
        messages.push_back(
            {std::string(slot.what) +
                 "を保護された保存領域に保存できなかったため, 暗号化してプログラム"
                 "フォルダの「" +
                 file.filename().string() +
                 "」に保存しました. 保存領域が使えるようになった時に, そちらへ移します",
             true});
      slot.file_in_use = true;
      return;
    } catch (const common::FileError& e) {
      messages.push_back({e.what()});
    } catch (const std::exception& e) {
      messages.push_back({file.string() + "に書き込めません (" + e.what() + ")"});
    }
  }
  // Also reached after a failed file write, so a non-empty secret then gives two messages. An
  // empty one has nothing to lose and adds none here.
  if (!slot.value->empty())
    messages.push_back({std::string(slot.what) +
                        "を保護された保存領域に保存できませんでした（平文では保存しません）. "
                        "次回の起動後に認証し直してください"});
}

}  // namespace ripplecast
