/*
 * Settles where each secret lives among a plain value handed in, an encrypted file and the secret
 * store. load() decrypts the files first, read() then asks the store for one entry at a time
 * through callbacks, and settle() picks the winning value and starts a move where the local one
 * wins. save() comes last and falls back from the store to the file. These steps share each
 * secret's store state and its file and plain flags, so their order decides which copy counts as
 * newer.
 */
#include "gui/kept_secrets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <exception>
#include <system_error>

#include "common/cipher.h"
#include "common/data_file.h"
#include "common/files.h"
#include "gui/qtext.h"
#include "gui/secret_store.h"

namespace gui {

namespace {

// Needs a key that is not empty and an IV of exactly 8 bytes; otherwise the files are neither
// decrypted nor written.
bool cipher_ready(const common::DeploySettings& deploy) {
  return !deploy.secret_text_key.empty() && deploy.secret_text_iv.size() == 8;
}

// Looks at the entry itself, so a link whose target is gone still counts as a file. An error while
// looking counts as none.
bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  // Parts A, B and C give "AとBとC"; a single part stays as it is.
  for (const std::string& p : parts) out += (out.empty() ? "" : "と") + p;
  return out;
}

}  // namespace

// Belongs before load(), where a file that decrypts replaces this value. Called later, it would
// overwrite the file's value.
void KeptSecret::offer_plain(const common::Text& value) {
  value_ = value;
  plain_offered_ = true;
}

KeptSecrets::KeptSecrets(SecretStore& store, std::filesystem::path folder,
                         const common::DeploySettings& deploy)
    : store_(store),
      folder_(std::move(folder)),
      deploy_(deploy),
      context_(std::make_unique<QObject>()) {}

KeptSecrets::~KeptSecrets() = default;

KeptSecret& KeptSecrets::add(SecretPlace place) {
  // The constructor is private, which rules out make_unique. Holding pointers keeps the returned
  // reference valid when the vector grows.
  secrets_.push_back(std::unique_ptr<KeptSecret>(new KeptSecret(folder_, std::move(place))));
  return *secrets_.back();
}

KeptSecret* KeptSecrets::find(const QString& name) {
  for (auto& s : secrets_)
    if (s->place_.name == name) return s.get();
  return nullptr;
}

void KeptSecrets::load(std::vector<std::string>& errors) {
  for (auto& p : secrets_) {
    KeptSecret& s = *p;
    const common::DataFile file = common::read_data_file(s.file_path());
    s.file_writable_ = common::may_write_back(file.status);
    if (!s.file_writable_) {
      errors.push_back(file.error);
      continue;
    }
    if (file.status != common::FileStatus::Loaded) continue;
    if (!cipher_ready(deploy_)) {
      // Neither readable nor to be rewritten here: kept for a run with the cipher settings.
      s.file_writable_ = false;
      continue;
    }
    try {
      // When Decode throws, neither the value nor file_in_use_ has changed, so an offered plain
      // value stays in force.
      s.value_ = common::Decode(file.bytes, deploy_.secret_text_key, deploy_.secret_text_iv);
      s.file_in_use_ = true;
      // The file is newer than a plain value, which therefore lives on there.
      if (s.plain_offered_) s.plain_moved_ = true;
      s.plain_offered_ = false;
    } catch (const std::exception&) {
      if (s.place_.drop_undecodable) {
        std::error_code ec;
        std::filesystem::remove(s.file_path(), ec);
      } else {
        // Made under other cipher settings: kept for a run that can read it.
        s.file_writable_ = false;
      }
    }
  }
}

void KeptSecrets::read(std::function<void(KeptSecret&)> answered) {
  if (read_started_) return;
  read_started_ = true;
  answered_ = std::move(answered);
  // All are marked before the first question, so reading() stays true between answers and
  // stop_reading() also reaches those still in line.
  for (auto& s : secrets_)
    if (s->store_ == KeptSecret::Store::NotAsked) s->store_ = KeptSecret::Store::Asking;
  read_next(0);
}

