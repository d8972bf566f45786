#pragma once
// The hot-trends table: a report-style list whose rows are selected whole, several at a time.
// As in the list views users know, a click on one row of a multi-row selection narrows the
// selection only once the double-click time has passed, so a double-click acts on all of them.
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>

namespace heatlist {

class HotTrendsView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit HotTrendsView(QWidget* parent = nullptr);

 Q_SIGNALS:
  // A double-click anywhere in the list.
  void double_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void narrow_selection();

  QPersistentModelIndex pending_;  // row a plain click landed on inside a multi-row selection
  bool pressed_pending_ = false;
  QTimer narrow_timer_;
};

}  // namespace heatlist
