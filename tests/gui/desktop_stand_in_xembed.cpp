/*
 * Acts as a small X11 tray on an Xlib connection of its own, driven by the Qt event loop.
 * start_xembed_tray creates the host window, takes the tray selection and only then tells clients
 * about it. After that a socket notifier calls Tray::pump, which embeds the windows that ask to
 * dock. One heap-held Tray carries the connection, host window and atoms from the setup to these
 * later calls.
 */
#include "desktop_stand_in_xembed.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <QSocketNotifier>

namespace {

constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

struct Tray {
  Display* display = nullptr;
  Window host = 0;
  Atom opcode = 0;
  Atom xembed = 0;
  std::function<void(const QString&)> docked;

  void pump() {
    // One activation can stand for several events, and events Xlib has already queued no longer
    // make the socket readable, so the loop runs until nothing is pending.
    while (XPending(display)) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (ev.type != ClientMessage || ev.xclient.message_type != opcode) continue;
      if (ev.xclient.data.l[1] != kRequestDock) continue;
      const Window icon = static_cast<Window>(ev.xclient.data.l[2]);
      XReparentWindow(display, icon, host, 0, 0);
      XResizeWindow(display, icon, 24, 24);
      XMapWindow(display, icon);
      XEvent notify{};
      notify.xclient.type = ClientMessage;
      notify.xclient.window = icon;
      notify.xclient.message_type = xembed;
      notify.xclient.format = 32;
      notify.xclient.data.l[0] = CurrentTime;
      notify.xclient.data.l[1] = kEmbeddedNotify;
      notify.xclient.data.l[3] = static_cast<long>(host);
      XSendEvent(display, icon, False, NoEventMask, &notify);
      // Sends the buffered requests out before the callback runs.
      XFlush(display);
      docked(QString::number(icon));
    }
  }
};

}  // namespace

bool start_xembed_tray(QObject* owner, std::function<void(const QString&)> docked) {
  // Lives as long as the program.
  auto* tray = new Tray;
  tray->docked = std::move(docked);
  tray->display = XOpenDisplay(nullptr);
  if (!tray->display) return false;
  Display* d = tray->display;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  tray->host = XCreateSimpleWindow(d, root, 0, 0, 200, 32, 0, 0, 0);
  XMapWindow(d, tray->host);
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
  const Atom selection = XInternAtom(d, name.constData(), False);
  tray->opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  tray->xembed = XInternAtom(d, "_XEMBED", False);
  const Atom visual = XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False);
  // Xlib reads format 32 data as an array of longs, the width of VisualID, so the address of id
  // can be passed as it is.
  VisualID id = XVisualIDFromVisual(DefaultVisual(d, screen));
  XChangeProperty(d, tray->host, visual, XA_VISUALID, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  XSetSelectionOwner(d, selection, tray->host, CurrentTime);
  // XSetSelectionOwner does not report whether it won, so the owner is asked back.
  if (XGetSelectionOwner(d, selection) != tray->host) return false;
  // Sent only once ownership is confirmed, so a client that reacts by looking up the owner finds
  // the host.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(tray->host);
  XSendEvent(d, root, False, StructureNotifyMask, &manager);
  XFlush(d);
  auto* notifier = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [tray] { tray->pump(); });
  // Events read during the round trips above wait in Xlib's queue already.
  tray->pump();
  return true;
}
