/*
 * Drives a line edit that hands the focus to its sibling controls from the keyboard. Each key
 * press passes through keyPressEvent, which first deals with Enter, Down and Up through
 * relay_focus, then applies the digit filter, and leaves the rest to QLineEdit. The event override
 * runs earlier, claiming the relay keys before a window shortcut can take them. Masked fields
 * share one application-wide style that supplies the asterisk.
 */
#include "ripplecast/tcb_edit_ex.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <vector>

namespace ripplecast {

namespace {

class StarMaskStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    // Zero delay masks a character at once, so the last one typed is never briefly readable.
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

bool is_enter(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A typed character NumOnly lets through: digits; Backspace, Enter and editing keys that type
// nothing stay usable.
bool num_only_allows(const QKeyEvent* e) {
  if (e->key() == Qt::Key_Backspace || is_enter(e->key()) || e->key() == Qt::Key_Delete)
    return true;
  const QString text = e->text();
  if (text.isEmpty()) return true;
  // The range is ASCII only: "7" passes, while a full-width "７" is refused, which QChar::isDigit
  // would accept.
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool can_take_focus(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
}

// One style for every masked field, owned by the application.
QProxyStyle* star_mask_style() {
  static QPointer<QProxyStyle> shared;
  if (!shared) {
    // A fresh base is created because QProxyStyle takes ownership of the style it wraps; passing
    // the application's own would take it over.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    shared = base ? new StarMaskStyle(base) : new StarMaskStyle();
    // QWidget::setStyle takes no ownership, so the application object does; the QPointer turns
    // null once that deletes the style.
    shared->setParent(QCoreApplication::instance());
  }
  return shared;
}

}  // namespace

TCBEditEx::TCBEditEx(QWidget* parent) : QLineEdit(parent) {}

void TCBEditEx::set_star_mask() {
  setStyle(star_mask_style());
  setEchoMode(QLineEdit::Password);
}

void TCBEditEx::set_input_method(bool on) {
  setAttribute(Qt::WA_InputMethodEnabled, on);
  setInputMethodHints(on ? Qt::ImhNone
                         : Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

QWidget* TCBEditEx::relay_focus(bool forward) {
  QWidget* owner = parentWidget();
  if (!owner) return nullptr;
  // The parent's controls in tab order: the window's focus chain restricted to them.
  std::vector<QWidget*> order;
  QWidget* start = window();
  QWidget* w = start;
  do {
    w = w->nextInFocusChain();
    if (w != owner && owner->isAncestorOf(w)) order.push_back(w);
  } while (w && w != start && order.size() < 100000);
  if (order.empty()) return nullptr;
  const long n = static_cast<long>(order.size());
  long pos = -1;
  for (long i = 0; i < n; ++i)
    if (order[i] == this) pos = i;
  if (pos < 0) pos = forward ? -1 : 0;  // not listed: just before / at the first control
  // Counting up to n brings the search back to this control last, so it keeps the focus when no
  // sibling qualifies.
  for (long step = 1; step <= n; ++step) {
    // Adding n keeps the index non-negative: with n = 4 and pos = 0, one step back gives -1 + 4 =
    // 3, the last control.
    long i = forward ? (pos + step) % n : ((pos - step) % n + n) % n;
    QWidget* candidate = order[i];
    if (candidate == this || can_take_focus(candidate)) {
      if (candidate->isVisible())
        candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return candidate;
    }
  }
  return nullptr;
}

bool TCBEditEx::event(QEvent* e) {
  // Keep the relay keys from being taken as shortcuts of the window.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter on the numeric keypad carries KeypadModifier, so it must count as unmodified.
    if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
      if ((k->key() == Qt::Key_Up && use_up_) || (k->key() == Qt::Key_Down && use_down_) ||
          is_enter(k->key())) {
        e->accept();
        return true;
      }
    }
  }
  return QLineEdit::event(e);
}

void TCBEditEx::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (is_enter(key)) {
    if (use_enter_) relay_focus(true);
    // Swallowed: never reaches the window (no default button, no beep).
    e->accept();
    return;
  }
  if (key == Qt::Key_Down && use_down_) {
    relay_focus(true);
    e->accept();
    return;
  }
  if (key == Qt::Key_Up && use_up_) {
    relay_focus(false);
    e->accept();
    return;
  }
  // Tested after the relay keys, so the filter cannot block focus moves.
  if (num_only_ && !num_only_allows(e)) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace ripplecast
