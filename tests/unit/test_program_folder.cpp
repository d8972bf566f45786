// The program folder of a portable and of an installed copy, in real folders of a temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "common/program_folder.h"

namespace fs = std::filesystem;
using namespace common;

namespace {

// Owns a temporary folder that lasts as long as the object. dir() and file() create what they
// name, parents included, while at() just builds the path, so expected locations can be named
// without bringing them into being.
class Tree {
 public:
  Tree() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    char pattern[] = "/tmp/rh-program-folder-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~Tree() {
    // With an error code remove_all reports trouble without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A copy would share the folder, and whichever object went first would delete it under the
  // other.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  fs::path dir(const std::string& rel) const {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  fs::path file(const std::string& rel) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
    return root_ / rel;
  }
  // Appending an empty path would add a trailing separator, and the result would no longer equal
  // root_. The climb through parent folders in a later test stops by comparing with at("").
  fs::path at(const std::string& rel) const { return rel.empty() ? root_ : root_ / rel; }

 private:
  fs::path root_;
};

// Gives the permission bits with setuid, setgid and sticky, without the file type. The structure
// starts zeroed, so a failed stat gives 0, which matches none of the modes expected here.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(ProgramFolder, PortableOrInstalled) {
  struct Case {
    const char* name;
    const char* exe;      // executable's folder, made in the tree
    const char* also;     // another folder made in the tree, or ""
    bool exe_writable;    // what the writability check answers for the exe folder
    bool installed;       // expected
    const char* package;  // expected package folder (installed), relative
  };
  // An executable in "prefix/bin" counts as installed when "prefix/share" has a folder of the
  // program's own name; a bin folder alone, or another program's folder, is not enough. A copy
  // that cannot write beside itself is treated as installed as well, with its own folder as the
  // package folder.
  const Case cases[] = {
      {"portable folder", "copy", "", true, false, ""},
      {"installed under a prefix", "prefix/bin", "prefix/share/ripplecast", true, true,
       "prefix/share/ripplecast"},
      {"installed, read-only prefix", "prefix/bin", "prefix/share/ripplecast", false, true,
       "prefix/share/ripplecast"},
      {"read-only portable folder", "copy", "", false, true, "copy"},
      {"a bin folder without the package folder", "tools/bin", "", true, false, ""},
      {"another program's package folder", "prefix/bin", "prefix/share/heatlist", true, false, ""},
      {"package folder beside, not above", "prefix/ripplecast", "prefix/share/ripplecast", true,
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const fs::path exe = t.dir(c.exe);
    if (*c.also) t.dir(c.also);
    // The check is answered by the test instead of the file system, so a read-only folder can be
    // played even where the user may write everywhere. It says yes to other paths, which leaves
    // the user's folder usable.
    ProgramPlace place{exe, "ripplecast", t.at("data").string(), t.at("home").string(),
                       [&](const fs::path& p) { return p != exe || c.exe_writable; }};
    const ProgramFolder f = decide_program_folder(place);
    if (!c.installed) {
      EXPECT_EQ(f.kind, CopyKind::Portable);
      EXPECT_EQ(f.folder, exe);
      EXPECT_EQ(f.deploy_file, exe / "deploy.ini");
      EXPECT_EQ(f.profile_file, exe / "init.tbx");
      // Deciding on a portable copy must leave no trace in the user's data folder.
      EXPECT_FALSE(fs::exists(t.at("data")));
      continue;
    }
    EXPECT_EQ(f.kind, CopyKind::Installed);
    // The data folder did not exist before, so the call itself must have created it, closed to
    // other users.
    EXPECT_EQ(f.folder, t.at("data/ripplecast"));
    EXPECT_TRUE(fs::is_directory(f.folder));
    EXPECT_EQ(mode_of(f.folder), 0700u);
    EXPECT_EQ(f.package_folder, t.at(c.package));
  }
}

