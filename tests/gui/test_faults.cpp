// The fault table of both programs' data files, with real processes (fault_writer runs the
// programs' own loaders and savers), real kill -9, a real small disk, real permissions: the old
// file or the new one whole, never a mix, and every file that was there kept. Runs in a D-Bus
// session without a Secret Service (bare-session.conf), so the secrets go to ATSinit and APinit.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_data.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Program {
  const char* name;
  std::vector<std::string> files;  // in the order the program saves them
};
const Program kRipplecast{"ripplecast", {"ATSinit", "APinit", "config.ini", "kwd.lst"}};
const Program kHeatlist{"heatlist", faults::heatlist_files()};
const Program* const kPrograms[] = {&kRipplecast, &kHeatlist};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program folder anyone may enter (a test may drop its rights), holding the old data set.
class Folder {
 public:
  explicit Folder(const Program& program, bool fill = true) {
    std::string tmpl = (fs::temp_directory_path() / "rh-faults-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    if (!fill) return;
    const faults::Data old_data = faults::make_data(false);
    if (std::string(program.name) == "ripplecast") {
      gui::KeychainStore none(QStringLiteral("RHFaultTest"), 2000);
      faults::save_ripplecast(path_, old_data, none);
    } else {
      faults::save_heatlist(path_, old_data);
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One run of fault_writer; `between` runs after it has loaded (with --wait).
struct Outcome {
  bool killed = false;  // by SIGKILL
  int exit_code = -1;
  json result;  // its last line
};
Outcome run_writer(const QStringList& args, const QProcessEnvironment& extra = {},
                   const std::function<void()>& between = {}) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& k : extra.keys()) e.insert(k, extra.value(k));
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QString::fromStdString(env("RH_FAULT_WRITER")), args);
  p.waitForStarted();
  if (between) {
    while (!p.canReadLine() && p.state() != QProcess::NotRunning) p.waitForReadyRead(1000);
    p.readLine();
    between();
    p.write("go\n");
  }
  p.waitForFinished(120000);
  Outcome o;
  o.killed = p.exitStatus() == QProcess::CrashExit;
  o.exit_code = p.exitCode();
  const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
  if (!lines.isEmpty() && !lines.back().isEmpty())
    o.result = json::parse(lines.back().toStdString(), nullptr, false);
  return o;
}

QStringList save_args(const char* mode, const Program& program, const fs::path& folder) {
  return {mode, program.name, QString::fromStdString(folder.string())};
}

std::string messages_text(const json& result) {
  std::string out;
  for (const auto& m : result.value("messages", json::array())) out += m.get<std::string>() + "\n";
  return out;
}

// kill -9 at each point of each save: before the kill, files are new; the file being saved
// and those after it are old; each whole. A temporary file may stay, and is never read.
void kill_during_saves(const std::string& point) {
  for (const Program* program : kPrograms) {
    for (std::size_t at = 0; at < program->files.size(); ++at) {
      const std::string& name = program->files[at];
      SCOPED_TRACE(std::string(program->name) + " " + point + " " + name);
      Folder folder(*program);
      QProcessEnvironment e;
      e.insert("LD_PRELOAD", QString::fromStdString(env("RH_FAULT_SHIM")));
      e.insert("RH_KILL_AT", QString::fromStdString(point == "rename" ? "rename:" + name
                                                                      : "write:" + name + ":10"));
      const Outcome o = run_writer(save_args("save-new", *program, folder.path()), e);
      EXPECT_TRUE(o.killed);
      for (std::size_t i = 0; i < program->files.size(); ++i)
        EXPECT_EQ(faults::verdict(folder.path(), program->files[i]), i < at ? "new" : "old")
            << program->files[i];
      const auto left = faults::temporary_files(folder.path());
      EXPECT_LE(left.size(), 1u);
      for (const auto& t : left) EXPECT_EQ(t.rfind(name + ".tmp-", 0), 0u) << t;
    }
  }
}

TEST(KillNine, BetweenTheTemporaryFileAndTheRename) {
  kill_during_saves("rename");
}

TEST(KillNine, DuringTheWriteOfTheTemporaryFile) {
  kill_during_saves("write");
}

// A full disk: the file that does not fit is named in a message and stays as it was; the
// files before and after it are saved.
TEST(DiskFull, TheFileThatDoesNotFitIsNamedAndKept) {
  struct Case {
    const Program* program;
    std::string big;
  } cases[] = {{&kRipplecast, "kwd.lst"}, {&kHeatlist, "03.dat"}, {&kHeatlist, "gt.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program->name) + " " + c.big);
    Folder seed(*c.program);
    Folder disk(*c.program, false);
    QStringList args = save_args("save-new", *c.program, disk.path());
    args << "--disk-full" << QString::fromStdString(seed.path().string())
         << QString::fromStdString(c.big);
    const Outcome o = run_writer(args);
    ASSERT_EQ(o.exit_code, 0);
    RecordProperty("disk", o.result.value("disk", ""));
    const std::string messages = messages_text(o.result);
    EXPECT_NE(messages.find(c.big + "に書き込めません"), std::string::npos) << messages;
    for (const auto& name : c.program->files)
      EXPECT_EQ(o.result["verdicts"].value(name, ""), name == c.big ? "old" : "new") << name;
    EXPECT_TRUE(o.result["temporary"].empty()) << o.result["temporary"].dump();
  }
}

// The program folder turns read-only while the program runs: every file is named in a
// message and kept as it was.
TEST(ReadOnlyFolder, WhileRunningEveryFileIsKept) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Folder folder(*program);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
      for (const auto& e : fs::directory_iterator(folder.path()))
        ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    }
    QStringList args = save_args("save-new", *program, folder.path());
    args << "--wait"
         << "--as-nobody";
    const Outcome o = run_writer(args, {}, [&] {
      fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    });
    ASSERT_EQ(o.exit_code, 0);
    const std::string messages = messages_text(o.result);
    for (const auto& name : program->files) {
      EXPECT_NE(messages.find(name + "に書き込めません"), std::string::npos) << name << messages;
      EXPECT_EQ(faults::verdict(folder.path(), name), "old") << name;
    }
    EXPECT_TRUE(faults::temporary_files(folder.path()).empty());
  }
}

