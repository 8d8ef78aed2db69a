#include "core/process_wait.h"

#include <QElapsedTimer>
#include <QCoro/QCoroSignal>
#include <chrono>

namespace pd {

QCoro::Task<bool> processStarted(QProcess& process, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (process.state() == QProcess::Starting) {
    const qint64 left = timeoutMs - elapsed.elapsed();
    if (left <= 0) co_return false;
    co_await qCoro(&process, &QProcess::stateChanged, std::chrono::milliseconds(left));
  }
  // A program that has already run to its end did start.
  co_return process.state() == QProcess::Running || process.error() != QProcess::FailedToStart;
}

}  // namespace pd
