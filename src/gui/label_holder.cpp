/*
 * Shields a layout from a label's changing text by answering size queries from a height taken
 * once, in hold(), and a width of 0. hold_label() swaps a holder into the label's place and only
 * then hands it the label.
 */
#include "gui/label_holder.h"

#include <QLabel>
#include <QLayout>
#include <QResizeEvent>

namespace gui {

LabelHolder::LabelHolder(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

LabelHolder::LabelHolder(QLabel* label, QWidget* parent) : LabelHolder(parent) {
  hold(label);
}

void LabelHolder::hold(QLabel* label) {
  label_ = label;
  height_ = label->sizeHint().height();
  label_->setParent(this);
  label_->setGeometry(rect());
  // setParent() hides a widget, so the label has to be shown again.
  label_->show();
  setSizePolicy(QSizePolicy::Expanding, label_->sizePolicy().verticalPolicy());
  updateGeometry();
}

QSize LabelHolder::sizeHint() const {
  return {0, height_};
}

QSize LabelHolder::minimumSizeHint() const {
  return {0, height_};
}

void LabelHolder::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (label_) label_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

LabelHolder* hold_label(QLabel* label) {
  QWidget* parent = label->parentWidget();
  if (!parent || !parent->layout()) return nullptr;
  auto* holder = new LabelHolder(parent);
  // The holder takes the label's place first; a label taken out of its parent would leave the
  // layout by itself.
  QLayoutItem* old = parent->layout()->replaceWidget(label, holder);
  // The label was not found in that layout, so the unused holder goes and the label stays as it
  // was.
  if (!old) {
    delete holder;
    return nullptr;
  }
  // The caller owns the returned layout item; deleting it does not delete the label.
  delete old;
  holder->hold(label);
  return holder;
}

}  // namespace gui
