#pragma once
// The XEmbed system tray of the desktop stand-in (kept apart: the X11 headers' macros trip moc).
#include <QObject>
#include <QString>
#include <functional>

// Owns _NET_SYSTEM_TRAY_S<screen> of $DISPLAY, announces it, and reparents every icon window
// that asks to dock, reporting its id. False when the selection cannot be had.
bool start_xembed_tray(QObject* owner, std::function<void(const QString&)> docked);
