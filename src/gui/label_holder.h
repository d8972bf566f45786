#pragma once
// A place in a layout for a label whose text changes often. Setting a label's text makes every
// layout from it up to the window lay out again, and a tab page repaints all of itself when it
// does; a progress label set for every keyword would repaint the page each time. Held here, the
// label fills the holder, the layout places the holder, and a new text repaints the label only.
#include <QWidget>

class QLabel;

namespace gui {

class LabelHolder : public QWidget {
 public:
  // Takes `label` as its child.
  LabelHolder(QLabel* label, QWidget* parent);
  // As high as the label with its text at the time it was held; as wide as the layout gives.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_;
  int height_;
};

}  // namespace gui
