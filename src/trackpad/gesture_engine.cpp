/*
 * Turns the trackpad's touch events into pointer moves, clicks, drag lock, scrolls and zooms sent
 * through GestureOutput. Down, move, up and cancel keep the list of fingers and drive a tap state
 * machine (idle, pendingTap, secondDown, dragLocked) whose choices rest on elapsed times from the
 * injected clock. One-finger motion gathers into a move total released at most once per drain
 * window. Two-finger motion gathers scroll, sent by a repeating flush timer and ended at lift with
 * a velocity-based scroll end, and pinch distance changes become zoom. Settings are read afresh
 * through the callback, and feedback, repaint and logging go through optional hooks.
 */
#include "trackpad/gesture_engine.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/log.h"

QString tapStateName(_TapState state) {
  switch (state) {
    case _TapState::idle: return QStringLiteral("_TapState.idle");
    case _TapState::pendingTap: return QStringLiteral("_TapState.pendingTap");
    case _TapState::secondDown: return QStringLiteral("_TapState.secondDown");
    case _TapState::dragLocked: return QStringLiteral("_TapState.dragLocked");
  }
  return {};
}

namespace {
// An empty window yields 0, so a scroll end after no two-finger movement reports zero velocity.
double mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}
QString number(double v) { return QString::number(v); }
}  // namespace

GestureEngine::GestureEngine(GestureOutput& output, pd::Clock& clock, std::function<GestureSettings()> settings,
                             std::function<double()> surfaceWidth, Hooks hooks)
    : _output(output),
      _clock(clock),
      _settings(std::move(settings)),
      _surfaceWidth(std::move(surfaceWidth)),
      _hooks(std::move(hooks)) {
  // The flush timer runs for the engine's whole life; the destructor stops it with the other two
  // timers, because every timer callback captures this.
  _scrollFlushTimer = _clock.startTimer(kScrollFlushMs, true, [this] { _flushScroll(); });
}

GestureEngine::~GestureEngine() {
  _clock.stopTimer(_scrollFlushTimer);
  _clock.stopTimer(_moveDrainTimer);
  _clock.stopTimer(_tapTimer);
}

QList<QPointF> GestureEngine::fingers() const {
  QList<QPointF> out;
  for (const auto& [id, p] : _pointers) out << p;
  return out;
}

// When the time was never recorded or was cleared by _resetGesture, kMissingElapsedMs takes the
// place of an elapsed time.
qint64 GestureEngine::_since(std::optional<qint64> t) const {
  return t ? _clock.nowMs() - *t : kMissingElapsedMs;
}

void GestureEngine::_log(const QString& text) {
  if (_hooks.log) {
    _hooks.log(text);
  } else if (lcClient().isDebugEnabled()) {
    PD_LOG(lcClient, "[PD-TRACK " + pd::logTimeOfDay() + "] " + text);
  }
}

void GestureEngine::_showFeedback(const QString& text) {
  if (_hooks.showFeedback) _hooks.showFeedback(text);
}

void GestureEngine::_repaint() {
  ++_repaintTick;
  if (_hooks.repaint) _hooks.repaint();
}

// ---- touches ---------------------------------------------------------------------------

