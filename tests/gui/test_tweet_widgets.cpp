// The tweet panels and TRichEditURL: layout, clearing, filling, clicks, wheel, pictures.
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "common/codepage.h"
#include "ripplecast/tweet_panels.h"

namespace fs = std::filesystem;
using ripplecast::Status;
using ripplecast::TRichEditURL;
using ripplecast::TweetPanels;

namespace {

// Builds a status the way the panels expect it: text and name as code page 932 bytes, which
// fill_slot has to turn back into Unicode for display. The screen name is passed on unchanged, so
// callers keep it to ASCII.
Status status_of(const char* utf8_text, const char* screen_name = "taro") {
  Status s;
  s.created_at = "Thu Apr 25 11:37:34 +0000 2013";
  s.text = common::utf8_to_cp932(utf8_text);
  s.name = common::utf8_to_cp932("太郎");
  s.screen_name = screen_name;
  return s;
}

// Sends one wheel event straight to the middle of the target, handled before the call returns. A
// delta of -120 is one notch down and 120 one notch up; the pixel delta stays empty, so the angle
// alone drives the scrolling.
void wheel(QWidget* target, int delta) {
  QPoint pos(target->width() / 2, target->height() / 2);
  QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

// Viewport point of the character at `index` of a text box.
QPoint point_of(TRichEditURL* box, int index) {
  // The cursor rectangle is the thin caret to the left of the character. Three pixels further
  // right the point lies on the character itself instead of on the border with the one before it.
  QTextCursor c(box->document());
  c.setPosition(index);
  QRect r = box->cursorRect(c);
  return QPoint(r.left() + 3, r.center().y());
}

}  // namespace

// Every test starts with a new window and empty panels, so slots filled or scrolled by one test do
// not reach the next. The tests fill slots through fill_slot, then look at the slot's widgets
// directly or send them real mouse and wheel events.
class TweetWidgetsTest : public QObject {
  Q_OBJECT

 private:
  QWidget* window_ = nullptr;
  TweetPanels* panels_ = nullptr;

