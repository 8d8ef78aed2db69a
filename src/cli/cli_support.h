#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class ConnectionService;

// Small pieces every palmdeck-cli command shares.
namespace pd::cli {

QTextStream& out();
QTextStream& err();
// The first argument asks for help.
bool asksForHelp(const QStringList& args);
// Prints "palmdeck-cli: message" and the help text; returns the usage exit code.
int usageError(const QString& message, const char* help);
// Prints why a connect failed; returns its exit code (unreachable or refused).
int reportConnectFailure(const ConnectionService& connection);

}  // namespace pd::cli