void GestureEngine::_onPointerDown(int id, QPointF position) {
  // Edge scrolling is checked before the tool guard, so it starts even while a tool is open; the
  // strip is the last kEdgeStripWidth of the surface's current width.
  if (position.x() > _surfaceWidth() - kEdgeStripWidth) {
    _edgeScrolling = true;
    _edgeLastY = position.y();
    _log(QStringLiteral("Right edge scroll started"));
  }
  if (_toolOpen) return;

  // A reused id (no up seen for it) only moves that finger.
  const auto known = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto& p) { return p.first == id; });
  if (known != _pointers.end())
    known->second = position;
  else
    _pointers.emplace_back(id, position);
  const int count = int(_pointers.size());
  _peakFingers = std::max(_peakFingers, count);

  // The first finger down opens a new gesture; a pending first tap is settled here before the
  // gesture fields are reset.
  if (count == 1) {
    if (_tapState == _TapState::pendingTap) {
      const qint64 gap = _since(_firstTapUpTime);
      _log(QStringLiteral("Second tap down after %1ms").arg(gap));
      // A second touch that comes later than the window settles the first tap as a plain left
      // click at once, in case its timer has not fired yet.
      if (gap > kSecondTapWindowMs) {
        _clock.stopTimer(_tapTimer);
        _tapTimer = 0;
        _fireClick(QStringLiteral("left"));
        _tapState = _TapState::idle;
      } else {
        _clock.stopTimer(_tapTimer);
        _tapTimer = 0;
        _tapState = _TapState::secondDown;
        _secondDownTime = _clock.nowMs();
        _log(QStringLiteral("STATE → secondDown"));
      }
    }
    _gestureStartPos = position;
    _gestureStartTime = _clock.nowMs();
    _didDrag = false;
    // Set to 1 after the max above, so a new gesture never inherits an earlier finger count.
    _peakFingers = 1;
    _lastPinchDistance.reset();
  }
  // Gives the first two-finger move a starting distance, so the pinch measures change from this
  // moment.
  if (count == 2) _lastPinchDistance = QLineF(_pointers[0].second, _pointers[1].second).length();
  _log(QStringLiteral("DOWN id=%1 total=%2 state=%3").arg(id).arg(count).arg(tapStateName(_tapState)));
}

void GestureEngine::_onPointerMove(int id, QPointF position) {
  const GestureSettings settings = _settings();
  const int count = int(_pointers.size());

  // 1. The two-finger ribbon, with the positions before this event.
  if (count == 2 && settings.showTrail) {
    // These are the positions before this event, because the moving finger's entry is updated only
    // further down.
    _ribbonTrail.emplace_back(_pointers[0].second, _pointers[1].second);
    while (int(_ribbonTrail.size()) > kRibbonLength) _ribbonTrail.erase(_ribbonTrail.begin());
  } else {
    _ribbonTrail.clear();
  }

  // 2. Edge scroll: vertical movement scrolls, the pointer stays put.
  if (_edgeScrolling && count == 1) {
    const double change = position.y() - _edgeLastY;
    if (std::abs(change) > kEdgeStepMinimum) {
      _scrollAccY += change * settings.scrollSpeed * kEdgeScrollFactor;
      _edgeLastY = position.y();
      _repaint();
      if (!_didDrag) {
        _didDrag = true;
        _showFeedback(QStringLiteral("Edge Scroll"));
      }
    }
    return;
  }

  // 3-4.
  if (_toolOpen) return;
  const auto it = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto& p) { return p.first == id; });
  if (it == _pointers.end()) return;
  const double dx = position.x() - it->second.x();
  const double dy = position.y() - it->second.y();
  it->second = position;

  // 5. The trail.
  if (settings.showTrail && count == 1) {
    const qint64 now = _clock.nowMs();
    _trail.push_back({position, now});
    // Points older than the lifetime are cut from the front; this works because points are
    // appended in time order.
    const auto fresh = std::find_if(_trail.begin(), _trail.end(),
                                    [now](const _TrailPoint& p) { return now - p.timeMs <= kTrailLifetimeMs; });
    _trail.erase(_trail.begin(), fresh);
    _repaint();
  } else if (count == 2) {
    _repaint();
  }

  if (count == 1) {
    // With no start position (cleared by _resetGesture) the distance counts as infinite, so the
    // move is treated as a drag.
    const double distance = _gestureStartPos ? QLineF(*_gestureStartPos, position).length()
                                             : std::numeric_limits<double>::infinity();
    if (distance > kDragThreshold) _didDrag = true;
    // A second-tap finger that moves past the threshold engages drag lock, so button-down goes out
    // before this movement is added.
    if (_tapState == _TapState::secondDown && _didDrag) {
      _log(QStringLiteral("Movement during secondDown → DRAG LOCK"));
      _engageDragLock();
    }
    // Movement before the threshold is passed is not accumulated, so jitter during a tap never
    // moves the pointer; only deltas from the crossing event onward are sent.
    if (_didDrag || _tapState == _TapState::dragLocked) {
      _moveAccX += dx * settings.mouseSpeed;
      _moveAccY += dy * settings.mouseSpeed;
      _startMoveDrain();
    }
  } else if (count == 2) {
    const double distance = QLineF(_pointers[0].second, _pointers[1].second).length();
    // Changes build up across events and become one zoom once past kPinchStep in either direction.
    // Example: distances 100, 104, 109 accumulate 9 before any reset.
    if (_lastPinchDistance) {
      _pinchAccum += distance - *_lastPinchDistance;
      if (std::abs(_pinchAccum) > kPinchStep) {
        _output.sendZoom(_pinchAccum / kZoomDivisor);
        _pinchAccum = 0;
        _didDrag = true;
      }
    }
    _lastPinchDistance = distance;
    // dx and dy come only from the finger that moved, so each finger's move events add to the
    // scroll total.
    _scrollAccX += dx;
    _scrollAccY += dy;
    if (std::abs(dx) > kTwoFingerMoveMinimum || std::abs(dy) > kTwoFingerMoveMinimum) _didDrag = true;
    _velocityXs.push_back(dx);
    _velocityYs.push_back(dy);
    while (int(_velocityXs.size()) > kVelocityWindow) _velocityXs.erase(_velocityXs.begin());
    while (int(_velocityYs.size()) > kVelocityWindow) _velocityYs.erase(_velocityYs.begin());
  }
}

