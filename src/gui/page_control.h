#pragma once
// The page control of both main windows: a tab widget whose tabs all have one fixed width (and,
// when given, height); with tight captions a tab leaves little room beside its caption and
// never shortens it.
#include <QTabWidget>

namespace gui {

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
