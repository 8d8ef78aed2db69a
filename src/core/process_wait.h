#pragma once

#include <QProcess>
#include <QCoro/QCoroTask>

namespace pd {
// Waits until `process` (already told to start) runs — true — or has failed to start —
// false — without blocking the event loop. Unlike QCoro's waitForStarted it returns at
// once when the program does not exist instead of waiting out the whole limit.
QCoro::Task<bool> processStarted(QProcess& process, int timeoutMs = 30000);
}  // namespace pd
