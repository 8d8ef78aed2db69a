#include "core/process_wait.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace pd {
namespace {

// Resumes once the process leaves the Starting state, or after `ms`. Connected with plain
// lambdas: QProcess's signals carry a private tag argument that must not be forwarded.
class LeftStarting {
 public:
  LeftStarting(QProcess& process, int ms) : _process(&process), _ms(ms) {}

  bool await_ready() const noexcept { return !_process || _process->state() != QProcess::Starting; }

  void await_suspend(std::coroutine_handle<> handle) {
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer(_process);
    timer->setSingleShot(true);
    auto resume = [done, handle, timer] {
      if (*done) return;
      *done = true;
      timer->stop();
      timer->deleteLater();
      // Resumed from the event loop, never from inside the process's own signal.
      QTimer::singleShot(0, [handle] { handle.resume(); });
    };
    QObject::connect(_process, &QProcess::started, timer, resume);
    QObject::connect(_process, &QProcess::errorOccurred, timer, resume);
    QObject::connect(_process, &QProcess::finished, timer, resume);
    QObject::connect(timer, &QTimer::timeout, timer, resume);
    timer->start(_ms);
  }

  void await_resume() const noexcept {}

 private:
  QPointer<QProcess> _process;
  int _ms;
};

}  // namespace

QCoro::Task<bool> processStarted(QProcess& process, int timeoutMs) {
  co_await LeftStarting(process, timeoutMs);
  if (process.state() == QProcess::Starting) co_return false;  // timed out
  // A program that has already run to its end did start.
  co_return process.state() == QProcess::Running || process.error() != QProcess::FailedToStart;
}

}  // namespace pd
