#pragma once

#include <QtGlobal>
#include <functional>

namespace pd {

// The one source of time and timers for code whose behaviour depends on timing
// (move coalescing, wheel throttle, momentum, traffic notifications). Production code
// uses Clock::system(); tests hand in a ManualClock and replay exact timelines.
class Clock {
 public:
  using Callback = std::function<void()>;
  using TimerId = int;

  virtual ~Clock() = default;

  // Wall-clock milliseconds since the epoch.
  virtual qint64 nowMs() const = 0;

  // Runs `callback` after `intervalMs` (again every `intervalMs` when `repeating`) on the
  // calling thread's event loop. Returns an id > 0 for stopTimer.
  virtual TimerId startTimer(int intervalMs, bool repeating, Callback callback) = 0;

  // Cancels a timer; unknown or finished ids are ignored.
  virtual void stopTimer(TimerId id) = 0;

  static Clock& system();
};

}  // namespace pd
