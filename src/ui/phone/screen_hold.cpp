/*
 * Applies the hold: while active and given a window, it turns on the wake lock and immersive mode
 * once, and gives both back when switched off, when the window changes, or on destruction.
 */
#include "ui/phone/screen_hold.h"

#include "phone/phone_platform.h"

void ScreenHold::setActive(bool on) {
  if (on == _active) return;
  _active = on;
  _apply();
  emit changed();
}

void ScreenHold::setWindow(QQuickWindow* window) {
  if (window == _window) return;
  // Released against the old window first, so the hold moves to the new window instead of staying
  // on the old one.
  _release();
  _window = window;
  _apply();
  emit changed();
}

void ScreenHold::_apply() {
  if (!_active) {
    _release();
    return;
  }
  // _held makes repeated applies do nothing, and nothing is held until a window exists.
  if (_held || !_window) return;
  _held = true;
  PhonePlatform::instance().setWakeLock(true);
  PhonePlatform::instance().setImmersive(_window, true);
}

void ScreenHold::_release() {
  if (!_held) return;
  _held = false;
  PhonePlatform::instance().setImmersive(_window, false);
  PhonePlatform::instance().setWakeLock(false);
}
