// One running copy per user: a second start asks the first to come forward and ends with 0; one
// that cannot come forward is named, with where it runs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

namespace {

QString helper() {
  return QString::fromLocal8Bit(qgetenv("RH_SINGLE_INSTANCE_HELPER"));
}

// A marker of this test run only, so that parallel runs never meet.
QString fresh_marker() {
  // Counts calls within the process: in process 4321 the second call gives EX_RHTest4321_2.
  static int n = 0;
  return QStringLiteral("EX_RHTest%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

std::unique_ptr<QProcess> start(const QStringList& args, const QString& runtime_dir = {},
                                const QString& display = QStringLiteral(":70")) {
  auto p = std::make_unique<QProcess>();
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!runtime_dir.isEmpty()) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
  // Offscreen: the display is only the name the copies tell each other.
  env.insert(QStringLiteral("DISPLAY"), display);
  p->setProcessEnvironment(env);
  p->start(helper(), args);
  return p;
}

// Consumes output up to and including the matching line, dropping other lines on the way. A later
// call therefore sees only newer output, and the order of calls must follow the order of the
// expected lines.
bool wait_for_line(QProcess& p, const QByteArray& line, int ms = 10000) {
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    // Waits in slices of 100 ms so that the deadline and the process state are checked again even
    // when nothing is printed.
    if (p.canReadLine() || p.waitForReadyRead(100)) {
      while (p.canReadLine()) {
        seen = p.readLine().trimmed();
        if (seen == line) return true;
      }
    }
    // An ended process may still have buffered lines, so the search gives up only once those are
    // read too.
    if (p.state() == QProcess::NotRunning && !p.canReadLine()) return false;
  }
  return false;
}

// Whether a process of user `uid` can connect to the socket at `path` and hand it `line`.
bool connects_as(uid_t uid, const QByteArray& path, const QByteArray& line) {
  // The switch of user cannot be undone in the process that makes it, so it happens in a child and
  // the answer comes back as its exit status.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed last byte still ends the
    // path.
    std::memcpy(address.sun_path, path.constData(),
                std::min(sizeof address.sun_path - 1, static_cast<size_t>(path.size())));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ::_exit(1);
    (void)::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop(QProcess& p) {
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
  }
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY2(!helper().isEmpty(), "RH_SINGLE_INSTANCE_HELPER not set"); }

