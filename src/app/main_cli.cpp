// palmdeck-cli: discover Palmdeck servers and control a PC from scripts or a terminal.

#include <QCoreApplication>
#include <QLoggingCategory>

#include "cli/cli_app.h"

int main(int argc, char* argv[]) {
  // Log lines (off unless QT_LOGGING_RULES enables palmdeck.*) read as plain text.
  qSetMessagePattern(QStringLiteral("%{message}"));
  QLoggingCategory::setFilterRules(QStringLiteral("palmdeck.*.debug=false"));
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("palmdeck-cli"));
  return pd::cli::run(QCoreApplication::arguments());
}
