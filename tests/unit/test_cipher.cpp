// Blowfish against the published vectors, and Blowfish-CBC/PKCS#5 against OpenSSL's own.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/cipher.h"

namespace {

using common::Decode;
using common::Encode;

const std::string kKey = "TestKey12345";  // 12 bytes, as deployments use
const std::string kIv("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

// Reads two digits at a time, so "4EF9" gives the bytes 4E and F9. The bound i + 1 drops an odd
// digit at the end.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Upper case, because the results are compared as text with the tables below.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: a negative char shifted right would index before `digits`. EF gives 14 and
  // 15, hence "EF".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The pointer is borrowed from `s`. A temporary passed here lives only to the end of the full
// expression, so the callee must be done with the bytes by then.
const std::uint8_t* u8(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// One block through TBlowFish directly, in the byte order of the published vectors.
std::string ecb(const std::string& key, const std::string& block, bool encrypt) {
  // A fresh cipher for each call, so no key schedule carries over from one vector to the next.
  // `block` must hold 8 bytes.
  common::TBlowFish bf;
  bf.set_key(u8(key), key.size());
  common::TCipher::Words w;
  bf.bytes_to_words(u8(block), w);
  if (encrypt)
    bf.encrypt_block(w);
  else
    bf.decrypt_block(w);
  // The block was transformed in place in `w`; the string is sized first because words_to_bytes
  // writes through a raw pointer.
  std::string out(8, '\0');
  bf.words_to_bytes(w, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// Blowfish-CBC through OpenSSL EVP (the legacy provider holds Blowfish in OpenSSL 3).
std::string evp_bf_cbc(bool encrypt, const std::string& key, const std::string& iv,
                       const std::string& in, bool padding) {
  // Static, so each provider is loaded once and stays loaded for later calls. Loading one
  // explicitly turns off the automatic loading of the default provider, which is why both are
  // named.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  if (!legacy || !deflt) throw std::runtime_error("OpenSSL legacy provider not available");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds at most one 8-byte block, so 16 spare bytes are enough; the excess is cut off
  // below.
  std::string out(in.size() + 16, '\0');
  int len = 0, tail = 0;
  // The order counts: the cipher is chosen first without a key, then the key length is set, and
  // only then is the key given. Otherwise Blowfish would read its default 16 bytes, past the 12 of
  // kKey. With padding off, the final call succeeds only if `in` is a whole number of blocks.
  bool ok = EVP_CipherInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, u8(key), u8(iv), encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, u8(in),
                             static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
  // Freed before the check, so that the throw does not leak the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL Blowfish failed");
  // For 5 bytes of padded input, the update writes nothing and the final call 8 bytes, so the
  // buffer shrinks from 21 to 8.
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

// Each field is 16 upper-case hex digits, that is 8 bytes, in the form hex() produces.
struct EcbCase {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Eric Young's vectors as published with Blowfish.
const EcbCase kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(BlowFish, PublishedEcbVectors) {
  for (const auto& c : kEcb) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(hex(ecb(unhex(c.key), unhex(c.plain), true)), c.cipher);
    EXPECT_EQ(hex(ecb(unhex(c.key), unhex(c.cipher), false)), c.plain);
  }
}

// The published variable-key-length vectors: the first n bytes of one key, n = 1..24, on
// the block FEDCBA9876543210. n = 12 is the key length the deployments use.
TEST(BlowFish, PublishedVariableKeyLengthVectors) {
  const std::string key = unhex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const std::string plain = unhex("FEDCBA9876543210");
  const char* expected[24] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (std::size_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    // n = 1 takes the byte F0 alone, n = 2 takes F0E1, and so on; the result for n bytes stands at
    // index n - 1.
    const std::string k = key.substr(0, n);
    EXPECT_EQ(hex(ecb(k, plain, true)), expected[n - 1]);
    EXPECT_EQ(ecb(k, unhex(expected[n - 1]), false), plain);
  }
}

TEST(BlowFish, NameBlockSizeAndRekeying) {
  common::TBlowFish bf;
  EXPECT_EQ(bf.name(), "BlowFish");
  EXPECT_EQ(bf.block_size(), 8u);
  // A second key replaces the first instead of mixing with it.
  bf.set_key(u8(unhex("1111111111111111")), 8);
  bf.set_key(u8(unhex("0000000000000000")), 8);
  common::TCipher::Words w{0, 0};
  bf.encrypt_block(w);
  // The words hold the block's bytes with the most significant first: the first row of kEcb,
  // 4EF997456198DD78, splits into 4EF99745 and 6198DD78.
  EXPECT_EQ(w[0], 0x4EF99745u);
  EXPECT_EQ(w[1], 0x6198DD78u);
  EXPECT_THROW(bf.set_key(nullptr, 0), std::invalid_argument);
}

// The published CBC vector ("7654321 Now is the time for " with its terminating zero, filled
// with zero bytes to 32); our mode adds one PKCS#5 block after it.
TEST(BlowFishCbc, PublishedCbcVector) {
  const std::string key = unhex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::string iv = unhex("FEDCBA9876543210");
  // 28 characters and 4 zero bytes make 32, which is four whole blocks.
  std::string plain = std::string("7654321 Now is the time for ") + std::string(4, '\0');
  const std::string out = Encode(plain, key, iv);
  // A text that already fills its blocks still gets a full block of padding: 32 + 8 = 40.
  ASSERT_EQ(out.size(), 40u);
  // In CBC a block depends only on the blocks before it, so the added padding leaves the first 32
  // bytes as published.
  EXPECT_EQ(hex(out.substr(0, 32)),
            "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  EXPECT_EQ(Decode(out, key, iv), plain);
}

TEST(BlowFishCbc, MatchesOpenSsl) {
  struct Case {
    const char* what;
    std::string text;
    // Expected size is (length / 8 + 1) * 8 with integer division: 7 bytes give 8, 8 give 16, 15
    // give 16 and 16 give 24.
    std::size_t encoded;
  };
  const Case cases[] = {
      {"empty", "", 8},
      {"7 bytes", "1234567", 8},
      {"8 bytes", "12345678", 16},
      {"15 bytes", "123456789012345", 16},
      {"16 bytes", "1234567890123456", 24},
      // "ミルテオ　リプルキャスト" in code page 932, full-width space included
      {"932 text",
       "\x83\x7E\x83\x8B\x83\x65\x83\x49\x81\x40\x83\x8A\x83\x76\x83\x8B\x83\x4C"
       "\x83\x83\x83\x58\x83\x67",
       32},
      {"zero byte", std::string("ab\0cd", 5), 8},
      {"line", "1,aff01,acct,a,\"T, with comma\"", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ours = Encode(c.text, kKey, kIv);
    EXPECT_EQ(ours.size(), c.encoded);
    // Compared in hex so that a mismatch prints readably.
    EXPECT_EQ(hex(ours), hex(evp_bf_cbc(true, kKey, kIv, c.text, true)));
    EXPECT_EQ(Decode(ours, kKey, kIv), c.text);
    EXPECT_EQ(Encode(c.text, kKey, kIv), ours) << "same text, same bytes";
  }
}

// Raw blocks whose decrypted last byte is chosen, made by OpenSSL without padding.
TEST(BlowFishCbc, DecodeTakesThePadCountFromTheLastByteAlone) {
  struct Case {
    const char* what;
    std::string plain;  // what the cipher bytes decrypt to, pad included
    std::string expected;
  };
  // The expected length is the size minus the last byte, or zero if that byte is larger: 8 - 3 =
  // 5, 8 - 9 gives empty and 16 - 9 = 7. The count may therefore reach beyond one block, and FF
  // has to be read as 255, not -1.
  const Case cases[] = {
      {"pad 0 keeps all 8 bytes", std::string("ABCDEFG\0", 8), std::string("ABCDEFG\0", 8)},
      {"pad bytes are not checked", "ABCDEXY\x03", "ABCDE"},
      {"pad 8 gives empty", std::string(8, '\x08'), ""},
      {"pad 9 gives empty", "ABCDEFG\x09", ""},
      {"pad 255 gives empty", "ABCDEFG\xFF", ""},
      {"pad 9 of 16 bytes leaves 7", "0123456789ABCDE\x09", "0123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With OpenSSL's padding off, the last byte of `plain` is itself what Decode takes as the pad
    // count.
    EXPECT_EQ(Decode(evp_bf_cbc(true, kKey, kIv, c.plain, false), kKey, kIv), c.expected);
  }
}

TEST(BlowFishCbc, DecodeLengths) {
  // Empty input decodes to empty text, although Encode never yields it: even "" encodes to 8
  // bytes.
  EXPECT_EQ(Decode("", kKey, kIv), "");
  // Lengths on both sides of one and two blocks; none is a multiple of 8.
  for (std::size_t n : {1u, 7u, 9u, 15u, 17u}) {
    SCOPED_TRACE(n);
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too.
    try {
      Decode(std::string(n, 'x'), kKey, kIv);
      ADD_FAILURE() << "no exception";
    } catch (const common::AssertionFailure& e) {
      EXPECT_STREQ(e.what(), "Assertion failure");
    }
  }
}

// The format carries no check value, so a wrong key shows only as different text. The vector
// enters only the first block on decoding, so another one changes the first 8 bytes and leaves the
// padding intact.
TEST(BlowFishCbc, OtherKeyOrVectorGivesOtherTextWithoutError) {
  const std::string text = "1,aff01,acct,a,title";
  const std::string bytes = Encode(text, kKey, kIv);
  EXPECT_NE(Decode(bytes, "OtherKey0000", kIv), text);
  EXPECT_NE(Decode(bytes, kKey, std::string(8, '\0')), text);
}

TEST(BlowFishCbc, EmptyKeyIsRefused) {
  EXPECT_THROW(Encode("x", "", kIv), std::invalid_argument);
  // The input is one whole block, so the length check cannot be what throws here.
  EXPECT_THROW(Decode(std::string(8, 'x'), "", kIv), std::invalid_argument);
}

TEST(BlowFishCbc, ModeFreesOnlyAnOwnedCipher) {
  common::TBlowFish borrowed;
  {
    // The last argument, false, leaves ownership with the caller. `borrowed` is on the stack, so a
    // mode that deleted it would corrupt memory when the inner scope ends.
    common::TCryptCBC mode(kKey, &borrowed, kIv, common::Padding::Pkcs5, false);
    EXPECT_EQ(mode.output_length(0), 8u);
    EXPECT_EQ(mode.output_length(15), 16u);
  }
  EXPECT_EQ(borrowed.name(), "BlowFish");  // still alive (ASan would flag a use after free)
}

}  // namespace
