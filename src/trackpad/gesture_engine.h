#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"

// Where the engine's results go: the phone's connection (input packets).
class GestureOutput {
 public:
  virtual ~GestureOutput() = default;
  virtual void sendMove(double dx, double dy) = 0;
  virtual void sendScroll(double dx, double dy) = 0;
  virtual void sendScrollEnd(double vx, double vy) = 0;
  virtual void sendZoom(double delta) = 0;
  virtual void sendClick(const QString& button) = 0;
  virtual void sendButtonDown() = 0;
  virtual void sendButtonUp() = 0;
};

// The live options the engine reads at every event.
struct GestureSettings {
  double mouseSpeed = 2.5;
  double scrollSpeed = 1.7;
  bool invertScroll = false;
  bool showTrail = true;
};

enum class _TapState { idle, pendingTap, secondDown, dragLocked };
QString tapStateName(_TapState state);

struct _TrailPoint {
  QPointF position;
  qint64 timeMs;
};

// Turns raw touches on the trackpad surface into pointer moves, clicks, double clicks, a
// latched drag, two-finger scrolling with a release velocity, pinch zoom and edge scrolling.
// Plain C++ on an injected clock and timers: the screen feeds it touch points (id and
// position in logical pixels) and it sends packets through GestureOutput.
class GestureEngine {
 public:
  struct Hooks {
    std::function<void(const QString&)> showFeedback;  // the centred badge
    std::function<void()> repaint;                      // trail/ribbon changed
    std::function<void(const QString&)> log;
  };

  static constexpr double kEdgeStripWidth = 40;
  static constexpr double kDragThreshold = 10;
  static constexpr int kTapTimeLimitMs = 200;
  static constexpr int kSecondTapWindowMs = 260;
  static constexpr int kDoubleClickHoldMs = 150;
  static constexpr int kMissingElapsedMs = 999;
  static constexpr int kMoveDrainMs = 16;
  static constexpr double kMoveSendMinimum = 0.01;
  static constexpr int kScrollFlushMs = 33;
  static constexpr double kScrollFlushMinimum = 1.0;
  static constexpr double kScrollFactor = 0.8;
  static constexpr double kScrollSendMinimum = 0.05;
  static constexpr double kScrollEndFlushMinimum = 0.01;
  static constexpr double kTwoFingerMoveMinimum = 0.1;
  static constexpr double kPinchStep = 1.5;
  static constexpr double kZoomDivisor = 100;
  static constexpr double kEdgeStepMinimum = 0.1;
  static constexpr double kEdgeScrollFactor = 3.0;
  static constexpr int kVelocityWindow = 6;
  static constexpr int kTrailLifetimeMs = 600;
  static constexpr int kRibbonLength = 10;

  // `settings` is read live; `surfaceWidth` gives the current width in logical pixels.
  GestureEngine(GestureOutput& output, pd::Clock& clock, std::function<GestureSettings()> settings,
                std::function<double()> surfaceWidth, Hooks hooks = {});
  ~GestureEngine();
  GestureEngine(const GestureEngine&) = delete;
  GestureEngine& operator=(const GestureEngine&) = delete;

  void _onPointerDown(int id, QPointF position);
  void _onPointerMove(int id, QPointF position);
  void _onPointerUp(int id, QPointF position);
  void _onPointerCancel(int id);

  // A tool panel covers the surface: touches there do nothing on the PC.
  void setToolOpen(bool open) { _toolOpen = open; }
  // The on-screen buttons click directly.
  void _fireClick(const QString& button);
  // Leaving the screen: the held-back click is sent, a latched button released.
  void leave();

  _TapState tapState() const { return _tapState; }
  const std::vector<_TrailPoint>& trail() const { return _trail; }
  const std::vector<std::pair<QPointF, QPointF>>& ribbonTrail() const { return _ribbonTrail; }
  QList<QPointF> fingers() const;
  bool edgeScrolling() const { return _edgeScrolling; }
  int repaintTick() const { return _repaintTick; }

 private:
  void _engageDragLock();
  void _startMoveDrain();
  void _stopMoveDrain();
  void _drainMove();
  void _flushScroll();
  void _sendScaledScroll(double accX, double accY, bool withMinimums);
  void _resetGesture();
  void _showFeedback(const QString& text);
  void _log(const QString& text);
  void _repaint();
  qint64 _since(std::optional<qint64> t) const;
  void _onTapTimer();
  void _multiFingerLift(int before);
  void _lastFingerLift(int id);

  GestureOutput& _output;
  pd::Clock& _clock;
  std::function<GestureSettings()> _settings;
  std::function<double()> _surfaceWidth;
  Hooks _hooks;

  std::vector<std::pair<int, QPointF>> _pointers;  // in the order they went down
  _TapState _tapState = _TapState::idle;
  int _peakFingers = 0;
  bool _didDrag = false;
  std::optional<QPointF> _gestureStartPos;
  std::optional<qint64> _gestureStartTime;
  std::optional<qint64> _firstTapUpTime;
  std::optional<qint64> _secondDownTime;
  pd::Clock::TimerId _tapTimer = 0;
  double _moveAccX = 0;
  double _moveAccY = 0;
  pd::Clock::TimerId _moveDrainTimer = 0;
  double _scrollAccX = 0;
  double _scrollAccY = 0;
  pd::Clock::TimerId _scrollFlushTimer = 0;
  std::vector<double> _velocityXs;
  std::vector<double> _velocityYs;
  std::optional<double> _lastPinchDistance;
  double _pinchAccum = 0;
  bool _edgeScrolling = false;
  double _edgeLastY = 0;
  std::vector<_TrailPoint> _trail;
  std::vector<std::pair<QPointF, QPointF>> _ribbonTrail;
  int _repaintTick = 0;
  bool _toolOpen = false;
};