void KeptSecrets::read_next(std::size_t index) {
  while (index < secrets_.size() && secrets_[index]->store_ != KeptSecret::Store::Asking) ++index;
  if (index >= secrets_.size()) return;
  store_.read(secrets_[index]->place_.name, context_.get(), [this, index](const SecretAnswer& a) {
    KeptSecret& s = *secrets_[index];
    if (s.store_ != KeptSecret::Store::Asking) return;  // given up meanwhile
    switch (a.kind) {
      case SecretAnswer::Kind::NoAnswer:
        // One wait is enough: the others would only wait as long again.
        stop_reading();
        return;
      // The value from the file or the plain one stays in force, and answered_ is not called.
      case SecretAnswer::Kind::Failed:
        s.store_ = KeptSecret::Store::Failed;
        break;
      case SecretAnswer::Kind::Value:
      case SecretAnswer::Kind::NoEntry:
        settle(s, a.value, a.kind == SecretAnswer::Kind::Value);
        if (answered_) answered_(s);
        break;
    }
    read_next(index + 1);
  });
}

// With neither a file nor a plain value, the store's answer is taken, and no entry means empty. A
// plain value yields to an entry, but a file's value beats it: with "A" in the file and "B" in the
// store, "A" is written over "B" and the file goes once the store took it.
void KeptSecrets::settle(KeptSecret& s, const QString& stored, bool has_entry) {
  s.store_ = KeptSecret::Store::Answered;
  const common::Text in_store = has_entry ? from_q(stored) : common::Text();
  if (!s.file_in_use_ && !s.plain_offered_) {
    s.value_ = in_store;
    return;
  }
  if (s.plain_offered_ && has_entry) {
    // The store's value is the one an earlier save put there; the plain one is older.
    s.value_ = in_store;
    s.plain_offered_ = false;
    s.plain_moved_ = true;
    return;
  }
  // The file's value (kept there because the store could not take it) or a plain one moves.
  const bool from_file = s.file_in_use_;
  // May run long after this call, from the store's reply. The captured s refers to the object
  // secrets_ holds, not to a local.
  auto moved = [this, &s, from_file] {
    if (from_file)
      drop_file(s, pending_errors_);
    else
      s.plain_moved_ = true;
    s.plain_offered_ = false;
  };
  // The store already agrees, either by the same value or by having no entry for an empty one, so
  // only the old copy has to go.
  if (has_entry ? s.value_ == in_store : s.value_.empty()) {
    moved();
    return;
  }
  // Counted before the request, so that read_now() waits for the reply. A refused move only lowers
  // the count: the file stays, and save() tries an offered plain value again.
  ++moves_;
  auto done = [this, moved](bool taken) {
    --moves_;
    if (taken) moved();
  };
  if (s.value_.empty())
    store_.remove(s.place_.name, context_.get(), done);
  else
    store_.write(s.place_.name, to_q(s.value_), context_.get(), done);
}

bool KeptSecrets::reading() const {
  for (const auto& s : secrets_)
    if (s->store_ == KeptSecret::Store::Asking) return true;
  return false;
}

void KeptSecrets::stop_reading() {
  for (auto& s : secrets_)
    if (s->store_ == KeptSecret::Store::Asking) s->store_ = KeptSecret::Store::Silent;
}

void KeptSecrets::read_now() {
  // Does nothing when a read was started before; the loop then just waits for that one.
  read({});
  while (reading() || moves_ > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                    QEventLoop::ExcludeUserInputEvents);
}

void KeptSecrets::drop_file(KeptSecret& s, std::vector<std::string>& errors) {
  s.file_in_use_ = false;
  // A file this run could not read is left for a run that can.
  if (!s.file_writable_ || !file_exists(s.file_path())) return;
  std::error_code ec;
  // remove() also returns false for a file that is already gone; only a real error is reported.
  if (!std::filesystem::remove(s.file_path(), ec) && ec)
    errors.push_back(s.file_path().string() + ": " + ec.message());
}

