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
  explicit LabelHolder(QWidget* parent);
  // Takes `label` as its child.
  LabelHolder(QLabel* label, QWidget* parent);
  // Takes `label` as its child; as high as the label with its text at this time.
  void hold(QLabel* label);
  // As wide as the layout gives.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_ = nullptr;
  int height_ = 0;
};

// Puts `label` into a holder in its place in the layout of its parent (at any depth), keeping
// that place's stretch. The holder, or null when the label is in no layout.
LabelHolder* hold_label(QLabel* label);

}  // namespace gui