TEST(ProgramFolder, UserFolderFromTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;  // "@" stands for the tree's root
    std::optional<std::string> home;
    const char* expected;  // relative to the root; "" = refused
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", "@/xdg", "@/home", "xdg/heatlist"},
      {"no XDG_DATA_HOME", std::nullopt, "@/home", "home/.local/share/heatlist"},
      {"empty XDG_DATA_HOME", "", "@/home", "home/.local/share/heatlist"},
      {"relative XDG_DATA_HOME is ignored", "xdg", "@/home", "home/.local/share/heatlist"},
      {"neither", std::nullopt, std::nullopt, ""},
      {"relative home only", std::nullopt, "home", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const fs::path exe = t.dir("usr/bin");
    // The package folder makes this an installed copy, which is what sends the program looking for
    // a user's folder at all.
    t.dir("usr/share/heatlist");
    // Turns "@/xdg" into the tree's "xdg" by dropping two characters, so "@" must be followed by a
    // slash. Unset, empty and relative values pass through untouched, since those are the cases
    // under test.
    auto rooted = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (v && !v->empty() && (*v)[0] == '@') return t.at(v->substr(2)).string();
      return v;
    };
    ProgramPlace place{exe, "heatlist", rooted(c.xdg), rooted(c.home), {}};
    // With no absolute path from either variable there is nowhere to put the data, and the call
    // must throw instead of choosing a place.
    if (!*c.expected) {
      EXPECT_THROW(decide_program_folder(place), ProgramFolderError);
      continue;
    }
    const ProgramFolder f = decide_program_folder(place);
    // The loop after this climbs from the folder to the tree's root. For
    // "home/.local/share/heatlist" that checks four folders, all of which were missing before the
    // call.
    EXPECT_EQ(f.folder, t.at(c.expected));
    // Every folder the program made is private to the user.
    for (fs::path p = f.folder; p != t.at(""); p = p.parent_path())
      EXPECT_EQ(mode_of(p), 0700u) << p;
  }
}

TEST(ProgramFolder, AnExistingUserFolderIsLeftAsItIs) {
  Tree t;
  const fs::path exe = t.dir("usr/bin");
  t.dir("usr/share/ripplecast");
  const fs::path mine = t.dir("data/ripplecast");
  // Set outright because the mode from creation depends on the umask. 0755 differs from the 0700
  // given to new folders, so tightening an existing one would show.
  fs::permissions(mine, fs::perms(0755));
  t.file("data/ripplecast/kwd.lst");
  const ProgramFolder f =
      decide_program_folder({exe, "ripplecast", t.at("data").string(), std::nullopt, {}});
  EXPECT_EQ(f.folder, mine);
  EXPECT_EQ(mode_of(mine), 0755u);
  EXPECT_TRUE(fs::exists(mine / "kwd.lst"));
}

