"""The top-level windows of an X display, through libX11 (ctypes): their titles and owners, and
a polite close (WM_DELETE_WINDOW), as a window manager would send it."""
import ctypes
import ctypes.util
import os
import time

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = Window
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = Atom
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                          ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]

# Other tests' windows come and go on the same display: a window gone between listing and
# asking about it must not end this process (Xlib's default handler exits on BadWindow).
_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ErrorHandler(lambda display, event: 0)
_x.XSetErrorHandler.restype = ctypes.c_void_p
_x.XSetErrorHandler.argtypes = [_ErrorHandler]
_x.XSetErrorHandler(_ignore_errors)


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(_Attributes)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2


class Display:
    def __init__(self, name=None):
        self.d = _x.XOpenDisplay(name.encode() if name else None)
        if not self.d:
            raise RuntimeError("cannot open the X display %r" % (name or os.environ.get("DISPLAY")))

    def close(self):
        if self.d:
            _x.XCloseDisplay(self.d)
            self.d = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _atom(self, name):
        return _x.XInternAtom(self.d, name.encode(), 0)

    def _property(self, w, name, kind):
        actual, fmt = Atom(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if _x.XGetWindowProperty(self.d, w, self._atom(name), 0, 1 << 16, 0, self._atom(kind),
                                 ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                 ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return None
        try:
            if fmt.value == 8:
                return ctypes.string_at(data, count.value)
            if fmt.value == 32:
                return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[:count.value])
            return None
        finally:
            _x.XFree(data)

    def windows(self):
        """(window, title, pid) of every shown top-level window."""
        root, parent = Window(), Window()
        children, n = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not _x.XQueryTree(self.d, _x.XDefaultRootWindow(self.d), ctypes.byref(root),
                             ctypes.byref(parent), ctypes.byref(children), ctypes.byref(n)):
            return []
        ids = [children[i] for i in range(n.value)]
        if children:
            _x.XFree(children)
        out = []
        for w in ids:
            attrs = _Attributes()
            if not _x.XGetWindowAttributes(self.d, w, ctypes.byref(attrs)):
                continue
            if attrs.map_state != _IS_VIEWABLE:
                continue
            title = self._property(w, "_NET_WM_NAME", "UTF8_STRING")
            pid = self._property(w, "_NET_WM_PID", "CARDINAL")
            out.append((w, title.decode("utf-8", "replace") if title else "",
                        pid[0] if pid else None))
        return out

    def wait_window(self, title, pid=None, seconds=60, alive=lambda: True):
        """The shown window of that title (and owner); None when none came or alive() failed."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and alive():
            for w, t, p in self.windows():
                if t == title and (pid is None or p == pid):
                    return w
            time.sleep(0.1)
        return None

    def request_close(self, w):
        """Sends WM_DELETE_WINDOW: the program closes the window as if its close box was used."""
        ev = _Event()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = w
        ev.xclient.message_type = self._atom("WM_PROTOCOLS")
        ev.xclient.format = 32
        ev.xclient.data[0] = self._atom("WM_DELETE_WINDOW")
        ev.xclient.data[1] = 0  # CurrentTime
        _x.XSendEvent(self.d, w, 0, 0, ctypes.byref(ev))
        _x.XFlush(self.d)