void GestureEngine::_onPointerUp(int id, QPointF position) {
  Q_UNUSED(position);
  _ribbonTrail.clear();
  if (_edgeScrolling) {
    _edgeScrolling = false;
    _log(QStringLiteral("Right edge scroll ended"));
  }
  if (_toolOpen) return;

  const int before = int(_pointers.size());
  const auto it = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto& p) { return p.first == id; });
  // The lift of a finger never seen down, while others are down, changes nothing.
  if (it == _pointers.end() && before > 0) return;
  _log(QStringLiteral("fingerCountBeforeUp=%1 peak=%2").arg(before).arg(_peakFingers));
  if (it != _pointers.end()) _pointers.erase(it);
  if (_pointers.size() < 2) _lastPinchDistance.reset();
  if (before > 1) _trail.clear();

  // The first lift of a multi-finger gesture decides it; _resetGesture then clears the drag flag
  // and peak count before the remaining fingers lift.
  if (before > 1)
    _multiFingerLift(before);
  else
    _lastFingerLift(id);
}

void GestureEngine::_multiFingerLift(int before) {
  const GestureSettings settings = _settings();
  const qint64 elapsed = _since(_gestureStartTime);
  // A multi-finger gesture that moved or lasted past the tap limit is a scroll; otherwise it is a
  // tap.
  if (_didDrag || elapsed >= kTapTimeLimitMs) {
    // Leftover scroll below the flush minimum is still sent here if above the end minimum, without
    // the send minimums.
    if (std::abs(_scrollAccX) > kScrollEndFlushMinimum || std::abs(_scrollAccY) > kScrollEndFlushMinimum)
      _sendScaledScroll(_scrollAccX, _scrollAccY, false);
    _scrollAccX = _scrollAccY = 0;
    // Y is negated like in _sendScaledScroll, and inversion flips both axes. Example: mean dy of 2
    // with scrollSpeed 1.7 gives vy = -3.4 * kScrollFactor.
    const double s = settings.invertScroll ? -1.0 : 1.0;
    const double vx = mean(_velocityXs) * s * settings.scrollSpeed * kScrollFactor;
    const double vy = -mean(_velocityYs) * s * settings.scrollSpeed * kScrollFactor;
    _log(QStringLiteral("SCROLL END SENT vx=") + number(vx) + QStringLiteral(" vy=") + number(vy));
    _output.sendScrollEnd(vx, vy);
    _velocityXs.clear();
    _velocityYs.clear();
  } else {
    // Three or more fingers at this lift, or at any point of the gesture, make a middle click;
    // otherwise a right click.
    if (before >= 3 || _peakFingers >= 3) {
      _log(QStringLiteral(">>> MIDDLE CLICK (3-finger tap)"));
      _fireClick(QStringLiteral("middle"));
    } else {
      _log(QStringLiteral(">>> RIGHT CLICK (2-finger tap)"));
      _fireClick(QStringLiteral("right"));
    }
    _tapState = _TapState::idle;
  }
  _resetGesture();
}

