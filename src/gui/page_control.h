#pragma once
// The page control of both main windows: a tab widget whose tabs all have one fixed width (and,
// when given, height); with tight captions a tab leaves little room beside its caption and
// never shortens it.
#include <QTabWidget>

class QPainter;
class QStyleOptionTabWidgetFrame;

namespace gui {

// The frame of the pages exactly as the Fusion style draws it, pixel for pixel, but with fills
// where Fusion uses semi-transparent pens: the raster engine draws those a pixel at a time,
// some 3 ms for a frame of the windows' size at every paint of it.
void draw_fusion_page_frame(const QStyleOptionTabWidgetFrame& frame, QPainter* painter);

class PageControl : public QTabWidget {
  Q_OBJECT
  Q_PROPERTY(int tabWidth READ tabWidth WRITE setTabWidth)
  Q_PROPERTY(int tabHeight READ tabHeight WRITE setTabHeight)
  Q_PROPERTY(bool tightCaptions READ tightCaptions WRITE setTightCaptions)

 public:
  explicit PageControl(QWidget* parent = nullptr);

  int tabWidth() const;
  int tabHeight() const;  // 0: the style's height
  bool tightCaptions() const;
  void setTabWidth(int width);
  void setTabHeight(int height);
  void setTightCaptions(bool tight);
};

}  // namespace gui
