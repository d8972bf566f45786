#pragma once
// Small builders both main windows use for their controls: component names, accessible names,
// coloured panels and plain push buttons.
#include <QColor>
#include <QFrame>
#include <QPalette>
#include <QPushButton>
#include <QString>

namespace gui {

// UI literals are UTF-8 in the source.
inline QString u8(const char* s) {
  return QString::fromUtf8(s);
}

// Gives a control its component name and, when given, the name a screen reader reads.
template <typename W>
W* named(W* w, const char* name, const QString& accessible = {}) {
  w->setObjectName(QString::fromLatin1(name));
  if (!accessible.isEmpty()) w->setAccessibleName(accessible);
  return w;
}

// A panel; with a valid colour it paints that background.
inline QFrame* coloured_panel(QWidget* parent, const char* name, const QColor& colour) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  if (colour.isValid()) {
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, colour);
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
  }
  return panel;
}

// A push button named after its component, read out by its caption, never a default button.
inline QPushButton* push_button(QWidget* parent, const char* name, const char* caption) {
  auto* b = named(new QPushButton(u8(caption), parent), name, u8(caption));
  b->setAutoDefault(false);
  return b;
}

}  // namespace gui
