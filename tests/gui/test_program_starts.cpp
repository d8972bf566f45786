// Both programs as real processes on the X display of tools/test-session.sh: two copies of each
// started together, twenty times in a row, give one window per program and leave every data
// file as it was; a named pipe in place of a data file does not hold start-up. Windows are
// found and asked to close through the X server (x_windows), as a window manager would. Without
// a session bus a program launches none, and an ordinary start prints nothing.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/cipher.h"
#include "common/profile.h"
#include "fault_data.h"
#include "support/services.h"

namespace fs = std::filesystem;
using testsupport::Services;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int x_windows(const char* command, qint64 pid, const QString& display = {}) {
  QProcess p;
  if (!display.isEmpty()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", display);
    p.setProcessEnvironment(e);
  }
  p.start(QString::fromLocal8Bit(qgetenv("RH_X_WINDOWS")),
          {QString::fromLatin1(command), QString::number(pid)});
  p.waitForFinished(10000);
  return p.readAllStandardOutput().trimmed().toInt();
}

// Pumps until `done` holds or `ms` have passed; whether it holds.
template <typename F>
bool wait_until(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(50);
  }
  return true;
}

// A program folder with the program, deploy.ini for the stand-ins, a profile and the old
// data set.
struct ProgramFolder {
  QTemporaryDir dir;
  fs::path folder;
  std::string program;
  std::vector<std::string> files;

  explicit ProgramFolder(const std::string& name, bool data = true) : program(name) {
    folder = dir.path().toStdString();
    Services::get().write_deploy(folder, program);
    const common::DeploySettings deploy = common::load_deploy(folder / "deploy.ini");
    common::Profile p;
    p.aff_type = 1;
    p.aff_id = "aff01";
    const bool rc = program == "ripplecast";
    if (rc) p.dist_account = "dist_account";
    p.check_char = common::profile_check_char(rc ? p.dist_account : p.aff_id);
    const auto layout = rc ? common::ProfileLayout::Ripplecast : common::ProfileLayout::Heatlist;
    common::write_file_atomic(folder / "init.tbx",
                              common::Encode(common::format_profile(p, layout),
                                             deploy.secret_text_key, deploy.secret_text_iv));
    const QByteArray bin = qgetenv(rc ? "RH_RIPPLECAST_BIN" : "RH_HEATLIST_BIN");
    fs::copy_file(bin.toStdString(), folder / program);
    if (!data) return;
    const faults::Data old_data = faults::make_data(false);
    if (rc) {
      // The secrets in the store of this session; these files without them.
      gui::KeychainStore store(QStringLiteral("Ripplecast"));
      faults::save_ripplecast(folder, old_data, store);
      files = {"config.ini", "kwd.lst"};
    } else {
      faults::save_heatlist(folder, old_data);
      files = faults::heatlist_files();
    }
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& f : files) out[f] = slurp(folder / f);
    return out;
  }
};

// A copy ends with the test: one left running after a failure would hold the test's output
// open, and the run would wait for it until its time-out.
void end_with_test(QProcess& p) {
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

QProcessEnvironment program_environment(const QString& runtime) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("XDG_RUNTIME_DIR", runtime);  // the single-instance locks of these copies' own
  e.insert("QT_QPA_PLATFORM", "xcb");
  return e;
}

// Closes a copy as its user would, box after box, until it has ended.
bool close_copy(QProcess& p) {
  return wait_until(
      [&] {
        if (p.state() == QProcess::NotRunning) return true;
        x_windows("close", p.processId());
        return p.waitForFinished(300);
      },
      60000);
}

}  // namespace

class ProgramStartsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (tools/test-session.sh)");
  }

  void both_programs_two_copies_each_twenty_times() {
    ProgramFolder folders[] = {ProgramFolder("ripplecast"), ProgramFolder("heatlist")};
    std::map<std::string, std::string> before[2];
    for (int i = 0; i < 2; ++i) before[i] = folders[i].snapshot();
    for (int round = 1; round <= 20; ++round) {
      QTemporaryDir runtime;
      std::vector<std::unique_ptr<QProcess>> copies;
      for (int copy = 0; copy < 4; ++copy) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(program_environment(runtime.path()));
        p->setWorkingDirectory(QDir::tempPath());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        end_with_test(*p);
        copies.push_back(std::move(p));
      }
      for (std::size_t i = 0; i < copies.size(); ++i)
        copies[i]->start(
            QString::fromStdString((folders[i / 2].folder / folders[i / 2].program).string()), {});
      for (int program = 0; program < 2; ++program) {
        QProcess& a = *copies[2 * program];
        QProcess& b = *copies[2 * program + 1];
        const QString what = QStringLiteral("round %1, %2")
                                 .arg(round)
                                 .arg(QString::fromStdString(folders[program].program));
        // One copy ends at once with 0; the other shows exactly one window.
        QVERIFY2(wait_until(
                     [&] {
                       return a.state() == QProcess::NotRunning ||
                              b.state() == QProcess::NotRunning;
                     },
                     30000),
                 qPrintable(what));
        QProcess& second = a.state() == QProcess::NotRunning ? a : b;
        QProcess& first = &second == &a ? b : a;
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(wait_until([&] { return x_windows("count", first.processId()) == 1; }, 30000),
                 qPrintable(what));
        QCOMPARE(first.state(), QProcess::Running);
      }
      for (int program = 0; program < 2; ++program) {
        QProcess& a = *copies[2 * program];
        QProcess& b = *copies[2 * program + 1];
        QProcess& first = a.state() == QProcess::NotRunning ? b : a;
        QVERIFY(close_copy(first));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // Nothing lost: the run changed nothing, so every file is as it was.
        const auto now = folders[program].snapshot();
        for (const auto& [name, bytes] : before[program])
          QVERIFY2(now.at(name) == bytes, qPrintable(QString::fromStdString(name)));
      }
    }
  }

  // A named pipe in place of a data file must not hold start-up: the window (after the box
  // naming the file) comes up, and the pipe is left where it was.
  void a_pipe_in_place_of_a_data_file_does_not_hold_start_up() {
    struct Case {
      const char* program;
      std::vector<std::string> pipes;
    } cases[] = {
        {"ripplecast", {"kwd.lst", "config.ini", "APinit"}},
        {"heatlist", {"gt.dat", "01.dat"}},
    };
    for (const Case& c : cases) {
      ProgramFolder f(c.program, false);
      for (const auto& name : c.pipes) QVERIFY(::mkfifo((f.folder / name).c_str(), 0600) == 0);
      QTemporaryDir runtime;
      QProcess p;
      p.setProcessEnvironment(program_environment(runtime.path()));
      p.setProcessChannelMode(QProcess::ForwardedChannels);
      end_with_test(p);
      p.start(QString::fromStdString((f.folder / f.program).string()), {});
      QVERIFY(p.waitForStarted());
      // Generous: a start-up takes a second or two.
      QVERIFY2(wait_until([&] { return x_windows("count", p.processId()) >= 1; }, 30000),
               c.program);
      QVERIFY(close_copy(p));
      QCOMPARE(p.exitCode(), 0);
      for (const auto& name : c.pipes) QVERIFY2(fs::is_fifo(f.folder / name), name.c_str());
    }
  }

  // A second copy started on another display than the running one's cannot bring it forward
  // there: it says so in a box on its own display, and the first copy is left as it was.
  void a_second_copy_on_another_display_says_where_the_first_runs() {
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    QVERIFY(xvfb.waitForStarted());
    QVERIFY(wait_until([&] { return xvfb.canReadLine(); }, 10000));
    const QString other = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
    for (const char* program : {"ripplecast", "heatlist"}) {
      ProgramFolder f(program, false);
      QTemporaryDir runtime;
      const QString exe = QString::fromStdString((f.folder / f.program).string());
      QProcess first, second;
      for (QProcess* p : {&first, &second}) {
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        end_with_test(*p);
      }
      first.setProcessEnvironment(program_environment(runtime.path()));
      first.start(exe, {});
      QVERIFY2(wait_until([&] { return x_windows("count", first.processId()) == 1; }, 30000),
               program);
      QProcessEnvironment e = program_environment(runtime.path());
      e.insert("DISPLAY", other);
      second.setProcessEnvironment(e);
      second.start(exe, {});
      // The box, on the second copy's display.
      QVERIFY2(
          wait_until([&] { return x_windows("count", second.processId(), other) == 1; }, 30000),
          program);
      QCOMPARE(x_windows("count", first.processId()), 1);
      QVERIFY(wait_until(
          [&] {
            x_windows("close", second.processId(), other);
            return second.waitForFinished(300);
          },
          30000));
      QCOMPARE(second.exitCode(), 0);
      QCOMPARE(first.state(), QProcess::Running);
      QVERIFY(close_copy(first));
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
  }

  // An ordinary start and close prints nothing: not Qt's warnings about the missing runtime
  // folder or OpenGL, nor anything else. (The lock goes to TMPDIR, kept private here.)
  void an_ordinary_start_says_nothing_on_the_terminal() {
    for (const char* program : {"ripplecast", "heatlist"}) {
      ProgramFolder f(program, false);
      QTemporaryDir tmp;
      QProcessEnvironment e = program_environment(QString());
      e.remove("XDG_RUNTIME_DIR");
      e.remove("RH_DEBUG");
      e.insert("TMPDIR", tmp.path());
      QProcess p;
      p.setProcessEnvironment(e);
      p.setProcessChannelMode(QProcess::MergedChannels);
      end_with_test(p);
      p.start(QString::fromStdString((f.folder / f.program).string()), {});
      QVERIFY(p.waitForStarted());
      QVERIFY2(wait_until([&] { return x_windows("count", p.processId()) >= 1; }, 30000), program);
      QVERIFY(close_copy(p));
      QCOMPARE(p.exitCode(), 0);
      const QByteArray said = p.readAll();
      QVERIFY2(said.isEmpty(), said.constData());
    }
  }

  // On a display without a session bus (nothing in DBUS_SESSION_BUS_ADDRESS, no user bus), a
  // program runs without one: its D-Bus work (the secret store, the notifier a close sets up)
  // must not launch a bus, which would stay after the program with a keyring daemon and write
  // ~/.dbus and ~/.local/share/keyrings.
  void no_session_bus_is_launched_for_a_program() {
    for (const char* program : {"ripplecast", "heatlist"}) {
      ProgramFolder f(program, false);
      QTemporaryDir runtime, home;
      QProcessEnvironment e = program_environment(runtime.path());
      e.remove("DBUS_SESSION_BUS_ADDRESS");
      e.insert("HOME", home.path());
      e.remove("XDG_DATA_HOME");
      QProcess p;
      p.setProcessEnvironment(e);
      p.setProcessChannelMode(QProcess::ForwardedChannels);
      end_with_test(p);
      p.start(QString::fromStdString((f.folder / f.program).string()), {});
      QVERIFY(p.waitForStarted());
      QVERIFY2(wait_until([&] { return x_windows("count", p.processId()) >= 1; }, 30000), program);
      QVERIFY(close_copy(p));
      QCOMPARE(p.exitCode(), 0);
      const fs::path h = home.path().toStdString();
      QVERIFY2(!fs::exists(h / ".dbus"), program);
      QVERIFY2(!fs::exists(h / ".local/share/keyrings"), program);
    }
  }
};

QTEST_GUILESS_MAIN(ProgramStartsTest)
#include "test_program_starts.moc"
