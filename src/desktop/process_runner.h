#pragma once

#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

namespace pd::desktop {

struct ProcessOutput {
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
};

// Runs external programs without a shell, each argument passed as it is. The firewall and
// start-at-login code use it so tests can stand in for netsh, ufw and friends.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs to the end (at most `timeoutMs`); throws std::runtime_error when the program cannot
  // be started or does not finish in time.
  virtual QCoro::Task<ProcessOutput> run(QString program, QStringList arguments, int timeoutMs = 60000) = 0;
  // Starts without waiting; false when it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;

  static ProcessRunner& system();
};

}  // namespace pd::desktop
