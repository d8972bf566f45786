#pragma once
// The per-user protected secret store: the Secret Service over D-Bus (in a KDE session,
// QtKeychain, which may keep the secrets in KWallet). Never falls back to plain text: when the
// store cannot be reached the calls report failure.
#include <QString>
#include <optional>

namespace gui {

// How long a call waits for the Secret Service before it counts as out of reach for that call.
// A healthy store answers in milliseconds; an unlock prompt leaves the user time to type.
inline constexpr int kSecretStoreWaitMs = 20000;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when there is no value; throws std::runtime_error when the store is unreachable,
  // does not answer in time, or is locked (a locked keyring hides its entries).
  virtual std::optional<QString> read(const QString& name) = 0;
  // false when the store could not be written.
  virtual bool write(const QString& name, const QString& value) = 0;
};

// service: the program's name ("Ripplecast"); entries are keyed by name within it.
class KeychainStore : public SecretStore {
 public:
  explicit KeychainStore(QString service, int wait_ms = kSecretStoreWaitMs);
  std::optional<QString> read(const QString& name) override;
  bool write(const QString& name, const QString& value) override;

 private:
  QString service_;
  int wait_ms_;
  bool through_qtkeychain_;
};

}  // namespace gui