SecretsSaved KeptSecrets::save(const std::map<QString, common::Text>& values) {
  // Nothing more is asked once the program ends.
  stop_reading();
  SecretsSaved out;
  out.errors = std::move(pending_errors_);
  // A vector that was moved from has no guaranteed content, so it is emptied explicitly.
  pending_errors_.clear();
  std::vector<const SecretPlace*> in_file;
  for (auto& p : secrets_) {
    KeptSecret& s = *p;
    const auto it = values.find(s.place_.name);
    const common::Text current = it != values.end() ? it->second : s.value_;
    if (current == s.value_ && !s.plain_offered_) continue;
    // Runs only after the store or the file took the value, so a failed save leaves value_ and the
    // plain flags as they were.
    auto kept = [&] {
      s.value_ = current;
      if (s.plain_offered_) s.plain_moved_ = true;
      s.plain_offered_ = false;
    };
    // A store that stayed silent is not asked again: the close would wait as long once more.
    if (s.store_ != KeptSecret::Store::Silent &&
        (current.empty() ? remove_now(store_, s.place_.name)
                         : write_now(store_, s.place_.name, to_q(current)))) {
      // A file left behind would pass for the newer copy at the next start and replace what was
      // just stored.
      drop_file(s, out.errors);
      kept();
      continue;
    }
    if (cipher_ready(deploy_) && s.file_writable_) {
      try {
        common::write_file_atomic(s.file_path(), common::Encode(current, deploy_.secret_text_key,
                                                                deploy_.secret_text_iv));
        // The notice names a secret only when it newly goes into its file, not when it was there
        // already or was emptied.
        if (!s.file_in_use_ && !current.empty()) in_file.push_back(&s.place_);
        s.file_in_use_ = true;
        kept();
        continue;
      } catch (const common::FileError& e) {
        out.errors.emplace_back(e.what());
      } catch (const std::exception& e) {
        out.errors.push_back(s.file_path().string() + "に書き込めません (" + e.what() + ")");
      }
    }
    // Also reached after a failed file write, whose reason then stands before this message.
    if (!current.empty()) out.errors.push_back(not_saved_message(s.place_));
  }
  if (!in_file.empty()) out.notice = in_file_message(in_file);
  return out;
}

void SecretEdit::show(const common::Text& value) {
  whole_ = value;
  edit_->setText(to_q(value));
  // Read back because the field may cut the text: with a limit of 4, "abcdef" is held as "abcd",
  // and value() still returns "abcdef".
  held_ = edit_->text();
  set_by_program_ = false;
}

void SecretEdit::show_unless_changed(const common::Text& value) {
  // The text is compared, so a change typed back to the same text counts as none.
  if (!set_by_program_ && edit_->text() == held_) show(value);
}

void SecretEdit::set(const common::Text& value) {
  show(value);
  // Must follow show(), which clears the flag.
  set_by_program_ = true;
}

common::Text SecretEdit::value() const {
  return edit_->text() == held_ ? whole_ : from_q(edit_->text());
}

std::string in_file_message(const std::vector<const SecretPlace*>& places) {
  std::vector<std::string> whats, files;
  for (const SecretPlace* p : places) {
    whats.push_back(p->what);
    files.push_back("「" + p->file + "」");
  }
  return joined(whats) + "を保護された保存領域に保存できなかったため, " +
         "暗号化してプログラムフォルダの" + joined(files) +
         "に保存しました. 保存領域が使えるようになった時に, そちらへ移します";
}

std::string not_saved_message(const SecretPlace& place) {
  return place.what +
         "を保護された保存領域に保存できませんでした（平文では保存しません）. 次回の起動後に" +
         place.redo;
}

}  // namespace gui