void GestureEngine::_lastFingerLift(int id) {
  _log(QStringLiteral("UP id=%1 remaining=%2 state=%3 didDrag=%4")
           .arg(id)
           .arg(_pointers.size())
           .arg(tapStateName(_tapState), _didDrag ? QStringLiteral("true") : QStringLiteral("false")));
  if (!_pointers.empty()) return;
  _stopMoveDrain();  // the pending move goes out before any click or button-up

  if (_tapState == _TapState::dragLocked) {
    _output.sendButtonUp();
    _showFeedback(QStringLiteral("Drag Released"));
    _log(QStringLiteral("DRAG LOCK OFF"));
    _tapState = _TapState::idle;
    _resetGesture();
    return;
  }
  const qint64 elapsed = _since(_gestureStartTime);
  const bool isTap = !_didDrag && elapsed < kTapTimeLimitMs;
  _log(QStringLiteral("GESTURE EVAL isTap=%1 elapsed=%2ms peak=%3 state=%4")
           .arg(isTap ? QStringLiteral("true") : QStringLiteral("false"))
           .arg(elapsed)
           .arg(_peakFingers)
           .arg(tapStateName(_tapState)));

  // A single-finger tap is not clicked yet: it waits as pendingTap until the timer fires (left
  // click) or a second touch arrives.
  if (_tapState != _TapState::secondDown) {
    if (isTap && _peakFingers == 1) {
      _firstTapUpTime = _clock.nowMs();
      _tapState = _TapState::pendingTap;
      _clock.stopTimer(_tapTimer);
      _tapTimer = _clock.startTimer(kSecondTapWindowMs, false, [this] { _onTapTimer(); });
    } else {
      _tapState = _TapState::idle;
    }
    _resetGesture();
    _repaint();
    return;
  }

  const qint64 held = _since(_secondDownTime);
  _log(QStringLiteral("Second tap held for %1ms").arg(held));
  // The first tap's click was held back, so both clicks of a double click go out together at the
  // second lift.
  if (isTap && held < kDoubleClickHoldMs) {
    _log(QStringLiteral(">>> DOUBLE CLICK"));
    _output.sendClick(QStringLiteral("left"));
    _output.sendClick(QStringLiteral("left"));
    _showFeedback(QStringLiteral("Double Click"));
    _tapState = _TapState::idle;
  } else if (held >= kDoubleClickHoldMs && !_didDrag) {
    _engageDragLock();  // stays on after this lift
  } else {
    _tapState = _TapState::idle;
  }
  _resetGesture();
}

// A cancel drops that finger, releases a held drag-lock button even while other fingers remain,
// and discards a pending tap; the tap timer keeps running, but its callback ignores a non-pending
// state.
void GestureEngine::_onPointerCancel(int id) {
  const auto it = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto& p) { return p.first == id; });
  if (it != _pointers.end()) _pointers.erase(it);
  if (_pointers.empty()) _stopMoveDrain();
  if (_tapState == _TapState::dragLocked) _output.sendButtonUp();
  _tapState = _TapState::idle;
  _ribbonTrail.clear();
  _resetGesture();
}

// The id is cleared first because the clock has already dropped this one-shot timer; the state
// check ignores a firing after the tap was settled another way.
void GestureEngine::_onTapTimer() {
  _tapTimer = 0;
  if (_tapState != _TapState::pendingTap) return;
  _log(QStringLiteral(">>> DEFERRED LEFT CLICK (no second tap came)"));
  _fireClick(QStringLiteral("left"));
  _tapState = _TapState::idle;
}

// Settles any pending tap as an immediate left click (without feedback), releases drag lock and
// forgets every finger.
void GestureEngine::leave() {
  _stopMoveDrain();
  if (_tapState == _TapState::pendingTap) {
    _clock.stopTimer(_tapTimer);
    _tapTimer = 0;
    _output.sendClick(QStringLiteral("left"));
  } else if (_tapState == _TapState::dragLocked) {
    _output.sendButtonUp();
  }
  _tapState = _TapState::idle;
  _pointers.clear();
  _resetGesture();
}