// A folder in place of a data file, or a data file of 2 GiB: it cannot be read, is left as it
// is, and the other files are saved; the program's memory stays small.
TEST(OddFiles, AFolderOrA2GiBFileInPlaceIsLeftAlone) {
  for (const char* kind : {"folder", "2 GiB"}) {
    for (const Program* program : kPrograms) {
      for (const std::string& name : program->files) {
        SCOPED_TRACE(std::string(kind) + " " + program->name + " " + name);
        Folder folder(*program);
        const fs::path file = folder.path() / name;
        fs::remove(file);
        if (std::string(kind) == "folder") {
          fs::create_directory(file);
          std::ofstream(file / "inside") << "keep";
        } else {
          std::ofstream(file, std::ios::binary).put('x');
          fs::resize_file(file, std::uintmax_t(2) << 30);  // sparse
        }
        const Outcome o = run_writer(save_args("save-new", *program, folder.path()));
        ASSERT_EQ(o.exit_code, 0) << messages_text(o.result);
        EXPECT_LT(o.result.value("max_rss_kb", 0L), 256L << 10);
        if (std::string(kind) == "folder") {
          EXPECT_EQ(slurp(file / "inside"), "keep");
        } else {
          EXPECT_EQ(fs::file_size(file), std::uintmax_t(2) << 30);
        }
        for (const auto& other : program->files)
          if (other != name) {
            EXPECT_EQ(faults::verdict(folder.path(), other), "new") << other;
          }
      }
    }
  }
}

// Bytes that are not code page 932, and a NUL, in each data file: nothing crashes, and a run
// that changed nothing writes the invalid bytes back as they were. A NUL ends the reading of a
// Heatlist list (as its format defines), so what followed it is not written back.
TEST(OddFiles, InvalidCodePageBytesAndANul) {
  const std::string invalid = "\x81\x7f\xff\xa0\x80\xfd";  // lone lead byte, bytes 932 lacks
  struct Case {
    const Program* program;
    const char* name;
    std::string content;
    std::string after;  // the file after a run that changed nothing
  } cases[] = {
      {&kRipplecast, "kwd.lst", "\"" + invalid + "\",\"3\"\r\n", "\"" + invalid + "\",\"3\"\r\n"},
      {&kRipplecast, "config.ini", "[ENV]\r\nID=" + invalid + "\r\nAT=t\r\nHAIFUF=0\r\nMODE=1\r\n",
       "[ENV]\r\nID=" + invalid + "\r\nAT=t\r\nHAIFUF=0\r\nMODE=1\r\n"},
      {&kHeatlist, "01.dat", invalid + "\r\n", invalid + "\r\n"},
      {&kHeatlist, "gt.dat", "\"" + invalid + "\",\"h\",\"u\"\r\n",
       "\"" + invalid + "\",\"h\",\"u\"\r\n"},
      {&kHeatlist, "02.dat", std::string("one\r\nt\0wo\r\nthree\r\n", 18), "one\r\nt\r\n"},
      {&kHeatlist, "gt.dat", std::string("\"a\",\"b\",\"c\"\r\n\0\"d\"\r\n", 19),
       "\"a\",\"b\",\"c\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program->name) + " " + c.name);
    Folder folder(*c.program);
    common::write_file_atomic(folder.path() / c.name, c.content);
    const Outcome o = run_writer(save_args("save-loaded", *c.program, folder.path()));
    ASSERT_EQ(o.exit_code, 0) << messages_text(o.result);
    EXPECT_EQ(slurp(folder.path() / c.name), c.after);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
