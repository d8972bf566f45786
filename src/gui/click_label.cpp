/*
 * Turns mouse, keyboard and pointer events of a label into signals, running the base handler first
 * for the mouse and pointer ones. A separate helper adjusts the palette of a list.
 */
#include "gui/click_label.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace gui {

ClickLabel::ClickLabel(QWidget* parent) : ClickLabel(QString(), parent) {}

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press dragged off the label and released outside does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Accepted so that the key does not also reach the parent widget.
      event->accept();
      Q_EMIT clicked();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void ClickLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  Q_EMIT entered();
}

void ClickLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  Q_EMIT left();
}

void keep_selection_visible(QWidget* list) {
  QPalette pal = list->palette();
  // Copies the focused colours over the unfocused ones.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
  list->setPalette(pal);
}

}  // namespace gui
