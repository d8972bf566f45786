#include "gui/page_control.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTab>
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
      // setStyle takes no ownership, so the bar becomes the parent and frees the style.
      style->setParent(this);
      setStyle(style);
      setElideMode(Qt::ElideNone);
    }
    // refresh sets the elide mode to its present value, because that makes QTabBar lay out its
    // tabs again.
    refresh();
  }
  // The tabs are laid out anew with the sizes of the moment.
  void refresh() { setElideMode(elideMode()); }

 protected:
  QSize tabSizeHint(int index) const override {
    const QSize natural = QTabBar::tabSizeHint(index);
    // Each direction falls back by itself: width 90 with height 0 gives 90 by the natural height.
    return {width > 0 ? width : natural.width(), height > 0 ? height : natural.height()};
  }
};

// The cast holds because the constructor installs a FixedTabBar; another bar put in its place
// would break it.
FixedTabBar* bar_of(const QTabWidget* w) {
  return static_cast<FixedTabBar*>(w->tabBar());
}

}  // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new FixedTabBar(this));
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
