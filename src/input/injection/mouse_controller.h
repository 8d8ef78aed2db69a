#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <set>

#include "core/clock.h"
#include "input/injection/input_backend.h"

// Turns decoded input into real pointer, wheel and key input through an InputBackend.
// Moves are accumulated to whole pixels and coalesced to one injection per 16 ms, wheel
// steps are throttled and clamped to one notch, a fling continues with decaying momentum
// and zoom is a Ctrl-held wheel step. Everything runs on the caller's event loop.
class MouseController {
 public:
  // The process-wide controller, created on first use with the best backend this
  // desktop offers (or none, in which case every operation is a no-op).
  static MouseController& instance();

  // A controller over `backend` (null: not initialised) with timers from `clock`.
  MouseController(std::unique_ptr<pd::input::InputBackend> backend, pd::Clock& clock);
  ~MouseController();
  MouseController(const MouseController&) = delete;
  MouseController& operator=(const MouseController&) = delete;

  bool isInitialized() const { return _initialized; }

  // Pointer side.
  void move(double dx, double dy);
  void buttonDown(const QString& button);
  void buttonUp(const QString& button);
  void click(const QString& button);
  void scroll(double dx, double dy);
  void scrollEnd(double vx, double vy);
  void zoom(double delta);

  // Key side.
  void keyDown(const QString& key);
  void keyUp(const QString& key);
  void keyPress(const QString& key, const QStringList& modifiers);

  // Releases every button and key that buttonDown/keyDown pressed and nothing released
  // yet, so a phone that leaves mid-drag or mid-shift leaves nothing held on the PC.
  void releaseHeld();

 private:
  void _scheduleWinMoveFlush();
  void _flushMove();
  bool _button(const QString& button, bool up);  // false (logged) for an unknown name
  bool _buttonDown(const QString& button);
  bool _buttonUp(const QString& button);
  void _wheelStep(double dx, double dy);
  void _startMomentum();
  void _stopMomentum();
  void _momentumTick();
  void _keyEvent(std::uint8_t vk, bool up);
  void _flushBackend();

  std::unique_ptr<pd::input::InputBackend> _backend;
  pd::Clock& _clock;
  bool _initialized = false;

  double _moveRemX = 0, _moveRemY = 0;
  int _pendingDx = 0, _pendingDy = 0;
  bool _flushScheduled = false;
  pd::Clock::TimerId _flushTimer = 0;

  double _wheelAccX = 0, _wheelAccY = 0;
  qint64 _lastScrollTime = 0;  // ms since the epoch; 0 = never
  double _zoomAcc = 0;
  qint64 _lastZoomTime = 0;
  double _velocityX = 0, _velocityY = 0;
  pd::Clock::TimerId _momentumTimer = 0;

  std::set<std::uint32_t> _heldButtons;  // the release flag of each held button
  std::set<std::uint8_t> _heldKeys;      // virtual-key codes held by keyDown
};
