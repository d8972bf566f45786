// The holder of a label whose text changes often: the label fills it, and a new text lays out
// nothing around it.
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "gui/label_holder.h"

namespace {

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

}  // namespace

class LabelHolderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void label_fills_its_place_and_relays_out_nothing() {
    QTabWidget tabs;
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    auto* button = new QPushButton(QStringLiteral("抽出"), page);
    auto* label = new QLabel(page);
    auto* holder = new gui::LabelHolder(label, page);
    row->addWidget(button);
    row->addWidget(holder, 1);
    tabs.addTab(page, QStringLiteral("page"));
    tabs.resize(600, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QCOMPARE(label->parentWidget(), holder);
    QCOMPARE(label->geometry(), holder->rect());
    const QRect button_place = button->geometry();
    // What showing the window set going is done first.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    LayoutRequests page_requests, tab_requests;
    page->installEventFilter(&page_requests);
    tabs.installEventFilter(&tab_requests);
    const QString texts[] = {QStringLiteral("台風"), QString(300, QChar(u'長')), QString(),
                             QStringLiteral("two\nlines")};
    for (const QString& text : texts) {
      label->setText(text);
      QCoreApplication::processEvents();
      QCOMPARE(label->text(), text);
    }
    QCOMPARE(page_requests.count, 0);
    QCOMPARE(tab_requests.count, 0);
    QCOMPARE(button->geometry(), button_place);

    tabs.resize(800, 200);
    QTRY_COMPARE(label->geometry(), holder->rect());
    QVERIFY(holder->width() > 600 - button->width() - 40);
  }
};

QTEST_MAIN(LabelHolderTest)
#include "test_label_holder.moc"