  // The profile may retitle the window; the request is for the program's window all the same.
  void second_copy_raises_the_first_whatever_its_title_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("built-in title") << QStringList();
    QTest::newRow("title from the profile") << QStringList({QString::fromUtf8("配布者のタイトル")});
  }
  void second_copy_raises_the_first_whatever_its_title() {
    QFETCH(QStringList, extra);
    const QString marker = fresh_marker();
    const QString title = QString::fromUtf8("ミルテオ　リプルキャスト");
    auto first = start(QStringList({marker, title}) + extra);
    QVERIFY(wait_for_line(*first, "first"));

    auto second = start({marker, title});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("second"));
    QVERIFY(wait_for_line(*first, "request raised=1"));
    QVERIFY(first->state() == QProcess::Running);
    stop(*first);
  }

  // A running copy on another display is not raised there, where no one looks; the second copy
  // learns where it runs. Names of one X display count as one.
  void second_copy_on_another_display_is_told_where_the_first_runs_data() {
    QTest::addColumn<QString>("first_display");
    QTest::addColumn<QString>("second_display");
    QTest::addColumn<bool>("raised");
    QTest::newRow("the same display") << ":71"
                                      << ":71" << true;
    QTest::newRow("one display, named two ways") << ":71.0"
                                                 << "unix:71" << true;
    QTest::newRow("another display") << ":71"
                                     << ":72" << false;
    QTest::newRow("the same number over the network") << ":71"
                                                      << "localhost:71" << false;
  }
  void second_copy_on_another_display_is_told_where_the_first_runs() {
    QFETCH(QString, first_display);
    QFETCH(QString, second_display);
    QFETCH(bool, raised);
    const QString marker = fresh_marker();
    auto first = start({marker, "T"}, {}, first_display);
    QVERIFY(wait_for_line(*first, "first"));
    auto second = start({marker, "T"}, {}, second_display);
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitCode(), 0);
    const QString said = QString::fromUtf8(second->readAllStandardOutput().trimmed());
    if (raised) {
      QCOMPARE(said, QStringLiteral("second"));
    } else {
      // The display and the process, for the box "すでに起動しています".
      QVERIFY2(said.startsWith(QStringLiteral("second not raised: ")), qPrintable(said));
      QVERIFY2(said.contains(first_display), qPrintable(said));
      QVERIFY2(said.contains(QString::number(first->processId())), qPrintable(said));
    }
    QVERIFY(wait_for_line(*first, raised ? "request raised=1" : "request raised=0"));
    stop(*first);
  }

  // A copy holds the marker but never answers (hung, or of a version that did not): the second
  // copy gives up after its wait and says so.
  void a_running_copy_that_does_not_answer_is_told() {
    QTemporaryDir runtime;
    const QString marker = fresh_marker();
    const QByteArray base = QFile::encodeName(runtime.path()) + "/" + marker.toUtf8() + "-" +
                            QByteArray::number(::getuid());
    const int lock = ::open((base + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = base + ".sock";
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    auto second = start({marker, "T"}, runtime.path());
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 0);
    const QString said = QString::fromUtf8(second->readAllStandardOutput().trimmed());
    QVERIFY2(said.startsWith(QStringLiteral("second not raised: ")), qPrintable(said));
    QVERIFY2(said.contains(QString::fromUtf8(base + ".lock")), qPrintable(said));
    ::close(listener);
    ::close(lock);
  }

  void entry_point_makes_windows_only_in_the_first_copy() {
    const QString marker = fresh_marker();
    // With --program and a free marker the helper prints "made" and ends by itself, which leaves
    // the marker free for the plain copy started next.
    auto alone = start({"--program", marker, "T"});
    QVERIFY(alone->waitForFinished(10000));
    QCOMPARE(alone->exitCode(), 0);
    QCOMPARE(alone->readAllStandardOutput().trimmed(), QByteArray("made"));

    auto first = start({marker, "T"});
    QVERIFY(wait_for_line(*first, "first"));
    auto second = start({"--program", marker, "T"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    // Empty output shows that the windows were not made, since making them prints "made".
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray());
    QVERIFY(wait_for_line(*first, "request raised=1"));
    stop(*first);
  }

  void markers_differ_between_programs() {
    // Both copies must run at the same time, so neither is stopped until both have reported
    // "first".
    const QString a = fresh_marker(), b = fresh_marker();
    auto one = start({a, "A"});
    auto other = start({b, "B"});
    QVERIFY(wait_for_line(*one, "first"));
    QVERIFY(wait_for_line(*other, "first"));
    stop(*one);
    stop(*other);
  }

  // Only the user's own copies may ask: the socket is the user's alone, and a request from
  // another user that gets through all the same (the socket opened to everyone) is ignored.
  void another_users_request_is_refused() {
    if (::geteuid() != 0) QSKIP("needs root to act as another user");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // QTemporaryDir is open to its owner only. Letting others pass through it makes the refusal
    // below depend on the socket's own mode.
    QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const QString marker = fresh_marker();
    const QString title = QStringLiteral("T");
    auto first = start({marker, title}, runtime.path());
    QVERIFY(wait_for_line(*first, "first"));
    // For marker EX_RHTest4321_5 and user 0 the file name is EX_RHTest4321_5-0.sock.
    const QByteArray socket = QFile::encodeName(runtime.path()) + "/" + marker.toUtf8() + "-" +
                              QByteArray::number(::getuid()) + ".sock";
    struct stat st {};
    QCOMPARE(::stat(socket.constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    QCOMPARE(st.st_mode & 0777, 0600u);
    const uid_t nobody = 65534;
    QVERIFY(!connects_as(nobody, socket, title.toUtf8() + "\n"));
    // With the mode out of the way the connection succeeds, so what is tested next is how the
    // first copy treats the request.
    QCOMPARE(::chmod(socket.constData(), 0666), 0);
    QVERIFY(connects_as(nobody, socket, title.toUtf8() + "\n"));
    // Waits the full second for a line that must not come. This has to precede the owner's
    // request, whose answer is the same text.
    QVERIFY(!wait_for_line(*first, "request raised=1", 1000));
    // The owner's own request is still served.
    QVERIFY(connects_as(::getuid(), socket, title.toUtf8() + "\n"));
    QVERIFY(wait_for_line(*first, "request raised=1"));
    stop(*first);
  }

  void marker_is_released_when_the_holder_dies() {
    const QString marker = fresh_marker();
    auto first = start({marker, "T"});
    QVERIFY(wait_for_line(*first, "first"));
    first->kill();  // no clean-up: the socket file stays behind
    // The old holder must be gone before the next copy starts, or that copy could still find the
    // marker taken.
    QVERIFY(first->waitForFinished(5000));
    auto next = start({marker, "T"});
    QVERIFY(wait_for_line(*next, "first"));
    // The newcomer serves requests despite the stale socket.
    auto second = start({marker, "T"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(wait_for_line(*next, "request raised=1"));
    stop(*next);
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
