#include "gui/label_holder.h"

#include <QLabel>
#include <QResizeEvent>

namespace gui {

LabelHolder::LabelHolder(QLabel* label, QWidget* parent)
    : QWidget(parent), label_(label), height_(label->sizeHint().height()) {
  label_->setParent(this);
  label_->setGeometry(rect());
  setSizePolicy(QSizePolicy::Expanding, label_->sizePolicy().verticalPolicy());
}

QSize LabelHolder::sizeHint() const {
  return {0, height_};
}

QSize LabelHolder::minimumSizeHint() const {
  return {0, height_};
}

void LabelHolder::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  label_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

}  // namespace gui
