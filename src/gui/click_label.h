#pragma once
// A label that acts on a click and, for keyboard users, on Enter or Space while focused; it
// also reports the pointer entering and leaving (banners change the cursor then).
#include <QLabel>

class QEnterEvent;

namespace gui {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickLabel(QWidget* parent = nullptr);
  explicit ClickLabel(const QString& text, QWidget* parent = nullptr);
 Q_SIGNALS:
  void clicked();
  void entered();
  void left();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The selection stays plainly visible while a list does not have the focus.
void keep_selection_visible(QWidget* list);

}  // namespace gui
