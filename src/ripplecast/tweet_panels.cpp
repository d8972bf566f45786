#include "ripplecast/tweet_panels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <system_error>

#include "gui/images.h"
#include "gui/qtext.h"

namespace ripplecast {

namespace {

const QColor kBackground(195, 218, 241);
// The widest time stamp the service sends.
constexpr char kStampSample[] = "Wed Sep 30 00:00:00 +0000 2000";

QLabel* make_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // names and dates come from the service
  label->setWordWrap(false);
  return label;
}

// The panels' scroll bar. Every filled slot lengthens the content and so changes the bar's
// range, hundreds of times a second while pictures arrive; the bar shows a new range at most
// once a display frame, which looks the same and spares a repaint per slot. Everything else
// (dragging, scrolling, hovering) repaints at once as usual.
class RangeBar : public QScrollBar {
 public:
  static constexpr int kFrameMs = 16;

  explicit RangeBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    later_.setSingleShot(true);
    QObject::connect(&later_, &QTimer::timeout, this, [this] { show_range(); });
  }

 protected:
  void sliderChange(SliderChange change) override {
    if (change != SliderRangeChange) {
      QScrollBar::sliderChange(change);
      return;
    }
    if (!shown_.isValid() || shown_.elapsed() >= kFrameMs) {
      show_range();
    } else if (!later_.isActive()) {
      later_.start(static_cast<int>(kFrameMs - shown_.elapsed()));
    }
  }

 private:
  void show_range() {
    later_.stop();
    shown_.start();
    QScrollBar::sliderChange(SliderRangeChange);
  }

  QElapsedTimer shown_;
  QTimer later_;
};

}  // namespace

TweetPanels::TweetPanels(QWidget* parent) : QScrollArea(parent) {
  setVerticalScrollBar(new RangeBar(this));
  setObjectName(QStringLiteral("sbTweet"));
  setGeometry(0, 41, kDesignWidth, kDesignHeight);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  verticalScrollBar()->setTracking(true);

  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(12);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);

  content_ = new QWidget;
  content_->setPalette(pal);
  content_->setAutoFillBackground(true);
  // The content grows at its bottom with every filled slot; without this each growth would
  // repaint the whole visible area.
  content_->setAttribute(Qt::WA_StaticContents);
  for (int n = 0; n < kSlots; ++n) build_slot(n);
  setWidget(content_);
  viewport()->installEventFilter(this);
  SBClear();
}

void TweetPanels::build_slot(int n) {
  Slot& s = slots_[static_cast<size_t>(n)];
  const QString num = QString::number(n);
  auto name = [&](QWidget* w, const char* prefix) {
    w->setObjectName(QLatin1String(prefix) + num);
    w->setProperty("tag", n);
  };

  // Hidden before its controls go in, so that making them costs no showing each.
  s.box = new QWidget(content_);
  s.box->hide();
  QWidget* box = s.box;

  s.Img = new QLabel(box);
  name(s.Img, "Img");
  s.Img->setScaledContents(true);
  s.Img->setCursor(Qt::PointingHandCursor);
  s.Img->installEventFilter(this);

  s.hr = new QFrame(box);
  name(s.hr, "hr");
  s.hr->setFrameShape(QFrame::HLine);
  s.hr->setFrameShadow(QFrame::Sunken);

  s.lblNm = make_label(box);
  name(s.lblNm, "lblNm");
  s.lblID = make_label(box);
  name(s.lblID, "lblID");
  s.lblTS = make_label(box);
  name(s.lblTS, "lblTS");

  s.reTXT = new TRichEditURL(box);
  name(s.reTXT, "reTXT");
  const Qt::ScrollBarPolicy bars = n == 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  s.reTXT->setVerticalScrollBarPolicy(bars);
  s.reTXT->setHorizontalScrollBarPolicy(bars);
  if (n > 0) s.reTXT->viewport()->installEventFilter(this);
  connect(s.reTXT, &TRichEditURL::OnURLClick, this,
          [this](QObject*, const QString& link) { Q_EMIT URLClick(link); });
  connect(s.reTXT, &TRichEditURL::OnTextClick, this, [this, n] {
    std::optional<QString>& full = unfolded_[static_cast<size_t>(n)];
    if (!full) return;
    const QString text = *full;
    full.reset();
    slots_[static_cast<size_t>(n)].reTXT->set_text(text);
  });

  s.bRT = new QPushButton(QStringLiteral("リツイート"), box);
  name(s.bRT, "bRT");
  connect(s.bRT, &QPushButton::clicked, this, [this, n] { Q_EMIT RTClick(n); });

  place_slot(n);
}

