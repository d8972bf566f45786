#pragma once
// The Secret Service's encrypted transfer, "dh-ietf1024-sha256-aes128-cbc-pkcs7": a
// Diffie-Hellman exchange in the 1024-bit IETF group, HKDF-SHA256 to an AES-128 key, and
// secrets in CBC mode with PKCS#7 padding. libgcrypt is opened at the first exchange.
#include <QByteArray>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace gui {

class SecretTransfer {
 public:
  // A fresh key pair; nullptr with the reason in error when libgcrypt cannot be used.
  static std::unique_ptr<SecretTransfer> start(std::string& error);
  ~SecretTransfer();
  SecretTransfer(const SecretTransfer&) = delete;
  SecretTransfer& operator=(const SecretTransfer&) = delete;

  // This side's public value, for OpenSession.
  const QByteArray& public_key() const { return public_key_; }
  // Derives the shared key from the service's public value; false for a value outside the
  // group (0, 1, p-1 or beyond), which would leave the key guessable.
  bool agree(const QByteArray& peer_public);
  // (parameters, value) of a secret: a random IV and the padded ciphertext.
  std::pair<QByteArray, QByteArray> encrypt(const QByteArray& plain) const;
  // nullopt for a wrong IV length, a length that is no whole number of blocks, or bad padding.
  std::optional<QByteArray> decrypt(const QByteArray& parameters, const QByteArray& value) const;

 private:
  SecretTransfer() = default;
  struct Private;
  std::unique_ptr<Private> private_;
  QByteArray public_key_;
  QByteArray key_;  // AES-128, after agree()
};

}  // namespace gui
