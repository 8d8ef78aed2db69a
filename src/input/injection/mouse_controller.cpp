#include "input/injection/mouse_controller.h"

#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/log.h"
#include "input/injection/backend_factory.h"
#include "input/injection/key_table.h"

using namespace pd::input;

namespace {

constexpr double kMomentumDecay = 0.93;
constexpr double kMomentumStop = 0.3;
constexpr double kZoomMinimum = 0.1;

int truncateToInt(double v) {
  // Huge or non-finite accumulations are clamped before the conversion (which would
  // otherwise be undefined); the wheel clamps them to one notch anyway.
  if (!(std::abs(v) < 2147483647.0)) return v > 0 ? 2147483647 : (v < 0 ? -2147483647 : 0);
  return static_cast<int>(std::trunc(v));
}

// The button's press and release flags, or {0, 0} for an unknown name.
std::pair<std::uint32_t, std::uint32_t> buttonFlags(const QString& name) {
  if (name == QLatin1StringView("left")) return {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  if (name == QLatin1StringView("right")) return {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
  if (name == QLatin1StringView("middle")) return {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP};
  return {0, 0};
}

// The single code point of `text`, when it is exactly one character (one UTF-16 unit or
// one surrogate pair).
std::optional<char32_t> singleCodePoint(const QString& text) {
  if (text.size() == 1 && !text[0].isSurrogate()) return text[0].unicode();
  if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[0], text[1]);
  return std::nullopt;
}

}  // namespace

MouseController& MouseController::instance() {
  static MouseController controller(createInputBackend(), pd::Clock::system());
  return controller;
}

MouseController::MouseController(std::unique_ptr<InputBackend> backend, pd::Clock& clock)
    : _backend(std::move(backend)), _clock(clock), _initialized(_backend != nullptr) {}

MouseController::~MouseController() {
  if (_flushTimer) _clock.stopTimer(_flushTimer);
  _stopMomentum();
}

void MouseController::_flushBackend() {
  if (_backend) _backend->flush();
}

// ---- moves ----

void MouseController::move(double dx, double dy) {
  if (!_initialized) return;
  _moveRemX += dx;
  _moveRemY += dy;
  const int ix = truncateToInt(_moveRemX);
  const int iy = truncateToInt(_moveRemY);
  if (ix == 0 && iy == 0) return;
  _moveRemX -= ix;
  _moveRemY -= iy;
  _pendingDx += ix;
  _pendingDy += iy;
  // Leading edge: when no window is open the movement goes out at once and opens one;
  // inside a window it waits for the window's end. So at most one move is injected per
  // 16 ms, and an isolated movement is not held back at all.
  if (_flushScheduled) return;
  _flushMove();
  _scheduleWinMoveFlush();
}

void MouseController::_scheduleWinMoveFlush() {
  if (_flushScheduled) return;
  _flushScheduled = true;
  _flushTimer = _clock.startTimer(pd::limits::kMoveFlushMs, false, [this] {
    _flushTimer = 0;
    _flushScheduled = false;
    // The window's end: what gathered in it goes out and opens the next window; a quiet
    // window closes, so the next movement is again sent at once.
    if (_pendingDx == 0 && _pendingDy == 0) return;
    _flushMove();
    _scheduleWinMoveFlush();
  });
}

void MouseController::_flushMove() {
  if (_pendingDx == 0 && _pendingDy == 0) return;
  const int dx = _pendingDx;
  const int dy = _pendingDy;
  _pendingDx = 0;
  _pendingDy = 0;
  if (_initialized) {
    _backend->mouseEvent(MOUSEEVENTF_MOVE, dx, dy, 0, 0);
    _flushBackend();
  }
}

// ---- buttons ----

bool MouseController::_button(const QString& button, bool up) {
  const auto [downFlag, upFlag] = buttonFlags(button);
  if (!downFlag) {
    PD_LOG(lcMouse, "[PD-MOUSE] unknown button: " + button);
    return false;
  }
  // Movement still gathering in the window lands first, so the button acts where the
  // pointer was moved to (a drag ends at its last position, not up to 16 ms short of it).
  _flushMove();
  _backend->mouseEvent(up ? upFlag : downFlag, 0, 0, 0, 0);
  return true;
}

bool MouseController::_buttonDown(const QString& button) { return _button(button, false); }
bool MouseController::_buttonUp(const QString& button) { return _button(button, true); }

void MouseController::buttonDown(const QString& button) {
  PD_LOG(lcMouse, "[PD-MOUSE] buttonDown button=" + button);
  if (!_initialized) return;
  if (_buttonDown(button)) _heldButtons.insert(buttonFlags(button).second);
  _flushBackend();
}

void MouseController::buttonUp(const QString& button) {
  PD_LOG(lcMouse, "[PD-MOUSE] buttonUp button=" + button);
  if (!_initialized) return;
  if (_buttonUp(button)) _heldButtons.erase(buttonFlags(button).second);
  _flushBackend();
}

void MouseController::click(const QString& button) {
  PD_LOG(lcMouse, "[PD-MOUSE] click button=" + button);
  if (!_initialized) {
    PD_LOG(lcMouse, "[PD-MOUSE] not initialized");
    return;
  }
  _buttonDown(button);
  _buttonUp(button);
  // A click releases the button even when it was held by an earlier press.
  _heldButtons.erase(buttonFlags(button).second);
  _flushBackend();
}

// ---- wheel ----

void MouseController::_wheelStep(double dx, double dy) {
  _wheelAccY += dy;
  _wheelAccX += dx;
  const int iy = truncateToInt(_wheelAccY);
  if (iy != 0) {
    const int step = -std::clamp(iy, -WHEEL_DELTA_UNITS, WHEEL_DELTA_UNITS);
    _backend->mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, static_cast<std::uint32_t>(step), 0);
    _wheelAccY -= iy;
  }
  const int ix = truncateToInt(_wheelAccX);
  if (ix != 0) {
    const int step = -std::clamp(ix, -WHEEL_DELTA_UNITS, WHEEL_DELTA_UNITS);
    _backend->mouseEvent(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<std::uint32_t>(step), 0);
    _wheelAccX -= ix;
  }
  _flushBackend();
}

