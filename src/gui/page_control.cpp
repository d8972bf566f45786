#include "gui/page_control.h"

#include <QProxyStyle>
#include <QTabBar>

namespace gui {

namespace {

// Captions as long as eight full-width characters fill a tab: little padding beside them.
class TightTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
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