 private Q_SLOTS:
  void init() {
    window_ = new QWidget;
    window_->resize(930, 710);
    panels_ = new TweetPanels(window_);
    window_->show();
    // Mouse clicks and caret positions in the tests depend on a window that is really on the
    // screen with its layout done.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  // The panels were created with the window as their parent, so deleting the window takes them
  // along; a delete of their own would free them twice.
  void cleanup() { delete window_; }

  void layout_at_start() {
    QCOMPARE(panels_->objectName(), QStringLiteral("sbTweet"));
    QCOMPARE(panels_->geometry(), QRect(0, 41, 586, 310));
    QCOMPARE(panels_->viewport()->palette().color(QPalette::Window), QColor(195, 218, 241));
    QCOMPARE(panels_->font().pixelSize(), 12);
    for (int n = 0; n < TweetPanels::kSlots; ++n) {
      const auto& s = panels_->slot(n);
      // Slots follow each other at a distance of 200 pixels. Slot 3 starts at 600, which puts its
      // picture at 610 and its text box at 670.
      const int top = 200 * n;
      QWidget* all[] = {s.Img, s.hr, s.lblNm, s.lblID, s.lblTS, s.reTXT, s.bRT};
      for (QWidget* w : all) {
        QVERIFY(w->objectName().endsWith(QString::number(n)));
        QCOMPARE(w->property("tag").toInt(), n);
        // isVisibleTo asks whether the widget would show if the panels do, so it finds a slot's
        // own hidden state whatever the scroll position.
        QVERIFY(!w->isVisibleTo(panels_));
      }
      QCOMPARE(s.Img->objectName(), QStringLiteral("Img%1").arg(n));
      QCOMPARE(s.Img->geometry(), QRect(10, top + 10, 48, 48));
      // Labels at least 12 high, as high as the font's line; the time stamp's box ends at 566.
      const int line = std::max(12, s.lblNm->fontMetrics().height());
      QCOMPARE(s.lblNm->geometry(), QRect(70, top + 15, 200, line));
      // The ID label of the first slot is narrower than the others, 169 against 200.
      QCOMPARE(s.lblID->geometry(), QRect(70, top + 40, n == 0 ? 169 : 200, line));
      QCOMPARE(s.reTXT->geometry(), QRect(10, top + 70, 556, 80));
      QCOMPARE(s.bRT->geometry(), QRect(10, top + 160, 130, 25));
      // QRect::right() is left + width - 1, so a box ending at 566 reports 565.
      QCOMPARE(s.lblTS->geometry().right(), 565);
      QCOMPARE(s.lblTS->geometry().top(), top + 160);
      QVERIFY(s.lblTS->width() >= 170 && s.lblTS->x() > 140);  // clear of the button
      QCOMPARE(s.hr->geometry(), QRect(10, top + 200, 556, 2));
      QCOMPARE(s.bRT->text(), QStringLiteral("リツイート"));
      QCOMPARE(s.Img->cursor().shape(), Qt::PointingHandCursor);
      QVERIFY(s.reTXT->isReadOnly());
      // The first slot alone has scroll bars, permanently on. The rest have none, which lets them
      // pass the wheel on to the panels.
      const auto bars = n == 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
      QCOMPARE(s.reTXT->verticalScrollBarPolicy(), bars);
      QCOMPARE(s.reTXT->horizontalScrollBarPolicy(), bars);
    }
    QCOMPARE(panels_->shown_count(), 0);
    QCOMPARE(panels_->verticalScrollBar()->maximum(), 0);
  }

  // Fills three slots without pictures, checks that the others stay hidden, then clears
  // everything. A null image still leaves the picture widget visible, only empty.
  void fill_and_clear() {
    for (int n = 0; n < 3; ++n) panels_->fill_slot(n, status_of("本文"), QImage());
    QCOMPARE(panels_->shown_count(), 3);
    for (int n = 0; n < TweetPanels::kSlots; ++n)
      QCOMPARE(panels_->slot(n).reTXT->isVisibleTo(panels_), n < 3);
    const auto& s = panels_->slot(1);
    QCOMPARE(s.lblNm->text(), QStringLiteral("太郎"));
    QCOMPARE(s.lblID->text(), QStringLiteral("taro"));
    QCOMPARE(s.lblTS->text(), QStringLiteral("Thu Apr 25 11:37:34 +0000 2013"));
    QCOMPARE(panels_->tweet_text(1), QStringLiteral("本文"));
    QVERIFY(s.Img->isVisibleTo(panels_));
    // Scrolling covers only the shown panels.
    QCOMPARE(panels_->widget()->height(), 3 * 200 + 2);
    // The maximum is the part of the content that does not fit: three slots of 200 and the 2
    // pixels of the last rule make 602, less the height of the viewport.
    QCOMPARE(panels_->verticalScrollBar()->maximum(), 602 - panels_->viewport()->height());

    // Moves away from the top first; otherwise the check for 0 after SBClear would prove nothing.
    panels_->verticalScrollBar()->setValue(100);
    panels_->SBClear();
    QCOMPARE(panels_->shown_count(), 0);
    QCOMPARE(panels_->verticalScrollBar()->value(), 0);
    QCOMPARE(s.lblNm->text(), QString());
    QCOMPARE(s.reTXT->toPlainText(), QString());
    QVERIFY(!s.hr->isVisibleTo(panels_));
  }

  // Fills up to slot 99, the highest index taken here, and then tries an index just outside at
  // either end, which must be harmless.
  void hundred_slots() {
    for (int n = 0; n < 100; ++n)
      panels_->fill_slot(n, status_of("x", ("user_" + std::to_string(n)).c_str()), QImage());
    QCOMPARE(panels_->shown_count(), 100);
    QCOMPARE(panels_->screen_name(99), QStringLiteral("user_99"));
    QCOMPARE(panels_->widget()->height(), 100 * 200 + 2);
    panels_->fill_slot(100, status_of("out of range"), QImage());  // ignored
    panels_->fill_slot(-1, status_of("out of range"), QImage());
  }

  // A QLabel left on its default format guesses whether its text is rich text, so text from the
  // service could turn into links or styling. The labels must therefore be set to plain text, and
  // the text box must keep the tags and the entity letter for letter.
  void service_text_is_not_markup() {
    Status s = status_of("<b>bold</b> &amp; <img src=x>", "<i>x</i>");
    s.name = "<a href=\"https://evil\">n</a>";
    panels_->fill_slot(0, s, QImage());
    QCOMPARE(panels_->slot(0).lblNm->text(), QStringLiteral("<a href=\"https://evil\">n</a>"));
    QCOMPARE(panels_->slot(0).lblNm->textFormat(), Qt::PlainText);
    QCOMPARE(panels_->slot(0).lblID->textFormat(), Qt::PlainText);
    QCOMPARE(panels_->tweet_text(0), QStringLiteral("<b>bold</b> &amp; <img src=x>"));
  }

  void picture_click_names_its_slot() {
    for (int n = 0; n < 7; ++n) panels_->fill_slot(n, status_of("t"), QImage());
    QSignalSpy spy(panels_, &TweetPanels::ImgClick);
    // Slot 5 starts 1000 pixels down, far below the viewport, so it is scrolled into view before
    // the click. The point 24, 24 is the middle of the 48 pixel picture.
    panels_->ensureWidgetVisible(panels_->slot(5).Img);
    QTest::mouseClick(panels_->slot(5).Img, Qt::LeftButton, {}, QPoint(24, 24));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 5);
    // The spy's count stays at 1: the right button must not raise the signal.
    QTest::mouseClick(panels_->slot(5).Img, Qt::RightButton, {}, QPoint(24, 24));
    QCOMPARE(spy.count(), 1);
  }

