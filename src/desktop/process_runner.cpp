/*
 * Provides the real ProcessRunner. run starts a QProcess and awaits it through QCoro, turning a
 * failed start or a timeout into std::runtime_error, and startDetached hands the program to
 * QProcess::startDetached. system() returns a single function-local instance that every caller
 * shares.
 */
#include "desktop/process_runner.h"

#include <QProcess>
#include <QCoro/QCoroProcess>
#include <stdexcept>

#include "core/process_wait.h"

namespace pd::desktop {
namespace {

class SystemProcessRunner final : public ProcessRunner {
 public:
  QCoro::Task<ProcessOutput> run(QString program, QStringList arguments, int timeoutMs) override {
    QProcess process;
    process.start(program, arguments);
    if (!co_await pd::processStarted(process))
      throw std::runtime_error((program + QStringLiteral(": ") + process.errorString()).toStdString());
    // On timeout, the child is killed and given up to 1 s to be reaped before the exception is
    // thrown.
    if (!co_await qCoro(process).waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished(1000);
      throw std::runtime_error((program + QStringLiteral(" did not finish in time")).toStdString());
    }
    ProcessOutput out;
    // A crashed process reports -1, so callers testing exitCode == 0 treat a crash as a failure.
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are decoded with the local 8-bit encoding after the process has ended.
    out.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    out.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return out;
  }

  bool startDetached(const QString& program, const QStringList& arguments) override {
    return QProcess::startDetached(program, arguments);
  }
};

}  // namespace

ProcessRunner& ProcessRunner::system() {
  static SystemProcessRunner runner;
  return runner;
}

}  // namespace pd::desktop
