#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace pd {

// `co_await Delay(owner, ms)` resumes after `ms` milliseconds and yields true, or yields
// false at once when `owner` is destroyed first, so a coroutine that belongs to an object
// never runs on after that object is gone:
//
//   if (!co_await Delay(this, 300)) co_return;
class Delay {
 public:
  Delay(QObject* owner, int ms) : _owner(owner), _ms(ms) {}

  bool await_ready() const noexcept { return _owner.isNull(); }

  void await_suspend(std::coroutine_handle<> handle) {
    auto* timer = new QTimer(_owner.data());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    _gone = QObject::connect(timer, &QObject::destroyed, [this, handle] {
      _alive = false;
      handle.resume();
    });
    QObject::connect(timer, &QTimer::timeout, [this, handle, timer] {
      QObject::disconnect(_gone);
      timer->deleteLater();
      _alive = true;
      handle.resume();
    });
    timer->start(_ms);
  }

  bool await_resume() const noexcept { return _alive && !_owner.isNull(); }

 private:
  QPointer<QObject> _owner;
  int _ms;
  bool _alive = false;
  QMetaObject::Connection _gone;
};

}  // namespace pd
