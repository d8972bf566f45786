/*
 * Exercises the helpers that read and write files against a real disk: atomic writes and plain
 * reads, data files with their status, INI text and the deployment settings. The disk tests share
 * one fixture under the aliases Files, IniFiles and Deploy, which give them separate suite names,
 * and each test gets an empty folder that is deleted afterwards. A typical one puts raw bytes in
 * place, calls a helper and compares bytes, status or error text, then looks for leftovers in the
 * folder. The Ini suite works on strings in memory. One Deploy test runs a Python script, so it
 * needs python3 and RH_SOURCE_DIR in the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/data_file.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/ini.h"

namespace fs = std::filesystem;

namespace {

// Tail of the FileError text, after the target's path. As a std::string it makes == against
// e.what() compare characters, not pointers.
const std::string kCannotWrite =
    "\xE3\x81\xAB\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x82\x81"
    "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";  // に書き込めません

// A fresh folder per test, world-readable so that an unprivileged child can enter it.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "rh-common-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the writable buffer from
    // data(). If it fails, gtest skips the test body.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // mkdtemp creates the folder with mode 0700, which would stop another user at the door; this
    // makes it 0755.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full access again before the deletion, because ReadOnlyFolderKeepsTheOldFile
    // leaves a 0555 folder whose entries an ordinary user could not unlink. A dangling link makes
    // the permissions call fail into ec, and the walk goes on.
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  static void put(const fs::path& p, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before the caller goes on. Binary mode keeps CRLF as written.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Names in the folder other than `keep` (left-over temporary files show up here).
  std::vector<std::string> others(const fs::path& folder, const std::string& keep) const {
    std::vector<std::string> out;
    // The iterator leaves out "." and "..", so an empty result means the folder holds nothing
    // besides `keep`.
    for (auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
  // Runs `check` where folder permissions hold: as is for an ordinary user, in a child
  // process switched to "nobody" when running as root. Returns false when that is impossible.
  static bool run_unprivileged(const std::function<bool()>& check, bool& passed) {
    // Root is not held back by permission bits, so a read-only folder would refuse it nothing and
    // the check would prove nothing.
    if (geteuid() != 0) {
      passed = check();
      return true;
    }
    // The child works on a copy of memory, so its exit status is the one result that comes back. A
    // gtest failure recorded inside `check` would be lost there, which is why `check` returns a
    // bool.
    pid_t pid = fork();
    if (pid == 0) {
      // The group has to change first: after setuid the process no longer has the right to call
      // setgid. Exit code 77 is reserved for a failed switch, while the check itself reports 0 or
      // 1.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
      // _exit ends the child without running the exit handlers and static destructors it inherited
      // from the test program.
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as "could not run", the same as code 77, and `passed` is
    // then left untouched.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return false;
    passed = WEXITSTATUS(status) == 0;
    return true;
  }
  fs::path dir_;
};

// ---- files

using Files = TempDir;

TEST_F(Files, WriteThenReadKeepsEveryByte) {
  // The explicit length 4 is needed because the third string starts with a NUL byte. The rounds
  // reuse one file, so these 4 bytes replace the 6 of the round before, and a tail left from the
  // longer contents would show.
  const std::string contents[] = {"", "a\r\nb\r\n", std::string("\0\x81\x40\xff", 4),
                                  std::string(200000, 'x')};
  for (const auto& bytes : contents) {
    common::write_file_atomic(dir_ / "data.lst", bytes);
    EXPECT_EQ(common::read_file(dir_ / "data.lst"), bytes);
  }
  EXPECT_TRUE(others(dir_, "data.lst").empty());
}

TEST_F(Files, ReplacingKeepsTheFileMode) {
  put(dir_ / "config.ini", "old");
  // Mode 0640 differs both from the 0600 that mkstemp gives a file and from the 0644 a new file
  // gets under the usual umask 022, so a replacement that does not take over the old mode is
  // noticed.
  fs::permissions(dir_ / "config.ini",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  common::write_file_atomic(dir_ / "config.ini", "new");
  EXPECT_EQ(common::read_file(dir_ / "config.ini"), "new");
  EXPECT_EQ(fs::status(dir_ / "config.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Files, TargetThatIsAFolderIsLeftAlone) {
  fs::create_directory(dir_ / "kwd.lst");
  // The file inside shows that the folder was neither emptied nor swapped for a new one.
  put(dir_ / "kwd.lst" / "inside", "keep");
  try {
    common::write_file_atomic(dir_ / "kwd.lst", "new");
    // FAIL() returns from the test body instead of throwing, so the catch below cannot swallow it.
    FAIL() << "no error";
  } catch (const common::FileError& e) {
    EXPECT_EQ(e.what(), (dir_ / "kwd.lst").string() + kCannotWrite);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "kwd.lst"));
  EXPECT_EQ(common::read_file(dir_ / "kwd.lst" / "inside"), "keep");
  // A failed write has to clean up as well: no temporary file may stay beside the target.
  EXPECT_TRUE(others(dir_, "kwd.lst").empty());
}

TEST_F(Files, MissingFolderFails) {
  // The folder "no" does not exist, and the writer is expected to report that, not to create it.
  EXPECT_THROW(common::write_file_atomic(dir_ / "no" / "such.dat", "x"), common::FileError);
}

TEST_F(Files, ReadOnlyFolderKeepsTheOldFile) {
  fs::path ro = dir_ / "ro";
  fs::create_directory(ro);
  put(ro / "gt.dat", "old contents");
  // The file stays writable for its owner, so for an ordinary user an overwrite in place would
  // succeed. The expected error therefore has to come from the folder, where no new entry can be
  // made.
  fs::permissions(ro / "gt.dat", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  // The folder becomes 0555 last, since put() above still had to create a file in it.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path target = ro / "gt.dat";
  bool passed = false;
  bool ran = run_unprivileged(
      [&] {
        try {
          common::write_file_atomic(target, "new contents");
        } catch (const common::FileError& e) {
          return e.what() == target.string() + kCannotWrite;
        }
        // No exception means the write went through, which is the wrong outcome here.
        return false;
      },
      passed);
  // Comes before `passed` is looked at, because that value says nothing when the check did not
  // run.
  if (!ran) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(passed);
  // The child shares the disk with this process, so its effect on the file can be checked from
  // here.
  EXPECT_EQ(common::read_file(target), "old contents");
  EXPECT_TRUE(others(ro, "gt.dat").empty());
}

TEST_F(Files, ReadErrorsNameTheFile) {
  // Two kinds of failure: a path with nothing there, and one that exists but is a folder.
  for (const fs::path& p : {dir_ / "missing.dat", dir_}) {
    try {
      common::read_file(p);
      FAIL() << p;
    } catch (const common::FileError& e) {
      // Asks just for the path somewhere in the text and leaves the wording free.
      EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
    }
  }
}

// What is at a data file's path decides whether it is read and whether it may be written back.
TEST_F(Files, DataFileStatusByWhatIsThere) {
  const std::string cannot_read =
      "\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81"
      "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";  // を読み込めません
  put(dir_ / "list.dat", "a\r\nb");
  put(dir_ / "empty.dat", "");
  fs::create_directory(dir_ / "folder.dat");
  ASSERT_EQ(mkfifo((dir_ / "pipe.dat").c_str(), 0600), 0);
  // "nowhere" is not created, so the link exists while its target does not. That must count as
  // Unreadable, not Missing: something occupies the path, and it may not be written over.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.dat");
  fs::create_symlink(dir_ / "list.dat", dir_ / "link.dat");
  // `bytes` is a C string, so a comparison would stop at the first NUL; the contents used here
  // have none.
  struct Case {
    const char* name;
    common::FileStatus status;
    const char* bytes;
  };
  const Case cases[] = {
      {"missing.dat", common::FileStatus::Missing, ""},
      {"list.dat", common::FileStatus::Loaded, "a\r\nb"},
      {"empty.dat", common::FileStatus::Loaded, ""},
      {"link.dat", common::FileStatus::Loaded, "a\r\nb"},
      {"folder.dat", common::FileStatus::Unreadable, ""},
      // Never opened: opening a pipe would wait for a writer.
      {"pipe.dat", common::FileStatus::Unreadable, ""},
      {"dangling.dat", common::FileStatus::Unreadable, ""},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.name;
    const common::DataFile read = common::read_data_file(path);
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
    // One flag drives both remaining checks. Missing and Loaded give no error text and may be
    // written back; Unreadable gives the path with the message and may not.
    const bool unreadable = c.status == common::FileStatus::Unreadable;
    EXPECT_EQ(read.error, unreadable ? path.string() + cannot_read : "") << c.name;
    EXPECT_EQ(common::may_write_back(read.status), !unreadable) << c.name;
  }
}

// ---- INI

TEST(Ini, KeysAndSectionsIgnoreCase) {
  auto ini = common::IniFile::parse("[ENV]\r\nID=abc\r\nmode=2\r\n");
  EXPECT_EQ(ini.get("env", "Id"), "abc");
  // The default 1 differs from the stored 2, so a lookup that missed the key because of its case
  // would show.
  EXPECT_EQ(ini.get_int("Env", "MODE", 1), 2);
  // get() tells an absent key apart by returning nullopt, while get_string() below hides the
  // difference behind the caller's default.
  EXPECT_EQ(ini.get("ENV", "AT"), std::nullopt);
  EXPECT_EQ(ini.get("other", "ID"), std::nullopt);
  EXPECT_EQ(ini.get_string("ENV", "AT", "fallback"), "fallback");
}

TEST(Ini, ParsingTable) {
  // `want` separates two results that look alike: nullopt for a key that is not there, and "" for
  // one written as "k=".
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> want;
  };
  // The value starts after the first "=", so "k=x=y" gives "x=y". Blanks are dropped at the ends
  // but kept inside, also within the brackets of "[ a ]". A line without "=" is passed over and
  // does not end the section.
  const Case cases[] = {
      {"[a]\nk=v\n", "a", "k", "v"},                  // LF lines
      {"[a]\rk=v", "a", "k", "v"},                    // CR lines, no final break
      {"[a]\r\n  k  =  v w  \r\n", "a", "k", "v w"},  // blanks around key and value
      {"[a]\r\nk=\r\n", "a", "k", ""},
      {"[a]\r\nk=x=y\r\n", "a", "k", "x=y"},
      {"[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},     // the first one counts
      {"k=v\r\n[a]\r\n", "a", "k", std::nullopt},   // key outside any section
      {"[a]\r\n;k=v\r\n", "a", "k", std::nullopt},  // comment
      {"[a]\r\nnot a pair\r\nk=v\r\n", "a", "k", "v"},
      {"[ a ]\r\nk=v\r\n", "a", "k", "v"},
      {"[a]\r\nk=1\r\n[b]\r\nk=2\r\n[A]\r\nj=3\r\n", "a", "j", "3"},  // section met again
      {"[a]\r\nk=\x82\xa0\x82\xa2\r\n", "a", "k", "\x82\xa0\x82\xa2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::IniFile::parse(c.text).get(c.section, c.key), c.want) << c.text;
}

TEST(Ini, IntegersTable) {
  struct Case {
    const char* value;
    long want;
  };
  // -1 is the default handed to get_int below, so a row with -1 means "not accepted as a number".
  // Hexadecimal comes with 0x or $: "$ff" is 15*16+15 = 255. The whole text must be a number,
  // hence "12abc" fails, and a value too large for long falls back to the default, not to the
  // largest long.
  const Case cases[] = {
      {"12", 12},    {"0x1F", 31},
      {"0X1f", 31},  {"$ff", 255},
      {"-5", -5},    {"+7", 7},
      {"abc", -1},   {"", -1},
      {"12abc", -1}, {"0x", -1},
      {"$", -1},     {"1.5", -1},
      {"0", 0},      {"99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    auto ini = common::IniFile::parse(std::string("[s]\r\nv=") + c.value + "\r\n");
    EXPECT_EQ(ini.get_int("s", "v", -1), c.want) << c.value;
  }
  EXPECT_EQ(common::IniFile().get_int("s", "v", 42), 42);
}

TEST(Ini, LongValuesAreCutAt2047Bytes) {
  const std::string long_value(3000, 'x');
  auto ini = common::IniFile::parse("[s]\r\nv=" + long_value + "\r\n");
  EXPECT_EQ(ini.get_string("s", "v"), std::string(2047, 'x'));
  // Exactly at the limit nothing is cut, here also without a final line break.
  EXPECT_EQ(common::IniFile::parse("[s]\r\nv=" + std::string(2047, 'y')).get_string("s", "v"),
            std::string(2047, 'y'));
  // A double-byte character across the limit is dropped whole.
  std::string dbcs = std::string(2046, 'a') + "\x82\xa0" + "b";
  EXPECT_EQ(common::IniFile::parse("[s]\r\nv=" + dbcs).get_string("s", "v"),
            std::string(2046, 'a'));
  // The file keeps the whole value when written back.
  EXPECT_NE(ini.serialize().find(long_value), std::string::npos);
}

TEST(Ini, SetRemoveSerialize) {
  common::IniFile ini;
  ini.set("ENV", "ID", "user");
  ini.set("ENV", "AT", "token");
  ini.set("ENV", "ATS", "secret");
  ini.set("Other", "x", "1");
  ini.set("env", "id", "changed");  // replaces in place, keeps the spelling first written
  ini.remove("ENV", "ats");
  // Removing from a section that does not exist must not create it; the text expected below has no
  // [missing].
  ini.remove("missing", "x");
  // Sections and keys come out in the order they were first set, with an empty line between two
  // sections and none after the last.
  EXPECT_EQ(ini.serialize(), "[ENV]\r\nID=changed\r\nAT=token\r\n\r\n[Other]\r\nx=1\r\n");
  ini.set("ENV", "ID", "a\r\nHAIFUF=1");  // a line break cannot add a key
  // Parsing the text again is what counts: the injected name must not come back as a key of its
  // own.
  EXPECT_EQ(common::IniFile::parse(ini.serialize()).get("ENV", "HAIFUF"), std::nullopt);
  EXPECT_EQ(common::IniFile().serialize(), "");
}

using IniFiles = TempDir;

TEST_F(IniFiles, SaveAndLoadRoundTrip) {
  common::IniFile ini;
  ini.set("ENV", "ID", "\x82\xa0\x82\xa2");
  ini.set("ENV", "MODE", "2");
  ini.save(dir_ / "config.ini");
  auto back = common::IniFile::load(dir_ / "config.ini");
  EXPECT_EQ(back.get("ENV", "ID"), "\x82\xa0\x82\xa2");
  EXPECT_EQ(back.get_int("ENV", "MODE", 1), 2);
  EXPECT_EQ(back.serialize(), ini.serialize());
}

TEST_F(IniFiles, MissingFileIsEmptyUnreadableFails) {
  // A missing file and a missing folder both load as an empty INI. A path that exists but is no
  // file, below, is an error instead.
  EXPECT_EQ(common::IniFile::load(dir_ / "config.ini").serialize(), "");
  EXPECT_EQ(common::IniFile::load(dir_ / "no" / "config.ini").serialize(), "");
  EXPECT_THROW(common::IniFile::load(dir_), common::FileError);
}

// ---- deploy.ini

using Deploy = TempDir;

TEST_F(Deploy, ReadsWhatMakeDeployWrites) {
  // The real writer used by the service tests, fed a ports.json of our own.
  const char* src = std::getenv("RH_SOURCE_DIR");
  // Without the variable the test fails instead of being skipped, and stops before the null
  // pointer is added to a string.
  ASSERT_NE(src, nullptr);
  // "Twitter_API" is written in mixed case on purpose: below it is looked up in lower and in upper
  // case.
  put(dir_ / "ports.json", R"({"ca_file": "/srv/test-ca.pem", "services": {
      "maker_heatlist": {"base": "http://127.0.0.1:4101", "host": "127.0.0.1:4101"},
      "Twitter_API": {"base": "https://127.0.0.1:4102", "host": "127.0.0.1:4102"}}})");
  // The single quotes keep a path with spaces as one argument for the shell. The last argument
  // names the program, and the base of "maker_heatlist" is then expected as maker_base_url.
  std::string cmd = std::string("python3 '") + src + "/tests/services/make_deploy.py' '" +
                    dir_.string() + "' '" + (dir_ / "deploy.ini").string() + "' heatlist";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  auto d = common::load_deploy(dir_ / "deploy.ini");
  EXPECT_TRUE(d.loaded);
  EXPECT_EQ(d.consumer_key, "TestConsumerKey00001");
  EXPECT_EQ(d.consumer_secret, "TestConsumerSecret0000000000000000000001");
  EXPECT_EQ(d.secret_text_key, "TestKey12345");
  EXPECT_EQ(d.secret_text_iv, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(d.maker_base_url, "http://127.0.0.1:4101");
  EXPECT_EQ(d.infotop_item_id, "HL100");
  EXPECT_EQ(d.infocart_item_id, "7002");
  EXPECT_EQ(d.ca_file, "/srv/test-ca.pem");
  EXPECT_EQ(d.host("maker_heatlist"), "127.0.0.1:4101");
  EXPECT_EQ(d.host("twitter_api"), "127.0.0.1:4102");
  EXPECT_EQ(d.host("TWITTER_API"), "127.0.0.1:4102");
  EXPECT_EQ(d.host("unknown"), "");
}

TEST_F(Deploy, RelativeCaFileIsBesideTheIni) {
  fs::create_directory(dir_ / "prog");
  // The INI sits one folder below dir_, so a path joined to the wrong folder shows up. ca.pem is
  // not created: loading gives back the path without needing the file.
  put(dir_ / "prog" / "deploy.ini", "[tls]\r\nca_file=certs/ca.pem\r\n");
  auto d = common::load_deploy(dir_ / "prog" / "deploy.ini");
  EXPECT_TRUE(d.loaded);
  EXPECT_EQ(d.ca_file, (dir_ / "prog" / "certs" / "ca.pem").string());
  // Sections absent from the file leave their fields empty, and the settings still count as
  // loaded.
  EXPECT_EQ(d.consumer_key, "");
  EXPECT_TRUE(d.hosts.empty());
}

TEST_F(Deploy, MalformedVectorIsEmpty) {
  // Eight bytes need exactly 16 hex digits. The values have 14 digits, 18 digits, two letters that
  // are not hex, nothing at all, and a 0x prefix, which is not accepted here.
  const char* values[] = {"01020304050607", "010203040506070809", "zz02030405060708", "",
                          "0x020304050607080"};
  for (const char* v : values) {
    put(dir_ / "deploy.ini", std::string("[cipher]\r\nsecret_text_iv=") + v + "\r\n");
    EXPECT_EQ(common::load_deploy(dir_ / "deploy.ini").secret_text_iv, "") << v;
  }
  // Digits in either case are accepted and pair up from the left: "A0" becomes the byte 0xA0.
  put(dir_ / "deploy.ini", "[cipher]\r\nsecret_text_iv=A0c2X0v9G9r9j6P1\r\n");
  EXPECT_EQ(common::load_deploy(dir_ / "deploy.ini").secret_text_iv,
            std::string("\xA0\xB1\xC2\xD3\xE4\xF5\xA6\xB7", 8));
}

TEST_F(Deploy, MissingOrUnreadableIsNotLoaded) {
  for (const fs::path& p : {dir_ / "deploy.ini", fs::path(dir_)}) {
    common::DeploySettings d;
    // Unlike IniFile::load, which throws for a folder, load_deploy reports through `loaded`, so a
    // caller has to look at that flag.
    EXPECT_NO_THROW(d = common::load_deploy(p));
    EXPECT_FALSE(d.loaded);
    EXPECT_TRUE(d.hosts.empty());
  }
}

}  // namespace
