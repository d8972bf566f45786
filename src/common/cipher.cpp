/*
 * Encrypts and decrypts byte strings with a 64-bit block cipher chained from an initial vector.
 * Encode and Decode build a mode that owns a new TBlowFish; the mode's constructor sets the key
 * and sizes the buffers, then its encrypt or decrypt walks the input block by block. Each block is
 * copied to the output, turned into two words, run through the cipher and turned back in place.
 * The chain buffer is shared by both directions, so each run first resets it to the vector.
 */
#include "common/cipher.h"

#include <algorithm>
#include <cstring>

#include "common/blowfish_tables.h"

namespace common {

// ---- TCipher ----

void TCipher::set_key(const std::uint8_t*, std::size_t) {}

// Leaves the words in the machine's own byte order, so the bytes differ between little-endian and
// big-endian hosts unless a cipher overrides this.
void TCipher::words_to_bytes(const Words& words, std::uint8_t* bytes) const {
  std::memcpy(bytes, words.data(), kBlockBytes);
}

void TCipher::bytes_to_words(const std::uint8_t* bytes, Words& words) const {
  std::memcpy(words.data(), bytes, kBlockBytes);
}

// ---- TBlowFish ----

TBlowFish::TBlowFish() {
  load_tables();
}

void TBlowFish::load_tables() {
  std::copy(std::begin(blowfish_tables::kInitP), std::end(blowfish_tables::kInitP), p_.begin());
  for (std::size_t k = 0; k < 4; ++k)
    std::copy(std::begin(blowfish_tables::kInitS[k]), std::end(blowfish_tables::kInitS[k]),
              s_[k].begin());
}

// The four bytes of x, highest first, each pick a word from their own box. The sums wrap modulo
// 2^32, and add, XOR, add must stay in this order because the operations do not regroup.
std::uint32_t TBlowFish::f(std::uint32_t x) const {
  std::uint32_t h = s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF];
  return (h ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void TBlowFish::encrypt_block(Words& block) {
  // Each round changes one half by a value computed from the other, so f itself never has to be
  // inverted.
  std::uint32_t l = block[0], r = block[1];
  for (std::size_t i = 0; i < 16; ++i) {
    l ^= p_[i];
    r ^= f(l);
    std::swap(l, r);
  }
  // The loop also swaps after round 16; this takes that swap back before the last two subkeys go
  // in.
  std::swap(l, r);
  r ^= p_[16];
  l ^= p_[17];
  block = {l, r};
}

void TBlowFish::decrypt_block(Words& block) {
  std::uint32_t l = block[0], r = block[1];
  // The same rounds with the subkeys taken backwards: 17 down to 2 here, then 1 and 0 after the
  // loop.
  for (std::size_t i = 17; i > 1; --i) {
    l ^= p_[i];
    r ^= f(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p_[1];
  l ^= p_[0];
  block = {l, r};
}

void TBlowFish::set_key(const std::uint8_t* key, std::size_t length) {
  if (key == nullptr || length == 0) throw std::invalid_argument("Blowfish key is empty");
  // Start again from the pi tables so that a second key does not mix with the first.
  load_tables();
  std::size_t k = 0;
  for (auto& word : p_) {
    std::uint32_t data = 0;
    // Four key bytes, high byte first, go into each subkey, and the key repeats when it runs out:
    // a 3-byte key gives bytes 0, 1, 2, 0 and then 1, 2, 0, 1.
    for (int j = 0; j < 4; ++j) {
      data = (data << 8) | key[k];
      k = (k + 1) % length;
    }
    word ^= data;
  }
  // One block is encrypted over and over, and each result replaces the next pair of table words at
  // once, so later results depend on earlier ones. The subkeys must come before the boxes: 9 + 512
  // encryptions in all.
  Words block{0, 0};
  for (std::size_t i = 0; i < p_.size(); i += 2) {
    encrypt_block(block);
    p_[i] = block[0];
    p_[i + 1] = block[1];
  }
  for (auto& box : s_) {
    for (std::size_t i = 0; i < box.size(); i += 2) {
      encrypt_block(block);
      box[i] = block[0];
      box[i + 1] = block[1];
    }
  }
}

// Writes the high byte first whatever the host: 0x01020304 becomes 01 02 03 04. bytes_to_words
// must mirror this.
void TBlowFish::words_to_bytes(const Words& words, std::uint8_t* bytes) const {
  for (std::size_t w = 0; w < 2; ++w)
    for (std::size_t j = 0; j < 4; ++j)
      bytes[4 * w + j] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * j));
}

void TBlowFish::bytes_to_words(const std::uint8_t* bytes, Words& words) const {
  for (std::size_t w = 0; w < 2; ++w) {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) v = (v << 8) | bytes[4 * w + j];
    words[w] = v;
  }
}

// ---- TCrypt ----

TCrypt::TCrypt(const std::uint8_t* key, std::size_t key_length, TCipher* cipher,
               const std::uint8_t* iv, std::size_t iv_length, Padding padding, bool owns_cipher)
    : padding_(padding), cipher_(cipher) {
  if (owns_cipher) owned_.reset(cipher);  // freed even if the key setup below throws
  if (cipher_ == nullptr) throw std::invalid_argument("no cipher");
  cipher_->set_key(key, key_length);
  const std::size_t bs = cipher_->block_size();
  iv_.assign(bs, 0);
  // block_bytes() reads the size of this buffer, so it must be filled before any other method
  // runs.
  chain_.assign(bs, 0);
  scratch_.assign(bs, 0);
  // A 3-byte vector leaves five zero bytes behind it; bytes past the block size are ignored.
  if (iv != nullptr) std::copy_n(iv, std::min(iv_length, bs), iv_.begin());
}

TCrypt::TCrypt(const std::string& key, TCipher* cipher, const std::string& iv, Padding padding,
               bool owns_cipher)
    : TCrypt(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), cipher,
             reinterpret_cast<const std::uint8_t*>(iv.data()), iv.size(), padding, owns_cipher) {}

