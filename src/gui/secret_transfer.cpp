/*
 * Agrees on an AES-128 key with a peer by a Diffie-Hellman exchange, then encrypts and decrypts
 * byte strings under it, with libgcrypt loaded at run time. start() draws the private exponent and
 * computes the public value to send; agree() combines the peer's value with that exponent and
 * derives key_, which encrypt() and decrypt() use, so a successful agree() has to come before
 * them. Every library call goes through one process-wide function table. Only start() checks that
 * the table is usable; the other steps rely on that check.
 */
#include "gui/secret_transfer.h"

// The short mpi_* macros of the header would clash with the members below.
#define GCRYPT_NO_MPI_MACROS
#define GCRYPT_NO_DEPRECATED
#include <gcrypt.h>

#include "common/shared_library.h"

namespace gui {

namespace {

// The second Oakley group (RFC 2409, 6.2), generator 2.
constexpr char kPrimeHex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E"
    "3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF"
    "5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
constexpr unsigned kPrimeBits = 1024;
// 128 bytes: the width to which the shared value is padded before it is hashed.
constexpr std::size_t kPrimeBytes = kPrimeBits / 8;
// The AES block size, which is also the length of the IV and the largest possible padding.
constexpr std::size_t kBlock = 16;

// Opened at the first exchange, so that a program that never reads a secret never maps it.
struct Gcrypt {
  // decltype takes each signature from the header without referring to the function itself, so the
  // types are checked at compile time while the program needs no link to the library.
  decltype(&::gcry_check_version) check_version = nullptr;
  decltype(&::gcry_control) control = nullptr;
  decltype(&::gcry_mpi_new) mpi_new = nullptr;
  decltype(&::gcry_mpi_release) mpi_release = nullptr;
  decltype(&::gcry_mpi_scan) mpi_scan = nullptr;
  decltype(&::gcry_mpi_print) mpi_print = nullptr;
  decltype(&::gcry_mpi_powm) mpi_powm = nullptr;
  decltype(&::gcry_mpi_set_ui) mpi_set_ui = nullptr;
  decltype(&::gcry_mpi_sub_ui) mpi_sub_ui = nullptr;
  decltype(&::gcry_mpi_cmp) mpi_cmp = nullptr;
  decltype(&::gcry_mpi_cmp_ui) mpi_cmp_ui = nullptr;
  decltype(&::gcry_mpi_randomize) mpi_randomize = nullptr;
  decltype(&::gcry_mpi_clear_highbit) mpi_clear_highbit = nullptr;
  decltype(&::gcry_md_open) md_open = nullptr;
  decltype(&::gcry_md_setkey) md_setkey = nullptr;
  decltype(&::gcry_md_write) md_write = nullptr;
  decltype(&::gcry_md_read) md_read = nullptr;
  decltype(&::gcry_md_close) md_close = nullptr;
  decltype(&::gcry_cipher_open) cipher_open = nullptr;
  decltype(&::gcry_cipher_setkey) cipher_setkey = nullptr;
  decltype(&::gcry_cipher_setiv) cipher_setiv = nullptr;
  decltype(&::gcry_cipher_encrypt) cipher_encrypt = nullptr;
  decltype(&::gcry_cipher_decrypt) cipher_decrypt = nullptr;
  decltype(&::gcry_cipher_close) cipher_close = nullptr;
  decltype(&::gcry_randomize) randomize = nullptr;
  // Empty means the table is usable; ready() tests nothing else.
  std::string error;

