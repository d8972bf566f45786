#pragma once
// The secret-text cipher: Blowfish in CBC mode with PKCS#5 padding, raw cipher bytes out.
// Used for the distribution profile and the saved password. Key and vector come from the
// deployment settings; every Encode/Decode builds and frees its own objects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"

namespace common {

// Internal consistency failure of the cipher (bad input length, failed self-check).
struct AssertionFailure : std::logic_error {
  AssertionFailure() : std::logic_error("Assertion failure") {}
};

// Abstract 64-bit block cipher. A block is two 32-bit words (left, right).
class TCipher {
 public:
  using Words = std::array<std::uint32_t, 2>;
  static constexpr std::size_t kBlockBytes = 8;

  TCipher() = default;
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  virtual ~TCipher() = default;

  virtual std::string name() const = 0;
  virtual std::size_t block_size() const = 0;
  // Does nothing in the base.
  virtual void set_key(const std::uint8_t* key, std::size_t length);
  virtual void encrypt_block(Words& block) = 0;
  virtual void decrypt_block(Words& block) = 0;
  // Plain memory copies in the base; a cipher with a defined byte order overrides them.
  virtual void words_to_bytes(const Words& words, std::uint8_t* bytes) const;
  virtual void bytes_to_words(const std::uint8_t* bytes, Words& words) const;
};

// The published Blowfish cipher (16 rounds, key of 1 to 56 bytes used as published; longer keys
// only have their first 72 bytes mixed in). Words are read and written big-endian.
class TBlowFish : public TCipher {
 public:
  TBlowFish();
  std::string name() const override { return "BlowFish"; }
  std::size_t block_size() const override { return kBlockBytes; }
  // Throws std::invalid_argument for an empty key.
  void set_key(const std::uint8_t* key, std::size_t length) override;
  void encrypt_block(Words& block) override;
  void decrypt_block(Words& block) override;
  void words_to_bytes(const Words& words, std::uint8_t* bytes) const override;
  void bytes_to_words(const std::uint8_t* bytes, Words& words) const override;

 private:
  void load_tables();
  std::uint32_t f(std::uint32_t x) const;
  std::array<std::uint32_t, 18> p_;
  std::array<std::array<std::uint32_t, 256>, 4> s_;
};

enum class Padding : std::uint8_t { Pkcs5 = 1 };

// Abstract chaining mode over a TCipher. Every whole encryption or decryption starts from the
// initial vector, so no chaining state passes from one call to the next.
class TCrypt {
 public:
  // Gives `cipher` the key; the vector is copied up to one block (missing bytes are zero).
  // With owns_cipher the mode deletes the cipher when it is destroyed.
  TCrypt(const std::uint8_t* key, std::size_t key_length, TCipher* cipher, const std::uint8_t* iv,
         std::size_t iv_length, Padding padding, bool owns_cipher);
  TCrypt(const std::string& key, TCipher* cipher, const std::string& iv, Padding padding,
         bool owns_cipher);
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;
  virtual ~TCrypt();

  // (n div block + 1) * block: padding always adds at least one byte.
  std::size_t output_length(std::size_t n) const;
  // dst must hold output_length(n) bytes; returns that length.
  std::size_t encrypt(const std::uint8_t* src, std::size_t n, std::uint8_t* dst);
  // dst must hold n bytes; returns the plain length. n not a multiple of the block size throws
  // AssertionFailure. The pad count is the last plain byte, unchecked; more than n gives 0.
  std::size_t decrypt(const std::uint8_t* src, std::size_t n, std::uint8_t* dst);

 protected:
  // One block in place, chained.
  virtual void encrypt_chained(std::uint8_t* block) = 0;
  virtual void decrypt_chained(std::uint8_t* block) = 0;
  virtual void reset_encrypt();
  virtual void reset_decrypt();
  // Fills a final block holding `used` bytes; returns the pad count of a decrypted final block.
  virtual void pad_block(std::uint8_t* block, std::size_t used);
  virtual std::size_t unpad_count(const std::uint8_t* block) const;

  std::size_t block_bytes() const { return chain_.size(); }

  Padding padding_;
  TCipher* cipher_;
  std::vector<std::uint8_t> iv_;
  std::vector<std::uint8_t> chain_;
  std::vector<std::uint8_t> scratch_;

 private:
  std::unique_ptr<TCipher> owned_;
};

class TCryptCBC : public TCrypt {
 public:
  using TCrypt::TCrypt;

 protected:
  void encrypt_chained(std::uint8_t* block) override;
  void decrypt_chained(std::uint8_t* block) override;
};

// Text -> raw cipher bytes (Blowfish-CBC, PKCS#5). Decrypts the result again and throws
// AssertionFailure if it does not give back the text. Throws std::invalid_argument for an empty
// key.
Text Encode(const Text& plain, const std::string& key, const std::string& iv);
// Raw cipher bytes -> text. A length that is not a multiple of 8 throws AssertionFailure; bytes
// made with another key or vector give some other text, never an error.
Text Decode(const Text& cipher, const std::string& key, const std::string& iv);

}  // namespace common
