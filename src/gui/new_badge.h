#pragma once
// The "NEW" badge of an entry that was not in its list before the last run. The badge is
// drawn by a delegate and is never part of the entry's text, so copy, search and the list
// files see the entry as it is; screen readers get "NEW" as the entry's accessible
// description, which is also what the delegate reads.
#include <QStyledItemDelegate>

class QListWidgetItem;
class QTreeWidgetItem;

namespace gui {

inline constexpr char kNewBadge[] = "NEW";

void set_new_entry(QListWidgetItem* item, bool is_new);
// The badge sits in column 0 of a row.
void set_new_entry(QTreeWidgetItem* item, bool is_new);
bool is_new_entry(const QModelIndex& index);

class NewBadgeDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The badge's colour (tests look for it).
QColor new_badge_colour();

}  // namespace gui