void TweetPanels::place_slot(int n) {
  const Slot& s = slots_[static_cast<size_t>(n)];
  const int top = kBand * n;
  const int dw = width() - kDesignWidth;  // right-anchored controls follow the width
  // The band and the separator line just below it.
  s.box->setGeometry(0, 0, width(), top + kBand + 2);
  s.box->setMask(QRegion(0, top, s.box->width(), kBand + 2));
  s.Img->setGeometry(10, top + 10, 48, 48);
  // The labels are 12 pixels high for a 12-pixel font whose line is that high; the fonts that
  // stand in for it have taller lines, and a box of 12 would cut off underscores and descenders.
  const QFontMetrics metrics = s.lblNm->fontMetrics();
  const int line = std::max(12, metrics.height());
  // The time stamp keeps its right edge and is wide enough for the service's format.
  const int stamp = std::max(170, metrics.horizontalAdvance(QLatin1String(kStampSample)) + 4);
  s.lblNm->setGeometry(70, top + 15, 200, line);
  s.lblID->setGeometry(70, top + 40, n == 0 ? 169 : 200, line);
  s.reTXT->setGeometry(10, top + 70, 556 + dw, 80);
  s.bRT->setGeometry(10, top + 160, 130, 25);
  s.lblTS->setGeometry(396 + dw + 170 - stamp, top + 160, stamp, line);
  s.hr->setGeometry(10, top + 200, 556 + dw, 2);
}

void TweetPanels::SBClear() {
  for (Slot& s : slots_) {
    s.box->hide();
    s.Img->clear();
    s.lblNm->clear();
    s.lblID->clear();
    s.lblTS->clear();
    s.reTXT->set_text(QString());
  }
  unfolded_.fill(std::nullopt);
  update_content();
  verticalScrollBar()->setValue(0);
}

void TweetPanels::fill_slot(int n, const Status& status, const QImage& picture) {
  if (n < 0 || n >= kSlots) return;
  Slot& s = slots_[static_cast<size_t>(n)];
  s.Img->clear();
  if (!picture.isNull()) s.Img->setPixmap(QPixmap::fromImage(picture));
  s.lblNm->setText(gui::to_q(status.name));
  s.lblID->setText(gui::to_q(status.screen_name));
  s.lblTS->setText(gui::to_q(status.created_at));
  s.reTXT->set_text(gui::to_q(status.text));
  unfolded_[static_cast<size_t>(n)].reset();
  // The controls are filled while hidden, then shown together.
  s.box->show();
  update_content();
}

void TweetPanels::set_fold(int n, const QString& full) {
  if (n < 0 || n >= kSlots) return;
  unfolded_[static_cast<size_t>(n)] = full;
}

bool TweetPanels::is_folded(int n) const {
  return n >= 0 && n < kSlots && unfolded_[static_cast<size_t>(n)].has_value();
}

QString TweetPanels::screen_name(int n) const {
  return slot(n).lblID->text();
}

QString TweetPanels::tweet_text(int n) const {
  return slot(n).reTXT->text();
}

int TweetPanels::shown_count() const {
  int count = 0;
  for (const Slot& s : slots_) count += s.bRT->isVisibleTo(content_) ? 1 : 0;
  return count;
}

void TweetPanels::update_content() {
  int bottom = 0;
  for (int n = kSlots - 1; n >= 0; --n) {
    if (slots_[static_cast<size_t>(n)].hr->isVisibleTo(content_)) {
      bottom = kBand * n + kBand + 2;  // the separator line sits just below the band
      break;
    }
  }
  content_->resize(viewport()->width(), bottom);
}

void TweetPanels::scroll_by_wheel(QWheelEvent* event) {
  int dy = event->angleDelta().y();
  if (dy == 0) dy = event->pixelDelta().y();
  if (dy == 0) {
    event->ignore();
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + (dy < 0 ? kWheelStep : -kWheelStep));  // the bar clamps
  event->accept();
}

void TweetPanels::wheelEvent(QWheelEvent* event) {
  scroll_by_wheel(event);
}

void TweetPanels::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  for (int n = 0; n < kSlots; ++n) place_slot(n);
  update_content();
}

bool TweetPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport() && event->type() == QEvent::Resize) {
    update_content();
    return false;
  }
  if (event->type() == QEvent::Wheel && watched != viewport()) {
    // Text boxes without scroll bars pass the wheel to the panels.
    scroll_by_wheel(static_cast<QWheelEvent*>(event));
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* label = qobject_cast<QLabel*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (label && mouse->button() == Qt::LeftButton &&
        label->rect().contains(mouse->position().toPoint()) &&
        label->objectName().startsWith(QLatin1String("Img"))) {
      Q_EMIT ImgClick(label->property("tag").toInt());
      return true;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

QImage take_profile_picture(const std::optional<std::filesystem::path>& file,
                            const QImage& default_picture) {
  if (!file) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return {};
  QImage image = gui::load_image_by_extension(QFile::decodeName(file->c_str()));
  std::filesystem::remove(*file, ec);
  return image.isNull() ? default_picture : image;
}

}  // namespace ripplecast
