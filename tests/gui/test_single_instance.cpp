// One running copy per user: a second start asks the first to come forward and ends with 0.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <memory>

namespace {

QString helper() {
  return QString::fromLocal8Bit(qgetenv("RH_SINGLE_INSTANCE_HELPER"));
}

// A marker of this test run only, so that parallel runs never meet.
QString fresh_marker() {
  static int n = 0;
  return QStringLiteral("EX_RHTest%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

std::unique_ptr<QProcess> start(const QStringList& args) {
  auto p = std::make_unique<QProcess>();
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start(helper(), args);
  return p;
}

bool wait_for_line(QProcess& p, const QByteArray& line, int ms = 10000) {
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (p.canReadLine() || p.waitForReadyRead(100)) {
      while (p.canReadLine()) {
        seen = p.readLine().trimmed();
        if (seen == line) return true;
      }
    }
    if (p.state() == QProcess::NotRunning && !p.canReadLine()) return false;
  }
  return false;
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

  void second_copy_raises_the_first_only_while_the_title_holds_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("built-in title") << QStringList() << QByteArray("request raised=1");
    QTest::newRow("title from the profile")
        << QStringList({QString::fromUtf8("配布者のタイトル")}) << QByteArray("request raised=0");
  }
  void second_copy_raises_the_first_only_while_the_title_holds() {
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, answer);
    const QString marker = fresh_marker();
    const QString title = QString::fromUtf8("ミルテオ　リプルキャスト");
    auto first = start(QStringList({marker, title}) + extra);
    QVERIFY(wait_for_line(*first, "first"));

    auto second = start({marker, title});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("second"));
    QVERIFY(wait_for_line(*first, answer));
    QVERIFY(first->state() == QProcess::Running);
    stop(*first);
  }

  void entry_point_makes_windows_only_in_the_first_copy() {
    const QString marker = fresh_marker();
    auto alone = start({"--program", marker, "T"});
    QVERIFY(alone->waitForFinished(10000));
    QCOMPARE(alone->exitCode(), 0);
    QCOMPARE(alone->readAllStandardOutput().trimmed(), QByteArray("made"));

    auto first = start({marker, "T"});
    QVERIFY(wait_for_line(*first, "first"));
    auto second = start({"--program", marker, "T"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray());
    QVERIFY(wait_for_line(*first, "request raised=1"));
    stop(*first);
  }

  void markers_differ_between_programs() {
    const QString a = fresh_marker(), b = fresh_marker();
    auto one = start({a, "A"});
    auto other = start({b, "B"});
    QVERIFY(wait_for_line(*one, "first"));
    QVERIFY(wait_for_line(*other, "first"));
    stop(*one);
    stop(*other);
  }

  void marker_is_released_when_the_holder_dies() {
    const QString marker = fresh_marker();
    auto first = start({marker, "T"});
    QVERIFY(wait_for_line(*first, "first"));
    first->kill();  // no clean-up: the socket file stays behind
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