TEST(ProgramFolder, UserFilesComeBeforeThePackagesFiles) {
  struct Case {
    const char* name;
    const char* in_user;     // entries made in the user's folder ("d:" a folder)
    const char* in_package;  // entries made in the package folder
    const char* deploy;      // expected: "user" or "package"
    const char* profile;
    bool missing;  // expected: the copy finds no distributor's file at all
  };
  // The two files are looked up separately, so one may come from the user and the other from the
  // package. A file found in neither place is expected at the user's path, and the copy counts as
  // missing its files only when both are absent from both folders.
  const Case cases[] = {
      {"only the package's", "", "deploy.ini init.tbx", "package", "package", false},
      {"the user's own", "deploy.ini init.tbx", "deploy.ini init.tbx", "user", "user", false},
      {"mixed", "init.tbx", "deploy.ini init.tbx", "package", "user", false},
      {"nowhere", "", "", "user", "user", true},
      {"only the user's", "deploy.ini", "", "user", "user", false},
      {"only a profile in the package", "", "init.tbx", "user", "package", false},
      // Something in the way is reported by its reader rather than passed over.
      {"a folder in the user's place", "d:init.tbx", "init.tbx", "user", "user", false},
      {"a folder in the package's place", "", "d:deploy.ini", "package", "user", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const fs::path exe = t.dir("usr/bin");
    const fs::path package = t.dir("usr/share/ripplecast");
    const fs::path user = t.dir("data/ripplecast");
    auto make = [&](const fs::path& folder, std::string names) {
      // The added space closes the last name, so the loop needs no special case for it.
      // "deploy.ini init.tbx" gives two names, and an empty list gives one empty name that is
      // skipped.
      names += ' ';
      for (size_t s = 0, e; (e = names.find(' ', s)) != std::string::npos; s = e + 1) {
        std::string n = names.substr(s, e - s);
        if (n.empty()) continue;
        // "d:init.tbx" makes a folder called "init.tbx", which occupies the file's place without
        // being readable as a file.
        if (n.rfind("d:", 0) == 0)
          fs::create_directories(folder / n.substr(2));
        else
          std::ofstream(folder / n) << "x";
      }
    };
    make(user, c.in_user);
    make(package, c.in_package);
    const ProgramFolder f =
        decide_program_folder({exe, "ripplecast", t.at("data").string(), std::nullopt, {}});
    EXPECT_EQ(f.deploy_file, (std::string(c.deploy) == "user" ? user : package) / "deploy.ini");
    EXPECT_EQ(f.profile_file, (std::string(c.profile) == "user" ? user : package) / "init.tbx");
    const std::optional<std::string> missing = missing_distribution_files(f);
    EXPECT_EQ(missing.has_value(), c.missing);
    // Both files and both folders where the copy looked.
    if (missing) {
      for (const std::string& named :
           {std::string("deploy.ini"), std::string("init.tbx"), user.string(), package.string()})
        EXPECT_NE(missing->find(named), std::string::npos) << *missing;
    }
  }
}

TEST(ProgramFolder, APortableCopyWithoutFilesIsLeftToTheGate) {
  Tree t;
  const fs::path exe = t.dir("copy");
  const ProgramFolder f =
      decide_program_folder({exe, "heatlist", t.at("data").string(), std::nullopt, {}});
  // The kind is settled first, because the empty result below is particular to portable copies: an
  // installed copy with no files gets a message.
  ASSERT_EQ(f.kind, CopyKind::Portable);
  EXPECT_FALSE(missing_distribution_files(f).has_value());
}

TEST(ProgramFolder, AnUnusableUserFolderIsRefusedWithItsName) {
  struct Case {
    const char* name;
    const char* blocker;  // a file made in the tree
    bool writable;        // what the writability check answers for the user's folder
  };
  // The first two rows put a plain file where a folder is needed, so creating it fails. The last
  // has no blocker, and the folder is refused by the writability answer alone.
  const Case cases[] = {
      {"a file where the folder goes", "data/ripplecast", true},
      {"a file where a parent goes", "data", true},
      {"a folder the user may not write", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const fs::path exe = t.dir("usr/bin");
    t.dir("usr/share/ripplecast");
    if (*c.blocker) t.file(c.blocker);
    const fs::path user = t.at("data/ripplecast");
    ProgramPlace place{exe, "ripplecast", t.at("data").string(), std::nullopt,
                       [&](const fs::path& p) { return p != user || c.writable; }};
    try {
      decide_program_folder(place);
      ADD_FAILURE() << "accepted";
    } catch (const ProgramFolderError& e) {
      const std::string what = e.what();
      // The message must open with the fixed text and then name a path at the start of a line. The
      // blocker is matched as the beginning of that path, so for "data" a line naming
      // "data/ripplecast" fits too, and for the empty blocker a path in the tree is enough.
      EXPECT_EQ(what.rfind(kNoDataFolderMessage, 0), 0u) << what;
      EXPECT_NE(what.find("\n" + t.at(c.blocker).string()), std::string::npos) << what;
    }
    // Nothing beside the executable stands in for it.
    EXPECT_TRUE(fs::is_empty(exe));
  }
}

TEST(ProgramFolder, TheProcessEnvironmentIsRead) {
  Tree t;
  const fs::path exe = t.dir("usr/bin");
  t.dir("usr/share/heatlist");
  // The value is copied into a string because the pointer from getenv may not survive the setenv
  // that follows.
  const std::optional<std::string> old =
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                   : std::nullopt;
  ::setenv("XDG_DATA_HOME", t.at("xdg").c_str(), 1);
  const ProgramFolder f = program_folder(exe, "heatlist");
  // Restored straight after the call, before the checks, so that later tests in this process see
  // the old environment. A variable that was unset is removed again, not left empty.
  if (old)
    ::setenv("XDG_DATA_HOME", old->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(f.kind, CopyKind::Installed);
  EXPECT_EQ(f.folder, t.at("xdg/heatlist"));
  // A folder outside any bin layout is portable, so the answer is the folder itself, whatever the
  // environment says.
  EXPECT_EQ(program_folder(t.dir("portable"), "heatlist").folder, t.at("portable"));
}
