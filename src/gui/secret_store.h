#pragma once
// The per-user protected secret store: QtKeychain, which keeps the secrets in the Secret Service
// (GNOME Keyring and the like, through libsecret) or, in a KDE session, in KWallet. Its calls
// are asynchronous, so the window keeps answering while the store is asked (an unlock prompt, a
// slow or silent store); each is given up after its wait. Never falls back to plain text.
#include <QObject>
#include <QString>
#include <functional>

namespace gui {

// How long a call waits for the store before it counts as out of reach for that call. A
// healthy store answers in milliseconds; an unlock prompt leaves the user time to type.
inline constexpr int kSecretStoreWaitMs = 20000;

struct SecretAnswer {
  enum class Kind {
    Value,     // the entry's value
    NoEntry,   // the store holds nothing under that name (a locked keyring may say so too)
    Failed,    // refused, or no store to ask
    NoAnswer,  // nothing came within the wait
  };
  Kind kind = Kind::NoAnswer;
  QString value;
  QString reason;  // the store's words, for Failed

  bool answered() const { return kind == Kind::Value || kind == Kind::NoEntry; }
};

class SecretStore {
 public:
  using ReadDone = std::function<void(const SecretAnswer&)>;
  using WriteDone = std::function<void(bool taken)>;

  virtual ~SecretStore() = default;
  // Each call starts its work and returns. `done` runs once, from the event loop and never
  // within the call, unless `context` has been destroyed by then.
  virtual void read(const QString& name, QObject* context, ReadDone done) = 0;
  // Creates or replaces the entry; taken is false when the store refused it or did not answer.
  virtual void write(const QString& name, const QString& value, QObject* context,
                     WriteDone done) = 0;
  // Deletes the entry; an entry that was not there counts as deleted.
  virtual void remove(const QString& name, QObject* context, WriteDone done) = 0;
};

// service: the program's name ("Ripplecast"); entries are keyed by name within it.
class KeychainStore : public SecretStore {
 public:
  explicit KeychainStore(QString service, int wait_ms = kSecretStoreWaitMs);
  void read(const QString& name, QObject* context, ReadDone done) override;
  void write(const QString& name, const QString& value, QObject* context, WriteDone done) override;
  void remove(const QString& name, QObject* context, WriteDone done) override;

 private:
  QString service_;
  int wait_ms_;
};

// The same calls awaited, for code with no window to keep answering (the exit's writes, tools,
// tests): a local event loop that takes no user input runs until the answer, which the store's
// own wait bounds.
SecretAnswer read_now(SecretStore& store, const QString& name);
bool write_now(SecretStore& store, const QString& name, const QString& value);
bool remove_now(SecretStore& store, const QString& name);

}  // namespace gui
