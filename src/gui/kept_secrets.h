#pragma once
// The named secrets of a program (Ripplecast's access-token secret and password, and its
// Mastodon account's access token and client secret), each kept in the secret store under its
// name. Where no store takes one, it goes encrypted with the deployment's cipher into a file of
// its own in the program folder (the user is told once), and it moves into the store, the file
// deleted, at the first start where one answers.
//
// Only what the program changed is written. A read that failed, met a locked keyring or got no
// answer therefore never leads to an overwrite, and secrets that stay empty and unchanged write
// nothing to the keyring (which might otherwise ask for a new keyring's password).
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/text.h"

class QLineEdit;

namespace gui {

class SecretStore;

// Where one secret is kept, and how messages name it.
struct SecretPlace {
  QString name;      // the store's entry ("ATS")
  std::string file;  // the file in the program folder while no store takes it ("ATSinit")
  std::string what;  // the secret as messages name it (UTF-8)
  std::string redo;  // what the user does when it could not be kept, after "次回の起動後に"
  // A file that does not decrypt is deleted; otherwise it is kept for a run that can read it.
  bool drop_undecodable = false;
};

class KeptSecret {
 public:
  enum class Store {
    NotAsked,  // not read (yet); a save still tries it
    Asking,    // a read is under way
    Answered,  // it gave the entry or said it has none
    Failed,    // it refused or was not there; a save tries it again
    Silent,    // no answer in time, or given up at a close: a save goes to the file at once
  };

  const SecretPlace& place() const { return place_; }
  std::filesystem::path file_path() const { return folder_ / place_.file; }
  // The value as the program knows it: the file's, else a plain one offered, replaced by the
  // store's once it answers (the file's stays: it is newer, and moves). Empty while none is known.
  const common::Text& value() const { return value_; }
  Store store() const { return store_; }
  // A value an earlier version kept in plain text elsewhere (config.ini's "ATS"). It serves
  // while neither the file nor the store has one and moves at the latest at the next save; once
  // plain_moved(), its old place may let it go.
  void offer_plain(const common::Text& value);
  bool plain_moved() const { return plain_moved_; }

 private:
  friend class KeptSecrets;
  KeptSecret(const std::filesystem::path& folder, SecretPlace place)
      : folder_(folder), place_(std::move(place)) {}

  const std::filesystem::path& folder_;
  SecretPlace place_;
  common::Text value_;
  Store store_ = Store::NotAsked;
  bool file_in_use_ = false;    // the file held the value at start
  bool file_writable_ = true;   // the file may be written or deleted (false: left for another run)
  bool plain_offered_ = false;  // value_ is a plain one that has not moved yet
  bool plain_moved_ = false;
};

// What a save could not do, and what the user is told once.
struct SecretsSaved {
  std::vector<std::string> errors;  // UTF-8, one per failure
  std::string notice;               // secrets that went into their files; empty when none did
};

class KeptSecrets {
 public:
  // folder: the program folder; deploy: its cipher settings (held by reference).
  KeptSecrets(SecretStore& store, std::filesystem::path folder,
              const common::DeploySettings& deploy);
  ~KeptSecrets();
  KeptSecrets(const KeptSecrets&) = delete;
  KeptSecrets& operator=(const KeptSecrets&) = delete;

  // Adds a secret, before load(); the reference stays valid for the life of this object.
  KeptSecret& add(SecretPlace place);
  KeptSecret* find(const QString& name);

  // Reads the files. One that is there but cannot be read adds its reason to `errors` and is
  // left alone; so is one this deployment's cipher cannot read (unless drop_undecodable).
  void load(std::vector<std::string>& errors);

  // Asks the store for each secret, one after another, each within the store's wait; after one
  // got no answer the rest are not asked (the store counts as silent). `answered` runs for each
  // secret the store answered for, with its value() settled: a file's value then moves into the
  // store (the file is deleted once the store took it), as does a plain value where the store has
  // none. Once only.
  void read(std::function<void(KeptSecret&)> answered);
  bool reading() const;
  // Gives a read under way up: the secrets not answered count as silent, a late answer is
  // ignored. A close during the store's wait ends at once.
  void stop_reading();
  // read() awaited, with the moves it starts, for code with no window to keep answering (tools,
  // tests): a local event loop that takes no user input.
  void read_now();

  // The program's values at exit, by name (a secret not named keeps what it has). Each is
  // written only when it differs from value() or a plain value has to move: to the store unless
  // it was silent, else to its file; never in the clear.
  SecretsSaved save(const std::map<QString, common::Text>& values);

 private:
  void read_next(std::size_t index);
  void settle(KeptSecret& s, const QString& stored, bool has_entry);
  // Removes the file once the value lives in the store.
  void drop_file(KeptSecret& s, std::vector<std::string>& errors);

  SecretStore& store_;
  std::filesystem::path folder_;
  const common::DeploySettings& deploy_;
  std::vector<std::unique_ptr<KeptSecret>> secrets_;
  std::function<void(KeptSecret&)> answered_;
  bool read_started_ = false;
  int moves_ = 0;                            // moves into the store under way
  std::vector<std::string> pending_errors_;  // of the moves at read time, reported at save
  // The store's answers reach this object only while it lives.
  std::unique_ptr<QObject> context_;
};

// A line edit that shows a kept secret. The program uses value(): the whole secret while the
// field still holds what it was given (a secret longer than the field can hold is kept whole,
// never cut), else what the field holds.
class SecretEdit {
 public:
  explicit SecretEdit(QLineEdit* edit) : edit_(edit) {}
  // A value the program loaded.
  void show(const common::Text& value);
  // The store's answer: shown unless the field was changed since it was last shown.
  void show_unless_changed(const common::Text& value);
  // A value of the program's own (a token flow): shown, and never replaced by a late answer.
  void set(const common::Text& value);
  common::Text value() const;

 private:
  QLineEdit* edit_;
  common::Text whole_;
  QString held_;  // what the field held once given whole_
  bool set_by_program_ = false;
};

// "…を保護された保存領域に保存できなかったため,
// 暗号化してプログラムフォルダの「FILE」に保存しました…" for the secrets that went into their
// files.
std::string in_file_message(const std::vector<const SecretPlace*>& places);
// "…を保護された保存領域に保存できませんでした（平文では保存しません）. 次回の起動後に…".
std::string not_saved_message(const SecretPlace& place);

}  // namespace gui
