/*
 * Marks list and tree entries as new through a data role and paints the mark as a small rounded
 * badge after the entry's text. set_new_entry writes the role, is_new_entry reads it back through
 * the model index, and the delegate's paint and sizeHint ask it before they depart from the stock
 * behaviour. Both take their measures from badge_size and kGap, so the room asked for is the room
 * painted.
 */
#include "gui/new_badge.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QPainter>
#include <QTreeWidgetItem>
#include <algorithm>

namespace gui {

namespace {

constexpr int kGap = 6;          // between the text and the badge
constexpr int kPadding = 4;      // inside the badge, left and right
constexpr int kBadgePixels = 9;  // the badge's letters

QFont badge_font(const QFont& base) {
  QFont f = base;
  f.setPixelSize(kBadgePixels);
  f.setBold(true);
  return f;
}

QSize badge_size(const QFont& base) {
  const QFontMetrics fm(badge_font(base));
  return {fm.horizontalAdvance(QString::fromLatin1(kNewBadge)) + 2 * kPadding, fm.height() + 2};
}

// An invalid QVariant takes the mark off: the role then reads as an empty string, which
// is_new_entry does not match.
QVariant marker(bool is_new) {
  return is_new ? QVariant(QString::fromLatin1(kNewBadge)) : QVariant();
}

}  // namespace

QColor new_badge_colour() {
  return {0xE0, 0x40, 0x20};
}

void set_new_entry(QListWidgetItem* item, bool is_new) {
  item->setData(Qt::AccessibleDescriptionRole, marker(is_new));
}

void set_new_entry(QTreeWidgetItem* item, bool is_new) {
  item->setData(0, Qt::AccessibleDescriptionRole, marker(is_new));
}

bool is_new_entry(const QModelIndex& index) {
  return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String(kNewBadge);
}

void NewBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (!is_new_entry(index)) return QStyledItemDelegate::paint(painter, option, index);
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  const QSize badge = badge_size(opt.font);
  // The text gives way to the badge when both do not fit.
  const int room = std::max(0, text_rect.width() - badge.width() - kGap);
  // With a text rectangle of 100 and a badge of 28, room is 66: longer text is cut to 66 and the
  // badge starts at 72.
  opt.text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, room);
  // Drawn through the style, since the base class's paint would call initStyleOption again and
  // bring back the full text.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  // Elided text can still measure wider than room, for instance when room is 0.
  const int text_width = std::min(opt.fontMetrics.horizontalAdvance(opt.text), room);
  const int x = text_rect.left() + text_width + (opt.text.isEmpty() ? 0 : kGap);
  const QRect box(x, text_rect.center().y() - badge.height() / 2 + 1, badge.width(),
                  badge.height());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(new_badge_colour());
  painter->drawRoundedRect(box, 3, 3);
  painter->setPen(Qt::white);
  painter->setFont(badge_font(opt.font));
  painter->drawText(box, Qt::AlignCenter, QString::fromLatin1(kNewBadge));
  painter->restore();
}

QSize NewBadgeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (is_new_entry(index)) {
    const QSize badge = badge_size(option.font);
    size.rwidth() += badge.width() + kGap;
    // The height grows only when the badge is taller than the row.
    size.setHeight(std::max(size.height(), badge.height()));
  }
  return size;
}

}  // namespace gui