TCrypt::~TCrypt() = default;

std::size_t TCrypt::output_length(std::size_t n) const {
  const std::size_t bs = block_bytes();
  // With 8-byte blocks, 13 bytes give 16, and 16 give 24, since a full last block is followed by
  // one of padding alone.
  return (n / bs + 1) * bs;
}

void TCrypt::reset_encrypt() {
  chain_ = iv_;
}

void TCrypt::reset_decrypt() {
  chain_ = iv_;
}

void TCrypt::pad_block(std::uint8_t* block, std::size_t used) {
  const std::size_t bs = block_bytes();
  // Each added byte holds the number of bytes added: 5 used bytes are followed by three bytes of
  // value 3.
  std::fill(block + used, block + bs, static_cast<std::uint8_t>(bs - used));
}

std::size_t TCrypt::unpad_count(const std::uint8_t* block) const {
  return block[block_bytes() - 1];
}

std::size_t TCrypt::encrypt(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
  const std::size_t bs = block_bytes();
  reset_encrypt();
  const std::size_t whole = n / bs * bs;
  for (std::size_t i = 0; i < whole; i += bs) {
    std::copy_n(src + i, bs, dst + i);
    encrypt_chained(dst + i);
  }
  std::uint8_t* last = dst + whole;
  std::copy_n(src + whole, n - whole, last);
  pad_block(last, n - whole);
  encrypt_chained(last);
  return whole + bs;
}

std::size_t TCrypt::decrypt(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
  const std::size_t bs = block_bytes();
  if (n % bs != 0) throw AssertionFailure();
  // Without this return the last-block address below would lie before the start of dst.
  if (n == 0) return 0;
  reset_decrypt();
  for (std::size_t i = 0; i < n; i += bs) {
    std::copy_n(src + i, bs, dst + i);
    decrypt_chained(dst + i);
  }
  const std::size_t pad = unpad_count(dst + n - bs);
  return pad >= n ? 0 : n - pad;
}

// ---- TCryptCBC ----

void TCryptCBC::encrypt_chained(std::uint8_t* block) {
  const std::size_t bs = block_bytes();
  for (std::size_t i = 0; i < bs; ++i) block[i] ^= chain_[i];
  TCipher::Words w;
  cipher_->bytes_to_words(block, w);
  cipher_->encrypt_block(w);
  cipher_->words_to_bytes(w, block);
  // The cipher block just made is XORed into the next plain block.
  std::copy_n(block, bs, chain_.begin());
}

void TCryptCBC::decrypt_chained(std::uint8_t* block) {
  const std::size_t bs = block_bytes();
  std::copy_n(block, bs, scratch_.begin());  // the cipher block chains the next one
  TCipher::Words w;
  cipher_->bytes_to_words(block, w);
  cipher_->decrypt_block(w);
  cipher_->words_to_bytes(w, block);
  for (std::size_t i = 0; i < bs; ++i) block[i] ^= chain_[i];
  // Makes the saved cipher block the chain value without another copy; both buffers have the same
  // size, so block_bytes() stays right.
  chain_.swap(scratch_);
}

// ---- Encode / Decode ----

namespace {

std::unique_ptr<TCryptCBC> make_mode(const std::string& key, const std::string& iv) {
  return std::make_unique<TCryptCBC>(key, new TBlowFish, iv, Padding::Pkcs5, true);
}

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

Text Encode(const Text& plain, const std::string& key, const std::string& iv) {
  auto mode = make_mode(key, iv);
  std::string out(mode->output_length(plain.size()), '\0');
  out.resize(
      mode->encrypt(bytes_of(plain), plain.size(), reinterpret_cast<std::uint8_t*>(out.data())));
  // The same mode object can decrypt straight away because decrypt resets the chain to the vector.
  std::string check(out.size(), '\0');
  check.resize(
      mode->decrypt(bytes_of(out), out.size(), reinterpret_cast<std::uint8_t*>(check.data())));
  if (check != plain) throw AssertionFailure();
  return out;
}

Text Decode(const Text& cipher, const std::string& key, const std::string& iv) {
  auto mode = make_mode(key, iv);
  // Sized to the cipher text, as the plain text is never longer; the resize then cuts off the
  // padding.
  std::string out(cipher.size(), '\0');
  out.resize(
      mode->decrypt(bytes_of(cipher), cipher.size(), reinterpret_cast<std::uint8_t*>(out.data())));
  return out;
}

}  // namespace common
