// The counter under the tweet box: caption, colour and the highlighted part past 140
// characters, for typed and pasted text; the box's text stays as it was.
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include "ripplecast/tweet_counter.h"

using ripplecast::TweetCounter;

namespace {

QString times(const QString& s, int n) {
  QString out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

class TestTweetCounter : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void follows_the_box_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("left");
    // Positions count QString units, not characters. With 😀 and 141 letters, 142 characters give
    // -2; the first 140 are the emoji and 139 letters, which is 2 + 139 = 141 units, so the mark
    // starts at 141.
    QTest::addColumn<int>("mark_from");  // position in the box, -1 for no mark

    QTest::newRow("empty") << QString() << 140 << -1;
    QTest::newRow("ASCII") << QStringLiteral("hello") << 135 << -1;
    QTest::newRow("double-byte") << QStringLiteral("台風が来た") << 135 << -1;
    QTest::newRow("exactly 140") << times(QStringLiteral("あ"), 140) << 0 << -1;
    QTest::newRow("141") << times(QStringLiteral("a"), 141) << -1 << 140;
    QTest::newRow("150 double-byte") << times(QStringLiteral("字"), 150) << -10 << 140;
    // Two plain spaces and one full-width space count along with the three letters: 140 - 6 = 134.
    // At the end of the text, as in the next row, the same blanks cost nothing.
    QTest::newRow("leading blanks take room") << QStringLiteral("  　abc") << 134 << -1;
    QTest::newRow("trailing blanks are trimmed") << QStringLiteral("abc 　 ") << 137 << -1;
    QTest::newRow("blanks past 140 lose nothing")
        << times(QStringLiteral("a"), 140) + QStringLiteral("   ") << 0 << -1;
    QTest::newRow("a line break is a character") << QStringLiteral("ab\ncd") << 135 << -1;
    // The post trims spaces only, so a line break at the end is sent and counts.
    QTest::newRow("line breaks past 140") << times(QStringLiteral("a\n"), 71) << -2 << 140;
    // Outside code page 932 a character is sent as one "?"; in the box it takes two units.
    QTest::newRow("a character of two units before the cut")
        << QStringLiteral("😀") + times(QStringLiteral("a"), 141) << -2 << 141;
  }

  void follows_the_box() {
    QFETCH(QString, text);
    QFETCH(int, left);
    QFETCH(int, mark_from);
    QPlainTextEdit box;
    QLabel label;
    const QColor normal = label.palette().color(QPalette::WindowText);
    auto* counter = new TweetCounter(&box, &label);
    box.setPlainText(text);
    QCOMPARE(counter->left(), left);
    QCOMPARE(label.text(), QStringLiteral("残り %1 文字").arg(left));
    // The number is in what a screen reader reads.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("残り %1 文字").arg(left));
    QCOMPARE(label.palette().color(QPalette::WindowText), left < 0 ? QColor(Qt::red) : normal);
    const QList<QTextEdit::ExtraSelection> marks = box.extraSelections();
    if (mark_from < 0) {
      QVERIFY(marks.isEmpty());
    } else {
      QCOMPARE(marks.size(), 1);
      QCOMPARE(marks[0].cursor.selectionStart(), mark_from);
      QCOMPARE(marks[0].cursor.selectionEnd(), static_cast<int>(text.size()));
    }
    QCOMPARE(box.toPlainText(), text);
  }

  void counts_while_typing_and_back() {
    QPlainTextEdit box;
    QLabel label;
    // A fixed name of the form's does not hide the count.
    label.setAccessibleName(QStringLiteral("残りの文字数"));
    TweetCounter counter(&box, &label);
    QCOMPARE(label.text(), QStringLiteral("残り 140 文字"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClicks(&box, times(QStringLiteral("x"), 139));
    QCOMPARE(label.text(), QStringLiteral("残り 1 文字"));
    QTest::keyClicks(&box, QStringLiteral("yz"));
    QCOMPARE(label.text(), QStringLiteral("残り -1 文字"));
    QCOMPARE(box.extraSelections().size(), 1);
    QCOMPARE(box.extraSelections()[0].cursor.selectedText(), QStringLiteral("z"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(label.text(), QStringLiteral("残り 0 文字"));
    QVERIFY(box.extraSelections().isEmpty());
    QCOMPARE(label.palette().color(QPalette::WindowText),
             QLabel().palette().color(QPalette::WindowText));
    QCOMPARE(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name),
             QStringLiteral("残り 0 文字"));
  }
};

QTEST_MAIN(TestTweetCounter)
#include "test_tweet_counter.moc"
