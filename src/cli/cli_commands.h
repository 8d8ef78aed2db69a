#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ConnectionService;

// The commands of a `palmdeck-cli connect` session, one per line.
namespace pd::cli {

struct Command {
  QString verb;
  std::function<void(ConnectionService&)> send;  // the packets of the command (none for wait/quit)
  int waitMs = 0;                                // "wait": pause before the next command
  bool quit = false;
};

// Parses one command line. nullopt with a message in `error` for an unknown verb or bad
// arguments; nullopt with an empty `error` for a blank line or a comment ("#...").
std::optional<Command> parseCommand(const QString& line, QString* error);

// The session help text (one line per verb).
QString commandHelp();

}  // namespace pd::cli
