#pragma once
// Small helpers of the window code.
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

namespace gui {

// UI literals are UTF-8 in the source.
inline QString u8(const char* s) {
  return QString::fromUtf8(s);
}

// The paint `w`'s window has asked for, now rather than at the next pass of the event loop:
// before work that holds the loop up, what changed is on screen, and what did not change is not
// painted again.
inline void paint_changes_now(QWidget* w) {
  QCoreApplication::sendPostedEvents(w->window(), QEvent::UpdateRequest);
}

}  // namespace gui