  void retweet_click_names_its_slot() {
    for (int n = 0; n < 8; ++n) panels_->fill_slot(n, status_of("t"), QImage());
    QSignalSpy spy(panels_, &TweetPanels::RTClick);
    panels_->ensureWidgetVisible(panels_->slot(7).bRT);
    QTest::mouseClick(panels_->slot(7).bRT, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 7);
  }

  // One click has to do three things: select the whole link in the box, raise the box's own
  // OnURLClick with the box as sender object, and raise the panels' URLClick with the address. The
  // query and the percent escape arrive undecoded.
  void link_click_selects_and_reports_the_link() {
    const QString text = QStringLiteral("見て https://example.com/a?b=1&c=%E3 です");
    panels_->fill_slot(0, status_of("見て https://example.com/a?b=1&c=%E3 です"), QImage());
    TRichEditURL* box = panels_->slot(0).reTXT;
    QCOMPARE(box->toPlainText(), text);
    QSignalSpy raw(box, &TRichEditURL::OnURLClick);
    QSignalSpy spy(panels_, &TweetPanels::URLClick);
    const int start = static_cast<int>(text.indexOf(QStringLiteral("https")));
    // Ten characters into the link, to show that a click in its middle still reports the address
    // from its start.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, point_of(box, start + 10));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("https://example.com/a?b=1&c=%E3"));
    QCOMPARE(raw.count(), 1);
    QCOMPARE(raw.at(0).at(0).value<QObject*>(), box);
    QCOMPARE(box->textCursor().selectedText(), QStringLiteral("https://example.com/a?b=1&c=%E3"));
    // Plain text, or another button, raises nothing.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, point_of(box, 0));
    QTest::mouseClick(box->viewport(), Qt::RightButton, {}, point_of(box, start + 10));
    QCOMPARE(spy.count(), 1);
  }

  // The scheme is matched without regard to case. A closing full stop stays outside the link, and
  // so does a bracket without a partner: of the two closing brackets in the fifth text, the first
  // belongs to x_(y and is kept. Japanese letters end an address, and a scheme without a host is
  // no address.
  void addresses_found_in_plain_text() {
    struct Case {
      QString text;
      QStringList urls;
    } cases[] = {
        {QStringLiteral("no links here"), {}},
        {QStringLiteral("http://t.co/abc"), {QStringLiteral("http://t.co/abc")}},
        {QStringLiteral("a HTTPS://X.example/p b"), {QStringLiteral("HTTPS://X.example/p")}},
        {QStringLiteral("two http://a.example/1 and https://b.example/2."),
         {QStringLiteral("http://a.example/1"), QStringLiteral("https://b.example/2")}},
        {QStringLiteral("(see http://a.example/x_(y)) end"),
         {QStringLiteral("http://a.example/x_(y)")}},
        {QStringLiteral("日本語http://a.example/p日本語"), {QStringLiteral("http://a.example/p")}},
        {QStringLiteral("ftp://a.example/ and http:// alone"), {}},
        {QStringLiteral("javascript:alert(1) http://ok.example"),
         {QStringLiteral("http://ok.example")}},
    };
    for (const auto& c : cases) {
      QStringList got;
      // find_urls returns start and length pairs, so the addresses are cut out of the original
      // text here.
      for (auto [start, length] : TRichEditURL::find_urls(c.text)) got << c.text.mid(start, length);
      QCOMPARE(got, c.urls);
    }
  }