  Gcrypt() {
    common::SharedLibrary library("libgcrypt.so.20");
    library.bind(check_version, "gcry_check_version");
    library.bind(control, "gcry_control");
    library.bind(mpi_new, "gcry_mpi_new");
    library.bind(mpi_release, "gcry_mpi_release");
    library.bind(mpi_scan, "gcry_mpi_scan");
    library.bind(mpi_print, "gcry_mpi_print");
    library.bind(mpi_powm, "gcry_mpi_powm");
    library.bind(mpi_set_ui, "gcry_mpi_set_ui");
    library.bind(mpi_sub_ui, "gcry_mpi_sub_ui");
    library.bind(mpi_cmp, "gcry_mpi_cmp");
    library.bind(mpi_cmp_ui, "gcry_mpi_cmp_ui");
    library.bind(mpi_randomize, "gcry_mpi_randomize");
    library.bind(mpi_clear_highbit, "gcry_mpi_clear_highbit");
    library.bind(md_open, "gcry_md_open");
    library.bind(md_setkey, "gcry_md_setkey");
    library.bind(md_write, "gcry_md_write");
    library.bind(md_read, "gcry_md_read");
    library.bind(md_close, "gcry_md_close");
    library.bind(cipher_open, "gcry_cipher_open");
    library.bind(cipher_setkey, "gcry_cipher_setkey");
    library.bind(cipher_setiv, "gcry_cipher_setiv");
    library.bind(cipher_encrypt, "gcry_cipher_encrypt");
    library.bind(cipher_decrypt, "gcry_cipher_decrypt");
    library.bind(cipher_close, "gcry_cipher_close");
    library.bind(randomize, "gcry_randomize");
    // Checked once after all the binds, before the first call through any of the pointers.
    if (!library.complete()) {
      error = library.error();
      return;
    }
    // Whoever opened the library first in this process initialises it.
    if (!control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      // The version check is also the call that initialises the library, so it has to precede the
      // control calls below.
      if (!check_version("1.6.0")) {
        error = "libgcrypt.so.20: older than 1.6";
        return;
      }
      // Nothing here asks for secure memory; its pool would only cost a locked page range.
      control(GCRYCTL_DISABLE_SECMEM, 0);
      // Comes last: settings such as the one above belong before initialisation is declared
      // finished.
      control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  }
  bool ready() const { return error.empty(); }
};

// Built on the first call and kept until the process ends, so a failed load is not tried again:
// later calls to start() report the same error.
const Gcrypt& gcrypt() {
  static const Gcrypt g;
  return g;
}

// An owned number of the library.
class Mpi {
 public:
  explicit Mpi(gcry_mpi_t m = nullptr) : m_(m) {}
  ~Mpi() {
    if (m_) gcrypt().mpi_release(m_);
  }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  gcry_mpi_t get() const { return m_; }
  // Lets the library or a caller store a new number here. The old one is not released, so use it
  // only while m_ is null.
  gcry_mpi_t* out() { return &m_; }

