#pragma once

#include <map>
#include <utility>

#include "core/clock.h"

namespace pd::test {

// A clock that moves only when told to. advance() runs every timer that falls due in
// time order, with nowMs() at each timer's due time while it runs.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000) : _now(startMs) {}

  qint64 nowMs() const override { return _now; }

  TimerId startTimer(int intervalMs, bool repeating, Callback callback) override {
    const TimerId id = ++_lastId;
    _timers.emplace(id, Timer{_now + intervalMs, intervalMs, repeating, std::move(callback)});
    return id;
  }

  void stopTimer(TimerId id) override { _timers.erase(id); }

  void advance(qint64 ms) {
    const qint64 end = _now + ms;
    for (;;) {
      // The earliest due timer (ties in start order).
      auto next = _timers.end();
      for (auto it = _timers.begin(); it != _timers.end(); ++it)
        if (it->second.due <= end && (next == _timers.end() || it->second.due < next->second.due)) next = it;
      if (next == _timers.end()) break;
      _now = next->second.due;
      const TimerId id = next->first;
      Callback cb = next->second.callback;
      if (next->second.repeating)
        next->second.due += next->second.interval;
      else
        _timers.erase(next);
      cb();
      (void)id;
    }
    _now = end;
  }

  int pendingTimers() const { return static_cast<int>(_timers.size()); }

 private:
  struct Timer {
    qint64 due;
    int interval;
    bool repeating;
    Callback callback;
  };
  qint64 _now;
  TimerId _lastId = 0;
  std::map<TimerId, Timer> _timers;
};

}  // namespace pd::test
