/*
 * Delays the narrowing of a multi-row selection so that a double-click can act on all of it. A
 * plain press on a selected row only remembers the row, the release starts a single-shot timer,
 * and its time-out narrows the selection unless a second click comes first.
 */
#include "heatlist/hot_trends_view.h"

#include <QApplication>
#include <QMouseEvent>

namespace heatlist {

namespace {

bool plain_left(const QMouseEvent* event) {
  return event->button() == Qt::LeftButton &&
         !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

}  // namespace

HotTrendsView::HotTrendsView(QWidget* parent) : QTreeWidget(parent) {
  narrow_timer_.setSingleShot(true);
  connect(&narrow_timer_, &QTimer::timeout, this, &HotTrendsView::narrow_selection);
}

void HotTrendsView::mousePressEvent(QMouseEvent* event) {
  // A new press drops a narrowing still waiting, so it cannot overwrite the selection this press
  // makes.
  narrow_timer_.stop();
  const QModelIndex index = indexAt(event->position().toPoint());
  if (plain_left(event) && index.isValid() && selectionModel()->isRowSelected(index.row()) &&
      selectionModel()->selectedRows().size() > 1) {
    // Decided at release time: a narrowing click or the first half of a double-click.
    pending_ = index;
    pressed_pending_ = true;
    // Moves the current row for the keyboard while all selected rows stay selected.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    event->accept();
    return;
  }
  pending_ = QPersistentModelIndex();
  pressed_pending_ = false;
  QTreeWidget::mousePressEvent(event);
}

void HotTrendsView::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_pending_) {
    pressed_pending_ = false;
    narrow_timer_.start(QApplication::doubleClickInterval());
    event->accept();
    return;
  }
  QTreeWidget::mouseReleaseEvent(event);
}

void HotTrendsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (narrow_timer_.isActive() || pressed_pending_) {
    // The second click of a double-click: the selection stays as it was.
    narrow_timer_.stop();
    // With the flag cleared, the release that ends the double-click goes to the base class and
    // starts no timer.
    pending_ = QPersistentModelIndex();
    pressed_pending_ = false;
    event->accept();
  } else {
    QTreeWidget::mouseDoubleClickEvent(event);
  }
  if (event->button() == Qt::LeftButton) Q_EMIT double_clicked();
}

void HotTrendsView::narrow_selection() {
  // The persistent index turns invalid when its row is removed, for example by clearing the table
  // while the timer runs.
  if (!pending_.isValid()) return;
  selectionModel()->setCurrentIndex(
      pending_, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  pending_ = QPersistentModelIndex();
}

}  // namespace heatlist
