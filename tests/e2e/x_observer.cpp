/*
 * Opens its own X connection and maps a full-screen window that takes input focus and selects key,
 * button and structure events, so it can read back what the server under test injected. pump
 * drains the event queue into three lists: typed text, keysym names and button events. waitFor
 * repeats pump, with short Qt event-loop turns between rounds, until a predicate holds. Pointer
 * position, button mask and pressed keys are asked of the server directly and need no events.
 * Methods other than ok and the destructor use the display without checking it, so callers check
 * ok() first.
 */
#include "x_observer.h"

#include <QElapsedTimer>
#include <QTest>

#include <clocale>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

XObserver::XObserver() {
  // The C.UTF-8 locale and the "@im=none" modifier make XOpenIM use the built-in input method, so
  // Xutf8LookupString returns UTF-8 without any external input-method process.
  std::setlocale(LC_ALL, "C.UTF-8");
  XSetLocaleModifiers("@im=none");
  _display = XOpenDisplay(nullptr);
  if (!_display) return;
  const int screen = DefaultScreen(_display);
  XSetWindowAttributes attrs = {};
  // override_redirect keeps a window manager from placing or decorating the window; covering the
  // whole screen means button events anywhere on screen land on it.
  attrs.override_redirect = True;
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  _window = XCreateWindow(_display, RootWindow(_display, screen), 0, 0, DisplayWidth(_display, screen),
                          DisplayHeight(_display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attrs);
  XMapRaised(_display, _window);
  XSync(_display, False);
  XIM im = XOpenIM(_display, nullptr, nullptr, nullptr);
  if (im) {
    _im = im;
    // If no input method opens, _ic stays null and pump falls back to XLookupString.
    _ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, _window,
                    XNFocusWindow, _window, nullptr);
  }
  focus();
}

XObserver::~XObserver() {
  if (!_display) return;
  if (_ic) XDestroyIC(static_cast<XIC>(_ic));
  if (_im) XCloseIM(static_cast<XIM>(_im));
  XDestroyWindow(_display, _window);
  XCloseDisplay(_display);
}

void XObserver::focus() {
  XSetInputFocus(_display, _window, RevertToParent, CurrentTime);
  XSync(_display, False);
}

void XObserver::warpPointer(int x, int y) {
  XWarpPointer(_display, None, RootWindow(_display, DefaultScreen(_display)), 0, 0, 0, 0, x, y);
  XSync(_display, False);
}

QPoint XObserver::pointer() const {
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(_display, RootWindow(_display, DefaultScreen(_display)), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

unsigned XObserver::buttonMask() const {
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(_display, RootWindow(_display, DefaultScreen(_display)), &root, &child, &rx, &ry, &wx, &wy, &mask);
  // Drops the modifier bits of the state and keeps only buttons 1 to 5, so held Shift or Ctrl does
  // not count.
  return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

int XObserver::pressedKeyCount() const {
  char keys[32] = {};
  // The keymap is 32 bytes holding one bit per keycode, 256 keycodes in all; popcount adds up the
  // set bits.
  XQueryKeymap(_display, keys);
  int n = 0;
  for (const char byte : keys) n += __builtin_popcount(static_cast<unsigned char>(byte));
  return n;
}

void XObserver::pump() {
  // XSync first so events caused by earlier requests are already in the queue when XPending is
  // checked.
  XSync(_display, False);
  while (XPending(_display)) {
    XEvent ev;
    XNextEvent(_display, &ev);
    switch (ev.type) {
      case MappingNotify:
        // Reloads the keycode table after the desktop remaps keys, so the lookups below use the
        // current mapping.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case KeyPress: {
        char buf[64] = {};
        KeySym sym = 0;
        int n = 0;
        if (_ic) {
          Status status = 0;
          n = Xutf8LookupString(static_cast<XIC>(_ic), &ev.xkey, buf, sizeof buf - 1, &sym, &status);
        } else {
          n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
        }
        if (n > 0) _text += QString::fromUtf8(buf, n);
        // Index 0 is the unshifted keysym, so a shifted "I" is recorded as "i".
        if (const char* name = XKeysymToString(XLookupKeysym(&ev.xkey, 0))) _keys << QString::fromLatin1(name);
        break;
      }
      case ButtonPress:
        _buttons << QStringLiteral("press %1").arg(ev.xbutton.button);
        break;
      case ButtonRelease:
        _buttons << QStringLiteral("release %1").arg(ev.xbutton.button);
        break;
      default:
        break;
    }
  }
}

bool XObserver::waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    pump();
    if (done()) return true;
    QTest::qWait(10);
  }
  // One last pump after the timeout, so an event that arrives at the very end still counts.
  pump();
  return done();
}