// ---- outputs ---------------------------------------------------------------------------

void GestureEngine::_engageDragLock() {
  _tapState = _TapState::dragLocked;
  _output.sendButtonDown();
  _showFeedback(QStringLiteral("Drag Lock ✊"));
  _log(QStringLiteral("DRAG LOCK ON"));
}

void GestureEngine::_fireClick(const QString& button) {
  // Any name other than right or middle is sent as a left click.
  const QString b = button == QLatin1String("right") || button == QLatin1String("middle") ? button : QStringLiteral("left");
  _output.sendClick(b);
  if (b == QLatin1String("right"))
    _showFeedback(QStringLiteral("Right Click"));
  else if (b == QLatin1String("middle"))
    _showFeedback(QStringLiteral("Middle Click"));
  else
    _showFeedback(QStringLiteral("Left Click"));
}

// Movement leaves at the leading edge of a 16 ms window: when no window is open it is sent
// at once and opens one; movement gathered inside a window is sent at the window's end,
// which opens the next; a window that gathered nothing closes. So at most one move packet
// per 16 ms, and a movement after a pause is not held back.
void GestureEngine::_startMoveDrain() {
  // With a window open, movement waits for its end; movement below the minimum opens no window.
  if (_moveDrainTimer != 0) return;
  if (std::abs(_moveAccX) < kMoveSendMinimum && std::abs(_moveAccY) < kMoveSendMinimum) return;
  _drainMove();
  // The callback clears the id first so its own _startMoveDrain call can open the next window; if
  // nothing was gathered, no new window opens.
  _moveDrainTimer = _clock.startTimer(kMoveDrainMs, false, [this] {
    _moveDrainTimer = 0;
    _startMoveDrain();
  });
}

void GestureEngine::_drainMove() {
  if (std::abs(_moveAccX) < kMoveSendMinimum && std::abs(_moveAccY) < kMoveSendMinimum) return;
  _output.sendMove(_moveAccX, _moveAccY);
  _moveAccX = _moveAccY = 0;
}

// Sends the pending move at once, whether a window is open or not, so it precedes any click or
// button-up that follows.
void GestureEngine::_stopMoveDrain() {
  if (std::abs(_moveAccX) >= kMoveSendMinimum || std::abs(_moveAccY) >= kMoveSendMinimum)
    _output.sendMove(_moveAccX, _moveAccY);
  _moveAccX = _moveAccY = 0;
  _clock.stopTimer(_moveDrainTimer);
  _moveDrainTimer = 0;
}

// Y is negated so that fingers moving down give a negative y. With withMinimums false even tiny
// totals are sent.
void GestureEngine::_sendScaledScroll(double accX, double accY, bool withMinimums) {
  const GestureSettings settings = _settings();
  double x = accX * settings.scrollSpeed * kScrollFactor;
  double y = -accY * settings.scrollSpeed * kScrollFactor;
  if (settings.invertScroll) {
    x = -x;
    y = -y;
  }
  if (!withMinimums || std::abs(x) > kScrollSendMinimum || std::abs(y) > kScrollSendMinimum) _output.sendScroll(x, y);
}

void GestureEngine::_flushScroll() {
  // Totals below the flush minimum are kept and build up rather than being dropped.
  if (std::abs(_scrollAccX) < kScrollFlushMinimum && std::abs(_scrollAccY) < kScrollFlushMinimum) return;
  _sendScaledScroll(_scrollAccX, _scrollAccY, true);
  _scrollAccX = _scrollAccY = 0;
}

// Clears only per-gesture fields: tap state, timers, fingers, trails and move or scroll totals are
// left for the callers.
void GestureEngine::_resetGesture() {
  _gestureStartPos.reset();
  _gestureStartTime.reset();
  _secondDownTime.reset();
  _didDrag = false;
  _peakFingers = 0;
  _pinchAccum = 0;
  _edgeScrolling = false;
}