  void wheel_moves_eight_pixels() {
    for (int n = 0; n < 10; ++n) panels_->fill_slot(n, status_of("t"), QImage());
    QScrollBar* bar = panels_->verticalScrollBar();
    wheel(panels_->viewport(), -120);
    QCOMPARE(bar->value(), 8);
    wheel(panels_->viewport(), -120);
    QCOMPARE(bar->value(), 16);
    // A text box without scroll bars hands the wheel to the panels.
    wheel(panels_->slot(1).reTXT->viewport(), -120);
    QCOMPARE(bar->value(), 24);
    // Five notches up would be 40 pixels against the 24 scrolled so far, so the value has to stop
    // at 0.
    for (int i = 0; i < 5; ++i) wheel(panels_->viewport(), 120);
    QCOMPARE(bar->value(), 0);  // a wheel-up at the top stays at 0
    bar->setValue(bar->maximum());
    wheel(panels_->viewport(), -120);
    QCOMPARE(bar->value(), bar->maximum());
  }

  void right_anchored_controls_follow_the_width() {
    // 100 pixels wider than at the start: the text box and the rule grow from 556 to 656 and the
    // time stamp's right edge moves from 565 to 665, while the picture keeps its place at the
    // left.
    panels_->resize(686, 400);
    const auto& s = panels_->slot(2);
    QCOMPARE(s.reTXT->geometry(), QRect(10, 470, 656, 80));
    QCOMPARE(s.lblTS->geometry().right(), 665);
    QCOMPARE(s.hr->width(), 656);
    QCOMPARE(s.Img->geometry(), QRect(10, 410, 48, 48));
  }

  void profile_pictures_from_their_files() {
    // The process ID keeps test runs going on at the same time out of each other's folder, which
    // matters because the pictures are deleted on loading.
    fs::path dir = fs::temp_directory_path() / ("rc_tweet_widgets_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A plain red picture, so that a real avatar can be told from the fallback by comparing the
    // images.
    QImage fallback(48, 48, QImage::Format_RGB32);
    fallback.fill(Qt::red);
    struct Case {
      const char* fixture;
      bool decodes;
    } cases[] = {
        {"avatar.jpg", true}, {"avatar.png", true}, {"avatar.gif", true}, {"broken.png", false}};
    for (const auto& c : cases) {
      fs::path file = dir / c.fixture;
      fs::copy_file(fs::path(RH_TWITTER_FIXTURES) / c.fixture, file,
                    fs::copy_options::overwrite_existing);
      QImage got = ripplecast::take_profile_picture(file, fallback);
      QVERIFY2(!got.isNull(), c.fixture);
      QCOMPARE(got.size(), QSize(48, 48));
      // Holds in both directions: a file that decodes must not give the fallback, and the broken
      // one must give exactly it.
      QCOMPARE(got == fallback, !c.decodes);
      QVERIFY2(!fs::exists(file), c.fixture);  // the file lives only until it is loaded
    }
    // No file at all differs from a file that cannot be decoded: the result is a null image, not
    // the fallback.
    QVERIFY(ripplecast::take_profile_picture(std::nullopt, fallback).isNull());
    QVERIFY(ripplecast::take_profile_picture(dir / "absent.png", fallback).isNull());
    panels_->fill_slot(0, status_of("t"), fallback);
    QVERIFY(!panels_->slot(0).Img->pixmap().isNull());
    // Filling the same slot again with a null image must remove the earlier picture, or a tweet
    // would show the avatar of the one before it.
    panels_->fill_slot(0, status_of("t"), QImage());
    QVERIFY(panels_->slot(0).Img->pixmap().isNull());
    fs::remove_all(dir);
  }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included below, after the class.
QTEST_MAIN(TweetWidgetsTest)
#include "test_tweet_widgets.moc"
