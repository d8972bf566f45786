#include "gui/page_control.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <algorithm>

namespace gui {

namespace {

// Room kept between a tight caption and each edge of its tab.
constexpr int kCaptionMargin = 5;

// Captions as long as eight full-width characters fill a tab: little padding beside them, and a
// caption that would still come closer to the tab's edges than kCaptionMargin is drawn with its
// characters a pixel or two closer together (the Japanese fallback font is wider than the
// proportional one the forms name), never shortened.
class TightTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (element != CE_TabBarTabLabel || !tab || tab->text.size() < 2) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const int over = QFontMetrics(painter->font()).horizontalAdvance(tab->text) -
                     (tab->rect.width() - 2 * kCaptionMargin);
    if (over <= 0) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const auto characters = static_cast<int>(tab->text.size());
    QFont font = painter->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing,
                          -std::min(2, (over + characters - 1) / characters));
    painter->save();
    painter->setFont(font);
    QProxyStyle::drawControl(element, option, painter, widget);
    painter->restore();
  }
};

class FixedTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

  int width = 0;  // 0: the style's
  int height = 0;
  bool tight = false;

  void set_tight(bool on) {
    tight = on;
    if (on) {
      auto* style = new TightTabStyle;
      style->setParent(this);
      setStyle(style);
      setElideMode(Qt::ElideNone);
    }
    refresh();
  }
  // The tabs are laid out anew with the sizes of the moment.
  void refresh() { setElideMode(elideMode()); }

 protected:
  QSize tabSizeHint(int index) const override {
    const QSize natural = QTabBar::tabSizeHint(index);
    return {width > 0 ? width : natural.width(), height > 0 ? height : natural.height()};
  }
};

// Fusion's colours for the frame, by its own rules.
QColor fusion_outline(const QPalette& palette) {
  if (palette.window().style() == Qt::TexturePattern) return QColor(0, 0, 0, 160);
  return palette.window().color().darker(140);
}

QColor fusion_tab_frame(const QPalette& palette) {
  QColor c = palette.button().color();
  const int grey = qGray(c.rgb());
  c = c.lighter(100 + qMax(1, (180 - grey) / 6));
  c.setHsv(c.hue(), static_cast<int>(c.saturation() * 0.75), c.value());
  return c.lighter(104);
}

// The pages' frame drawn by draw_fusion_page_frame where the style is Fusion.
class PageFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    if (element == PE_FrameTabWidget && frame && baseStyle()->name() == QLatin1String("fusion"))
      draw_fusion_page_frame(*frame, painter);
    else
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

FixedTabBar* bar_of(const QTabWidget* w) {
  return static_cast<FixedTabBar*>(w->tabBar());
}

}  // namespace

void draw_fusion_page_frame(const QStyleOptionTabWidgetFrame& frame, QPainter* painter) {
  const QRect all = frame.rect;
  painter->save();
  painter->fillRect(all.adjusted(0, 0, -1, -1), fusion_tab_frame(frame.palette));
  QRect outline = all.adjusted(0, 0, -1, -1);
  if (frame.shape != QTabBar::RoundedSouth) {
    outline.adjust(0, 0, 0, -1);
    QColor shadow(Qt::black);
    shadow.setAlpha(15);
    painter->fillRect(QRect(all.left(), all.bottom(), all.width(), 1), shadow);
  }
  painter->setPen(fusion_outline(frame.palette));
  painter->drawRect(outline);
  // The inner highlight: one pixel inside the outline, on all four sides.
  const QRect in = outline.adjusted(1, 1, -1, -1);
  const QRect edge(in.left(), in.top(), in.width() + 1, in.height() + 1);
  const QColor highlight(255, 255, 255, 30);
  painter->fillRect(QRect(edge.left(), edge.top(), edge.width(), 1), highlight);
  painter->fillRect(QRect(edge.left(), edge.bottom(), edge.width(), 1), highlight);
  painter->fillRect(QRect(edge.left(), edge.top() + 1, 1, edge.height() - 2), highlight);
  painter->fillRect(QRect(edge.right(), edge.top() + 1, 1, edge.height() - 2), highlight);
  painter->restore();
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new FixedTabBar(this));
  auto* style = new PageFrameStyle;
  style->setParent(this);
  setStyle(style);
}

int PageControl::tabWidth() const {
  return bar_of(this)->width;
}
int PageControl::tabHeight() const {
  return bar_of(this)->height;
}
bool PageControl::tightCaptions() const {
  return bar_of(this)->tight;
}

void PageControl::setTabWidth(int width) {
  bar_of(this)->width = width;
  bar_of(this)->refresh();
}

void PageControl::setTabHeight(int height) {
  bar_of(this)->height = height;
  bar_of(this)->refresh();
}

void PageControl::setTightCaptions(bool tight) {
  bar_of(this)->set_tight(tight);
}

}  // namespace gui