void MouseController::scroll(double dx, double dy) {
  _stopMomentum();
  if (!_initialized) return;
  const qint64 now = _clock.nowMs();
  if (now - _lastScrollTime < pd::limits::kScrollThrottleMs) return;
  _wheelStep(dx, dy);
  _lastScrollTime = now;
}

void MouseController::scrollEnd(double vx, double vy) {
  PD_LOG(lcMouse, QStringLiteral("[PD-MOUSE] scrollEnd() vx=%1 vy=%2").arg(vx).arg(vy));
  _velocityX = vx;
  _velocityY = vy;
  _startMomentum();
}

void MouseController::_startMomentum() {
  _stopMomentum();
  const bool starting = std::abs(_velocityX) >= kMomentumStop || std::abs(_velocityY) >= kMomentumStop;
  PD_LOG(lcMouse, QStringLiteral("[PD-MOUSE] _startMomentum() vx=%1 vy=%2 — starting=%3")
                      .arg(_velocityX)
                      .arg(_velocityY)
                      .arg(starting ? QStringLiteral("true") : QStringLiteral("false")));
  if (!starting) return;
  _momentumTimer = _clock.startTimer(pd::limits::kMomentumTickMs, true, [this] { _momentumTick(); });
}

void MouseController::_stopMomentum() {
  if (!_momentumTimer) return;
  _clock.stopTimer(_momentumTimer);
  _momentumTimer = 0;
}

void MouseController::_momentumTick() {
  _velocityX *= kMomentumDecay;
  _velocityY *= kMomentumDecay;
  if (std::abs(_velocityX) < kMomentumStop && std::abs(_velocityY) < kMomentumStop) {
    _velocityX = 0;
    _velocityY = 0;
    _stopMomentum();
    return;
  }
  // _scrollMomentumDirect: the scroll step without the throttle and its timestamp.
  if (!_initialized) return;
  _wheelStep(_velocityX, _velocityY);
}

// ---- zoom ----

void MouseController::zoom(double delta) {
  if (!_initialized) return;
  const qint64 now = _clock.nowMs();
  if (now - _lastZoomTime < pd::limits::kZoomThrottleMs) return;
  _zoomAcc += delta;
  if (_zoomAcc == 0 || std::abs(_zoomAcc) < kZoomMinimum) return;
  const int steps = std::clamp(truncateToInt(_zoomAcc * WHEEL_DELTA_UNITS), -WHEEL_DELTA_UNITS,
                               WHEEL_DELTA_UNITS);
  if (steps == 0) return;
  _backend->keybdEvent(VK_CONTROL_CODE, 0, 0, 0);
  _backend->mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, static_cast<std::uint32_t>(steps), 0);
  _backend->keybdEvent(VK_CONTROL_CODE, 0, KEYEVENTF_KEYUP, 0);
  _flushBackend();
  _zoomAcc -= static_cast<double>(steps) / WHEEL_DELTA_UNITS;
  _lastZoomTime = now;
}

// ---- keys ----

void MouseController::_keyEvent(std::uint8_t vk, bool up) {
  _backend->keybdEvent(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0);
}

void MouseController::keyDown(const QString& key) {
  if (!_initialized) return;
  const auto code = winVKCode(key);
  if (!code) return;
  _keyEvent(*code, false);
  _heldKeys.insert(*code);
  _flushBackend();
}

void MouseController::keyUp(const QString& key) {
  if (!_initialized) return;
  const auto code = winVKCode(key);
  if (!code) return;
  _keyEvent(*code, true);
  _heldKeys.erase(*code);
  _flushBackend();
}

void MouseController::keyPress(const QString& key, const QStringList& modifiers) {
  if (!_initialized) return;
  const auto code = winVKCode(key);

  std::vector<std::uint8_t> pressed;
  pressed.reserve(modifiers.size());
  for (const QString& m : modifiers) {
    if (const auto mc = winVKCode(m)) {
      _keyEvent(*mc, false);
      pressed.push_back(*mc);
    }
  }

  if (code && key.size() > 1) {
    _keyEvent(*code, false);  // a named key
    _keyEvent(*code, true);
  } else if (const auto cp = singleCodePoint(key)) {
    if (code) {
      _keyEvent(*code, false);  // a character of the table, typed by its key
      _keyEvent(*code, true);
    } else {
      // Any other single character is typed whole (the full code point, also outside
      // the Basic Multilingual Plane), not through an 8-bit scan value.
      _backend->typeCharacter(*cp);
    }
  }
  // The empty text, or several characters without a table entry: nothing is typed.

  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) _keyEvent(*it, true);
  _flushBackend();
}

void MouseController::releaseHeld() {
  if (!_initialized || (_heldButtons.empty() && _heldKeys.empty())) return;
  PD_LOG(lcMouse, QStringLiteral("[PD-MOUSE] releasing %1 held button(s) and %2 held key(s)")
                      .arg(_heldButtons.size())
                      .arg(_heldKeys.size()));
  for (const std::uint32_t up : _heldButtons) _backend->mouseEvent(up, 0, 0, 0, 0);
  for (const std::uint8_t vk : _heldKeys) _keyEvent(vk, true);
  _heldButtons.clear();
  _heldKeys.clear();
  _flushBackend();
}
