#pragma once

#include <QString>
#include <QStringList>
#include <QList>
#include <QPoint>
#include <functional>

struct _XDisplay;

// An X client that watches what reaches the desktop: a focused full-screen window that
// turns its key presses into text (Xutf8LookupString) and records its button events, plus
// queries of the pointer position, the button mask and the keyboard's pressed keys.
class XObserver {
 public:
  XObserver();
  ~XObserver();
  bool ok() const { return _display != nullptr; }

  void warpPointer(int x, int y);
  QPoint pointer() const;
  unsigned buttonMask() const;   // Button1Mask.. Button5Mask bits of the pointer state
  int pressedKeyCount() const;   // keys down according to XQueryKeymap
  void focus();

  // Reads every queued event: typed text is appended, button events are recorded as
  // "press N" / "release N".
  void pump();
  // Pumps events until `done` holds or `timeoutMs` passes (the Qt event loop keeps running).
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000);
  QString text() const { return _text; }
  QStringList buttons() const { return _buttons; }
  // Names of the pressed keys' unshifted keysyms, in order ("h", "Shift_L", "XF86AudioPlay").
  QStringList keys() const { return _keys; }
  void clear() {
    _text.clear();
    _keys.clear();
    _buttons.clear();
  }

 private:
  _XDisplay* _display = nullptr;
  unsigned long _window = 0;
  void* _im = nullptr;
  void* _ic = nullptr;
  QString _text;
  QStringList _buttons;
  QStringList _keys;
};