 private:
  gcry_mpi_t m_;
};

// Big-endian, left-padded with zeros to `width` bytes when given.
QByteArray unsigned_bytes(gcry_mpi_t m, std::size_t width = 0) {
  const Gcrypt& g = gcrypt();
  std::size_t n = 0;
  // With no buffer, the call only reports the length needed; the second call writes the bytes.
  if (g.mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &n, m) != 0) return {};
  QByteArray out(static_cast<qsizetype>(n), '\0');
  if (g.mpi_print(GCRYMPI_FMT_USG, reinterpret_cast<unsigned char*>(out.data()), n, &n, m) != 0)
    return {};
  out.truncate(static_cast<qsizetype>(n));
  // A shared value that prints as 127 bytes gets one leading zero at width 128. Without it the two
  // sides could hash different bytes and derive different keys.
  if (width > n) out.prepend(QByteArray(static_cast<qsizetype>(width - n), '\0'));
  return out;
}

QByteArray hmac_sha256(const QByteArray& key, const QByteArray& message) {
  const Gcrypt& g = gcrypt();
  gcry_md_hd_t md = nullptr;
  if (g.md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) return {};
  QByteArray out;
  if (g.md_setkey(md, key.constData(), static_cast<std::size_t>(key.size())) == 0) {
    g.md_write(md, message.constData(), static_cast<std::size_t>(message.size()));
    // The digest lives inside the handle, so it is copied out before md_close.
    if (const unsigned char* digest = g.md_read(md, GCRY_MD_SHA256))
      out = QByteArray(reinterpret_cast<const char*>(digest), 32);
  }
  g.md_close(md);
  return out;
}

// AES-128-CBC over whole blocks; empty on any failure of the library.
QByteArray aes_cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& in,
                   bool encrypt) {
  const Gcrypt& g = gcrypt();
  gcry_cipher_hd_t c = nullptr;
  if (g.cipher_open(&c, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0) return {};
  QByteArray out(in.size(), '\0');
  const auto n = static_cast<std::size_t>(in.size());
  // A key of the wrong length, such as the empty one before agree(), fails here and gives an empty
  // result.
  bool ok = g.cipher_setkey(c, key.constData(), static_cast<std::size_t>(key.size())) == 0 &&
            g.cipher_setiv(c, iv.constData(), static_cast<std::size_t>(iv.size())) == 0;
  if (ok)
    ok = (encrypt ? g.cipher_encrypt : g.cipher_decrypt)(c, out.data(), n, in.constData(), n) == 0;
  g.cipher_close(c);
  return ok ? out : QByteArray();
}

}  // namespace

// Kept from start() to agree(), which must use the same exponent that produced the public value.
struct SecretTransfer::Private {
  Mpi prime;
  Mpi exponent;
};

std::unique_ptr<SecretTransfer> SecretTransfer::start(std::string& error) {
  const Gcrypt& g = gcrypt();
  if (!g.ready()) {
    error = g.error;
    return nullptr;
  }
  std::unique_ptr<SecretTransfer> t(new SecretTransfer);
  t->private_ = std::make_unique<Private>();
  Private& p = *t->private_;
  if (g.mpi_scan(p.prime.out(), GCRYMPI_FMT_HEX, kPrimeHex, 0, nullptr) != 0) {
    error = "libgcrypt: cannot read the group";
    return nullptr;
  }
  // An exponent below 2^1023, so below the prime.
  *p.exponent.out() = g.mpi_new(kPrimeBits);
  // Drawn again while the exponent is 0 or 1, which would make the public value 1 or 2 and give
  // the exponent away.
  do {
    g.mpi_randomize(p.exponent.get(), kPrimeBits, GCRY_STRONG_RANDOM);
    g.mpi_clear_highbit(p.exponent.get(), kPrimeBits - 1);
  } while (g.mpi_cmp_ui(p.exponent.get(), 1) <= 0);
  Mpi base(g.mpi_set_ui(nullptr, 2));
  Mpi pub(g.mpi_new(kPrimeBits));
  g.mpi_powm(pub.get(), base.get(), p.exponent.get(), p.prime.get());
  // Printed without padding, so leading zeros are dropped. A power of 2 modulo the prime is never
  // zero, so empty can only mean that printing failed.
  t->public_key_ = unsigned_bytes(pub.get());
  if (t->public_key_.isEmpty()) {
    error = "libgcrypt: cannot write the public value";
    return nullptr;
  }
  return t;
}

// Defined here because destroying private_ needs the complete Private type.
SecretTransfer::~SecretTransfer() = default;

bool SecretTransfer::agree(const QByteArray& peer_public) {
  const Gcrypt& g = gcrypt();
  Mpi peer;
  // One byte more than the prime leaves room for a leading zero; the range check below limits the
  // number itself.
  if (peer_public.isEmpty() || static_cast<std::size_t>(peer_public.size()) > kPrimeBytes + 1 ||
      g.mpi_scan(peer.out(), GCRYMPI_FMT_USG, peer_public.constData(),
                 static_cast<std::size_t>(peer_public.size()), nullptr) != 0)
    return false;
  Mpi top(g.mpi_new(kPrimeBits));
  g.mpi_sub_ui(top.get(), private_->prime.get(), 1);
  // Accepts 2 to prime - 2. With 0, 1 or prime - 1 the shared value could only be 0, 1 or prime -
  // 1, whatever the exponent.
  if (g.mpi_cmp_ui(peer.get(), 1) <= 0 || g.mpi_cmp(peer.get(), top.get()) >= 0) return false;
  Mpi shared(g.mpi_new(kPrimeBits));
  g.mpi_powm(shared.get(), peer.get(), private_->exponent.get(), private_->prime.get());
  const QByteArray ikm = unsigned_bytes(shared.get(), kPrimeBytes);
  if (ikm.isEmpty()) return false;
  // HKDF-SHA256 without salt (a hash length of zeros) or info, one block, 128 bits of it.
  const QByteArray prk = hmac_sha256(QByteArray(32, '\0'), ikm);
  if (prk.isEmpty()) return false;
  // The single byte 1 is the block counter of the expand step. The earlier failure returns leave
  // key_ untouched; a failed HMAC here empties it, which the size check reports.
  key_ = hmac_sha256(prk, QByteArray(1, '\x01')).left(16);
  return key_.size() == 16;
}

// Returns the fresh random IV and the ciphertext, in the order decrypt() takes them. The
// ciphertext is empty when the cipher fails.
std::pair<QByteArray, QByteArray> SecretTransfer::encrypt(const QByteArray& plain) const {
  QByteArray iv(static_cast<qsizetype>(kBlock), '\0');
  gcrypt().randomize(iv.data(), kBlock, GCRY_STRONG_RANDOM);
  QByteArray padded = plain;
  // Padding is always added, each byte holding the count: 20 bytes get 12 bytes of value 12, and
  // 16 bytes get a whole block of 16s, so decrypt() can always tell how much to remove.
  const auto pad = static_cast<char>(kBlock - static_cast<std::size_t>(plain.size()) % kBlock);
  padded.append(QByteArray(pad, pad));
  return {iv, aes_cbc(key_, iv, padded, true)};
}

std::optional<QByteArray> SecretTransfer::decrypt(const QByteArray& parameters,
                                                  const QByteArray& value) const {
  if (key_.isEmpty() || parameters.size() != static_cast<qsizetype>(kBlock) || value.isEmpty() ||
      value.size() % static_cast<qsizetype>(kBlock) != 0)
    return std::nullopt;
  QByteArray plain = aes_cbc(key_, parameters, value, false);
  if (plain.isEmpty()) return std::nullopt;
  // For 32 decrypted bytes ending in 12, the last 12 must all be 12, and 20 remain. The limit of
  // one block also keeps the loop's start from going negative.
  const auto pad = static_cast<unsigned char>(plain.back());
  if (pad == 0 || pad > kBlock) return std::nullopt;
  for (qsizetype i = plain.size() - pad; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != pad) return std::nullopt;
  plain.chop(pad);
  // May be empty, when an empty text was encrypted; that differs from nullopt, which means
  // failure.
  return plain;
}

}  // namespace gui
