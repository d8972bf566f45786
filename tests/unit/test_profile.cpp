// The distribution profile gate: fields of both layouts, files that are damaged, made with other
// settings or unreadable, profiles made independently with OpenSSL, and the make-profile tool.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/profile.h"

namespace {

namespace fs = std::filesystem;
using common::Profile;
using common::ProfileLayout;
using common::Text;

// Checks the way from an encrypted profile file to a passed or refused profile. Some tests parse
// plain lines directly; others write bytes to a temporary init.tbx and read them back through
// decryption, parsing and the gate. The files come from the program's own encoder, from OpenSSL
// and, when RH_MAKE_PROFILE is defined, from the built tool, so an error shared by encoder and
// reader would still show. Both layouts run through most of this, because they place the check
// character differently and treat the window title of a refused profile differently.
const std::string kKey = "TestKey12345";
// The length is given so that the string holds exactly 8 bytes, one Blowfish block.
const std::string kIv("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
constexpr ProfileLayout kRc = ProfileLayout::Ripplecast;
constexpr ProfileLayout kHl = ProfileLayout::Heatlist;

// "ミルテ" in code page 932: three double-byte characters.
const Text kJapanese = "\x83\x7E\x83\x8B\x83\x65";

const char* layout_name(ProfileLayout l) {
  return l == kRc ? "ripplecast" : "heatlist";
}

class ProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rh-profile-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path file() const { return dir_ / "init.tbx"; }
  // Binary mode keeps cipher bytes unchanged on their way to disk, and truncation lets one test
  // write several files in turn without a tail of the longer one.
  void write_bytes(const std::string& bytes) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read_bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Uses the matching key and vector; tests that need others call common::read_profile themselves.
  Profile read(ProfileLayout layout) const {
    return common::read_profile(file(), layout, kKey, kIv);
  }
  fs::path dir_;
};

// Blowfish-CBC with PKCS#5 padding through OpenSSL EVP, standing in for someone else's tool.
std::string openssl_encrypt(const std::string& key, const std::string& iv, const std::string& in) {
  // Blowfish lives in the legacy provider of OpenSSL 3. Loading a provider explicitly stops the
  // default one from loading by itself, so both are loaded, once per process.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  if (!legacy || !deflt) throw std::runtime_error("OpenSSL legacy provider not available");
  auto u8 = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds 1 to 8 bytes, so 16 spare bytes are enough; the exact size is set at the end.
  std::string out(in.size() + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, tail = 0;
  // The order matters: the cipher is chosen first, then the key length, and the key last. Blowfish
  // would otherwise take its default of 16 bytes, while kKey has 12.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, u8(key), u8(iv)) == 1 &&
            EVP_EncryptUpdate(ctx, o, &len, u8(in), static_cast<int>(in.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, o + len, &tail) == 1;
  // Freed before the result is tested, so the throw below does not leak the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL Blowfish failed");
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

struct GateCase {
  const char* what;
  ProfileLayout layout;
  Text line;
  bool passed;
};

// The type must be 1, 2 or -1 among the values tried here. The check must equal the whole first
// character of the account (Ripplecast) or of the id (Heatlist): "d" for dist_acct, "a" for aff01,
// both bytes for a double-byte character. 4294967297 is 2^32 + 1 and would pass as 1 if it were
// cut to 32 bits. A profile of the other layout fails because another field lands in the check's
// place.
const GateCase kGate[] = {
    // Ripplecast: aff_type, aff_id, dist_account, check_char, profile_title
    {"valid", kRc, "2,aff01,dist_acct,d,Title", true},
    {"network 1", kRc, "1,aff01,dist_acct,d,Title", true},
    {"-1 passes", kRc, "-1,aff01,dist_acct,d,", true},
    {"explicit plus sign", kRc, "+2,aff01,dist_acct,d,", true},
    {"field 1 is 0", kRc, "0,aff01,dist_acct,d,Title", false},
    {"field 1 is 3", kRc, "3,aff01,dist_acct,d,Title", false},
    {"field 1 not a number", kRc, "x,aff01,dist_acct,d,Title", false},
    {"field 1 number then letters", kRc, "1abc,aff01,dist_acct,d,Title", false},
    {"field 1 beyond 32 bits", kRc, "4294967297,aff01,dist_acct,d,Title", false},
    {"field 1 empty", kRc, ",aff01,dist_acct,d,Title", false},
    {"no aff_id", kRc, "2,,dist_acct,d,Title", false},
    {"no account", kRc, "2,aff01,,,Title", false},
    {"check of another character", kRc, "2,aff01,dist_acct,a,Title", false},
    {"check of two characters", kRc, "2,aff01,dist_acct,di,Title", false},
    {"check of other case", kRc, "2,aff01,dist_acct,D,Title", false},
    {"check missing", kRc, "2,aff01,dist_acct", false},
    {"blanks around fields", kRc, " 2 , aff01 ,\tdist_acct\t, d ,  Title  ", true},
    {"quoted title with a comma", kRc, "2,aff01,dist_acct,d,\"Title, with comma\"", true},
    {"double-byte account", kRc, "2,aff01," + kJapanese + "," + kJapanese.substr(0, 2) + ",T",
     true},
    {"lead byte alone as check", kRc, "2,aff01," + kJapanese + "," + kJapanese.substr(0, 1) + ",T",
     false},
    {"heatlist profile", kRc, "2,aff01,a,Title,http://img,http://link", false},
    {"heatlist profile, empty title", kRc, "2,aff01,a,,http://img,http://link", false},
    {"empty text", kRc, "", false},
    // Heatlist: aff_type, aff_id, check_char, profile_title, ad_img_url, ad_link_url
    {"valid", kHl, "2,aff01,a,Title,http://img,http://link", true},
    {"valid without title and ad", kHl, "1,aff01,a", true},
    {"-1 passes", kHl, "-1,aff01,a,Title,,", true},
    {"field 1 is 0", kHl, "0,aff01,a,Title,,", false},
    {"field 1 is 3", kHl, "3,aff01,a,Title,,", false},
    {"field 1 not a number", kHl, "two,aff01,a,Title,,", false},
    {"no aff_id", kHl, "2,,a,Title,,", false},
    {"wrong check", kHl, "2,aff01,b,Title,,", false},
    {"check missing", kHl, "2,aff01", false},
    {"blanks around fields", kHl, "  1 ,\taff01 , a , T , u , v ", true},
    {"quoted title with a comma", kHl, "2,aff01,a,\"Title, with comma\",http://img,", true},
    {"ripplecast profile", kHl, "2,aff01,dist_acct,d,Title", false},
    {"ripplecast profile, account like the id", kHl, "2,aff01,aff01,a,Title", false},
    {"empty text", kHl, "", false},
};

TEST(ProfileGate, FieldTable) {
  for (const auto& c : kGate) {
    // The layout is part of the trace because names such as "valid" occur in both halves of the
    // table.
    SCOPED_TRACE(std::string(layout_name(c.layout)) + ": " + c.what);
    EXPECT_EQ(common::parse_profile(c.line, c.layout).passed, c.passed);
  }
}

TEST(ProfileGate, FieldsAreTrimmedAndUnquoted) {
  Profile rc = common::parse_profile(" -1 , aff01 , dist_acct , d ,\"Title, with comma\" ", kRc);
  EXPECT_TRUE(rc.passed);
  EXPECT_EQ(rc.aff_type, -1);
  EXPECT_EQ(rc.aff_id, "aff01");
  EXPECT_EQ(rc.dist_account, "dist_acct");
  EXPECT_EQ(rc.check_char, "d");
  EXPECT_EQ(rc.profile_title, "Title, with comma");
  // A quote only opens a field right after the comma: after a blank it is an ordinary byte.
  EXPECT_EQ(common::parse_profile("1,aff01,dist_acct,d, \"Title, with comma\"", kRc).profile_title,
            "\"Title");
  // The seventh field is ignored, and the blanks around the addresses are dropped.
  Profile hl = common::parse_profile("2,aff01,a,T,http://img/a.png , http://link/,extra", kHl);
  EXPECT_EQ(hl.profile_title, "T");
  EXPECT_EQ(hl.ad_img_url, "http://img/a.png");
  EXPECT_EQ(hl.ad_link_url, "http://link/");
  EXPECT_TRUE(hl.dist_account.empty());
}

TEST(ProfileGate, FieldOneIsASignedDecimalOrZero) {
  // The whole text must be a number within 32 signed bits; otherwise the result is 0, a value the
  // gate refuses. The lowest value is written as a subtraction because 2147483648 alone does not
  // fit an int.
  const std::pair<Text, int> cases[] = {
      {"2", 2},
      {"-1", -1},
      {"+1", 1},
      {"007", 7},
      {"", 0},
      {"-", 0},
      {"12abc", 0},
      {"1 2", 0},
      {"0x1", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(common::profile_int(text), value) << text;
}

TEST(ProfileGate, WindowTitle) {
  struct Case {
    const char* what;
    ProfileLayout layout;
    Text line;
    Text title;
  };
  // An empty result means that the built-in title stays. Ripplecast takes the title from a passed
  // profile, Heatlist from a refused one as well.
  const Case cases[] = {
      {"passed", kRc, "2,aff01,dist_acct,d,My title", "My title"},
      {"passed, no title keeps the built-in one", kRc, "2,aff01,dist_acct,d,", ""},
      {"failed never changes it", kRc, "3,aff01,dist_acct,d,My title", ""},
      {"heatlist passed", kHl, "2,aff01,a,My title", "My title"},
      {"heatlist failed still takes it", kHl, "0,aff01,a,My title", "My title"},
      {"heatlist, no title", kHl, "2,aff01,a,", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(common::profile_window_title(common::parse_profile(c.line, c.layout), c.layout),
              c.title);
  }
}

// What make-profile writes: fields from a Profile, the check character by the rule.
TEST(ProfileGate, FormattedProfilesReadBack) {
  Profile rc;
  rc.aff_type = 1;
  rc.aff_id = "aff01";
  rc.dist_account = kJapanese + "acct";
  rc.check_char = common::profile_check_char(rc.dist_account);
  // Holds both quotes and a comma, so it reads back whole only if format_profile quotes it in a
  // way parse_profile undoes.
  rc.profile_title = "\"Quoted\" title, with comma";
  Profile back = common::parse_profile(common::format_profile(rc, kRc), kRc);
  EXPECT_TRUE(back.passed);
  EXPECT_EQ(back.check_char, kJapanese.substr(0, 2));
  EXPECT_EQ(back.profile_title, rc.profile_title);

  Profile hl;
  hl.aff_type = 2;
  // Unquoted, this comma would split the id and push "02" into the check's place.
  hl.aff_id = "aff,02";
  hl.check_char = common::profile_check_char(hl.aff_id);
  hl.ad_img_url = "http://ad/a.png?x=1,2";
  hl.ad_link_url = "http://ad/";
  back = common::parse_profile(common::format_profile(hl, kHl), kHl);
  EXPECT_TRUE(back.passed);
  EXPECT_EQ(back.aff_id, hl.aff_id);
  EXPECT_EQ(back.ad_img_url, hl.ad_img_url);

  // A quote directly before a comma cannot be read back; refused rather than written wrong.
  hl.profile_title = "a\",b";
  EXPECT_THROW(common::format_profile(hl, kHl), std::invalid_argument);
}

TEST_F(ProfileFiles, MadeByFormatAndEncodePasses) {
  Profile p;
  p.aff_type = 2;
  p.aff_id = "aff01";
  p.dist_account = "dist_acct";
  p.check_char = common::profile_check_char(p.dist_account);
  p.profile_title = "Title, with comma";
  // The reverse of reading: fields become a line, the line is encrypted, and the bytes go to the
  // file.
  write_bytes(common::Encode(common::format_profile(p, kRc), kKey, kIv));
  Profile r = read(kRc);
  EXPECT_TRUE(r.passed);
  EXPECT_TRUE(r.read_error.empty());
  EXPECT_EQ(r.profile_title, p.profile_title);
  // In the Heatlist layout the third field is the check, so "dist_acct" stands where "a" is
  // expected.
  EXPECT_FALSE(read(kHl).passed) << "a ripplecast profile must not open heatlist";
}

// A round trip through Encode alone would also succeed with a cipher that is merely consistent
// with itself; these bytes show that the reader takes standard Blowfish-CBC.
TEST_F(ProfileFiles, MadeIndependentlyWithOpenSslPasses) {
  // Check characters by the rule, by hand: first character of the account / of the id.
  write_bytes(openssl_encrypt(kKey, kIv, "1,aff01,dist_acct,d,Independent"));
  EXPECT_TRUE(read(kRc).passed);
  write_bytes(openssl_encrypt(kKey, kIv, "2,aff01,a,Independent,http://img,http://link"));
  Profile hl = read(kHl);
  EXPECT_TRUE(hl.passed);
  EXPECT_EQ(hl.ad_link_url, "http://link");
}

TEST_F(ProfileFiles, DamagedOrForeignFilesFail) {
  const Text line = "2,aff01,dist_acct,d,Title";
  const std::string good = common::Encode(line, kKey, kIv);
  // The line has 25 characters and gets 7 bytes of padding. The test stops here if the size
  // differs, since the cuts below depend on it.
  ASSERT_EQ(good.size(), 32u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // 29 and 31 bytes are not whole blocks. 24 bytes are, so there the missing padding has to give
  // the damage away; the plain text is also 32 bytes long. A wrong vector spoils just the first
  // block and leaves the padding good, so the fields must refuse it: '2' turns into 'L' (0x32 ^
  // 0x7F ^ 0x01 = 0x4C).
  const Case cases[] = {
      {"empty file", ""},
      {"cut to 29 bytes", good.substr(0, 29)},
      {"cut to 31 bytes", good.substr(0, 31)},
      {"last block dropped", good.substr(0, 24)},
      {"another key", common::Encode(line, "OtherKey9876", kIv)},
      {"another vector", common::Encode(line, kKey, std::string(8, '\x7F'))},
      {"plain text", "2,aff01,dist_acct,d,Title,......"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(c.bytes);
    Profile p = read(kRc);
    EXPECT_FALSE(p.passed);
    // Damage counts as a refused profile, not as a read error.
    EXPECT_TRUE(p.read_error.empty()) << p.read_error;
  }
  write_bytes(good);
  // The undamaged bytes pass by the same path, so the refusals above come from the changes made to
  // them.
  EXPECT_TRUE(read(kRc).passed);
  EXPECT_FALSE(common::read_profile(file(), kRc, "", kIv).passed) << "no key in the deployment";
}

// An unset or malformed key or vector is no cipher at all, as without deploy.ini; a profile
// that would read under the all-zero vector does not pass, nor gives Heatlist its title.
TEST_F(ProfileFiles, UnsetKeyOrVectorClosesTheGate) {
  const std::string zero(8, '\0');
  struct Case {
    const char* what;
    ProfileLayout layout;
    Text line;
    std::string key, iv;
  } cases[] = {
      {"no vector", kRc, "2,aff01,dist_acct,d,Title", kKey, ""},
      {"no vector", kHl, "2,aff01,a,Title,http://img,http://link", kKey, ""},
      {"vector of 7 bytes", kRc, "2,aff01,dist_acct,d,Title", kKey, zero.substr(0, 7)},
      {"vector of 9 bytes", kRc, "2,aff01,dist_acct,d,Title", kKey, std::string(9, '\0')},
      {"no key", kHl, "2,aff01,a,Title,http://img,http://link", "", kIv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.layout == kRc ? " ripplecast" : " heatlist"));
    // Made the way an unset value would have decrypted it.
    write_bytes(common::Encode(c.line, c.key.empty() ? kKey : c.key, zero));
    // Written again with the good key and vector, so the key missing at reading is the sole reason
    // to refuse.
    if (c.key.empty()) write_bytes(common::Encode(c.line, kKey, kIv));
    const Profile p = common::read_profile(file(), c.layout, c.key, c.iv);
    EXPECT_FALSE(p.passed);
    EXPECT_TRUE(p.read_error.empty()) << p.read_error;
    // Heatlist would show the title of a refused profile that was parsed, so an empty title shows
    // that no text got through.
    EXPECT_TRUE(common::profile_window_title(p, c.layout).empty());
  }
}

// Nothing is written first, so init.tbx does not exist; that refuses the profile without reporting
// an error.
TEST_F(ProfileFiles, MissingFileFailsQuietly) {
  Profile p = read(kRc);
  EXPECT_FALSE(p.passed);
  EXPECT_TRUE(p.read_error.empty());
}

// A profile that is there but cannot be read fails closed and says which file. (Tests run as
// root, so a folder in its place stands for a file that cannot be read.)
TEST_F(ProfileFiles, UnreadableFileFailsClosedWithItsName) {
  fs::create_directory(file());
  for (ProfileLayout layout : {kRc, kHl}) {
    Profile p = read(layout);
    EXPECT_FALSE(p.passed);
    EXPECT_NE(p.read_error.find("init.tbx"), std::string::npos) << p.read_error;
    EXPECT_TRUE(common::profile_window_title(p, layout).empty());
  }
  // A device that never ends, or a pipe that would block, is not read at all.
  fs::remove(file());
  // Reading this to its end would never finish, so a reader that tried would hang the test instead
  // of failing it. The link itself looks harmless; what it points to has to be judged.
  fs::create_symlink("/dev/zero", file());
  EXPECT_NE(read(kRc).read_error.find("init.tbx"), std::string::npos);
}

#ifdef RH_MAKE_PROFILE
// The built tool, run as a distributor would.
TEST_F(ProfileFiles, MakeProfileToolWritesProfilesThatPass) {
  {
    // The inner block closes the file, so its contents are on disk before the tool starts.
    std::ofstream ini(dir_ / "deploy.ini", std::ios::binary);
    // The vector is written in hexadecimal and spells the same 8 bytes as kIv; otherwise read()
    // could not decrypt what the tool makes.
    ini << "[cipher]\r\nsecret_text_key=" << kKey << "\r\nsecret_text_iv=0102030405060708\r\n";
  }
  // Paths are in single quotes for the shell, and the closing blank lets each call append its own
  // options.
  const std::string tool = std::string("'") + RH_MAKE_PROFILE + "' --deploy '" +
                           (dir_ / "deploy.ini").string() + "' --out '" + file().string() + "' ";
  // "ミルテオ, デモ" as UTF-8: the title holds a comma and Japanese text.
  const std::string title =
      "\xE3\x83\x9F\xE3\x83\xAB\xE3\x83\x86\xE3\x82\xAA, \xE3\x83\x87\xE3\x83\xA2";
  ASSERT_EQ(std::system((tool +
                         "--program ripplecast --aff-type 1 --aff-id demo01 "
                         "--account demo_distributor --title '" +
                         title + "' >/dev/null")
                            .c_str()),
            0);
  Profile rc = read(kRc);
  EXPECT_TRUE(rc.passed);
  EXPECT_EQ(rc.dist_account, "demo_distributor");
  // No option gave the check character; the tool took it from the account.
  EXPECT_EQ(rc.check_char, "d");
  // The title went in as UTF-8 and is stored in code page 932.
  EXPECT_EQ(rc.profile_title, common::utf8_to_cp932(title));

  ASSERT_EQ(std::system((tool + "--program heatlist --aff-type 2 --aff-id demo02 --title T "
                                "--ad-img http://ad/a.png --ad-link http://ad/ >/dev/null")
                            .c_str()),
            0);
  Profile hl = read(kHl);
  EXPECT_TRUE(hl.passed);
  EXPECT_EQ(hl.ad_img_url, "http://ad/a.png");

  // A profile the programs would refuse is not written; the old file stays as it was.
  const std::string before = read_bytes();
  // The first call has a type outside the range, the second lacks the account Ripplecast needs;
  // both must end with a non-zero status.
  EXPECT_NE(
      std::system((tool + "--program heatlist --aff-type 3 --aff-id demo02 2>/dev/null").c_str()),
      0);
  EXPECT_NE(
      std::system((tool + "--program ripplecast --aff-type 1 --aff-id demo02 2>/dev/null").c_str()),
      0)
      << "no account";
  // Comparing the bytes also catches a file that was emptied or rewritten before the refusal.
  EXPECT_EQ(read_bytes(), before);
}
#endif

}  // namespace
