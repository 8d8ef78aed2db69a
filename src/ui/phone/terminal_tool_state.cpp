/*
 * Runs one shell command at a time on the PC through the shared client and appends its full output
 * once it returns. run trims and rejects empty text or a second command, then _run echoes the
 * command, records it in the recent list, awaits the result and appends either the output with its
 * exit code or the error text.
 */
#include "ui/phone/terminal_tool_state.h"

#include <QPointer>

#include "files/file_transfer_client.h"

TerminalToolState::TerminalToolState(QObject* parent) : RemoteToolState(parent) {}

QStringList TerminalToolState::presets() const {
  // isWindows is also true while the platform is unknown, so those presets show until the PC says
  // otherwise.
  if (isWindows())
    return {QStringLiteral("ipconfig"), QStringLiteral("ipconfig /all"), QStringLiteral("systeminfo"),
            QStringLiteral("tasklist"), QStringLiteral("whoami"), QStringLiteral("ver"),
            QStringLiteral("hostname"), QStringLiteral("tree /F"), QStringLiteral("dir")};
  return {QStringLiteral("ip -brief address"), QStringLiteral("ip address"), QStringLiteral("uname -a"),
          QStringLiteral("ps -e"), QStringLiteral("whoami"), QStringLiteral("uptime"),
          QStringLiteral("hostname"), QStringLiteral("ls -R"), QStringLiteral("ls -l")};
}

void TerminalToolState::clear() {
  if (_output.isEmpty()) return;
  _output.clear();
  emit changed();
}

bool TerminalToolState::run(const QString& text) {
  const QString command = text.trimmed();
  if (command.isEmpty() || _running) return false;
  // Started without being awaited; run returns before the command finishes.
  _run(command);
  return true;
}

QCoro::Task<> TerminalToolState::_run(QString command) {
  QPointer<TerminalToolState> self(this);
  emit hideKeyboard();
  _running = true;
  _error.clear();
  // Separates each run from the previous one with a blank line.
  if (!_output.isEmpty()) _output += QLatin1Char('\n');
  _output += QStringLiteral("> ") + command + QLatin1Char('\n');
  // A command already in the list keeps its place and is not moved to the front.
  if (!_recent.contains(command)) {
    _recent.prepend(command);
    // With 15 entries, a new command pushes the oldest one out.
    if (_recent.size() > kRecentMax) _recent.removeLast();
  }
  emit changed();
  emit scrollToEnd();
  std::exception_ptr failure;
  CmdResult result;
  // The failure is only captured here, so members are touched after the check that the panel still
  // exists.
  try {
    result = co_await client().runCommand(command);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;  // the panel was closed: the result is dropped
  _running = false;
  if (failure) {
    _error = errorText(failure);
    _output += QStringLiteral("--- error: ") + _error + QStringLiteral(" ---\n");
  } else {
    // Ensures the exit line starts on its own line; empty output gets no extra newline.
    if (!result.output.isEmpty() && !result.output.endsWith(QLatin1Char('\n'))) result.output += QLatin1Char('\n');
    _output += result.output + QStringLiteral("--- exit %1 ---\n").arg(result.exitCode);
  }
  emit changed();
  emit scrollToEnd();
}
