/*
 * Shared stdout and stderr streams plus the help and error helpers that every palmdeck-cli command
 * uses to produce its output and exit codes.
 */
#include "cli/cli_support.h"

#include "cli/cli_app.h"
#include "input/connection_service.h"

namespace pd::cli {

// A function-local static, so all commands write through one buffered stream; callers flush where
// output must appear at once.
QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

QTextStream& err() {
  static QTextStream s(stderr);
  return s;
}

bool asksForHelp(const QStringList& args) {
  return !args.isEmpty() && (args[0] == QLatin1StringView("--help") || args[0] == QLatin1StringView("-h"));
}

int usageError(const QString& message, const char* help) {
  err() << "palmdeck-cli: " << message << "\n\n" << help;
  err().flush();
  return kUsage;
}

int reportConnectFailure(const ConnectionService& connection) {
  const QString message = connection.errorMessage();
  err() << "palmdeck-cli: " << message << '\n';
  err().flush();
  // The exit code is chosen from the message text: a message starting "Cannot reach" gives
  // kUnreachable, anything else kRefused.
  return message.startsWith(QLatin1StringView("Cannot reach")) ? kUnreachable : kRefused;
}

}  // namespace pd::cli
