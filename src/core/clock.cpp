#include "core/clock.h"

#include <QDateTime>
#include <QTimer>
#include <unordered_map>

namespace pd {
namespace {

class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

  TimerId startTimer(int intervalMs, bool repeating, Callback callback) override {
    const TimerId id = ++_lastId;
    auto* timer = new QTimer;
    timer->setSingleShot(!repeating);
    // The 16 ms move flush and momentum ticks need millisecond accuracy; coarse timers
    // may fire up to 5 % late.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, cb = std::move(callback)] {
      if (!repeating) stopTimer(id);  // cb is a copy held by the connection until deleteLater runs
      cb();
    });
    _timers.emplace(id, timer);
    timer->start(intervalMs);
    return id;
  }

  void stopTimer(TimerId id) override {
    const auto it = _timers.find(id);
    if (it == _timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    _timers.erase(it);
  }

 private:
  TimerId _lastId = 0;
  std::unordered_map<TimerId, QTimer*> _timers;
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

}  // namespace pd
