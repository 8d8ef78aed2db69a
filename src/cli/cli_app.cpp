/*
 * Dispatches palmdeck-cli's subcommands, running discover and connect here and handing files and
 * audio to their own runners. Discover starts a discovery service and prints each server the first
 * time its id shows up in a change notification. It stops the event loop at the first server or
 * when the listening time ends. Connect runs a Session that connects, queues commands from the
 * command line or from stdin lines, runs them in order with pauses for waits, and leaves the
 * server when done. Every path returns an ExitCode as the process status.
 */
#include "cli/cli_app.h"
#include "cli/cli_support.h"

#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <deque>

#include <unistd.h>

#include "cli/cli_commands.h"
#include "cli/cli_audio.h"
#include "cli/cli_files.h"
#include "core/json_text.h"
#include "discovery/server_discovery_service.h"

namespace pd::cli {
namespace {


const char kUsageText[] =
    "Usage: palmdeck-cli <command> [options]\n"
    "\n"
    "Commands:\n"
    "  discover   list Palmdeck servers on this network as they answer\n"
    "  connect    connect to a server and send input\n"
    "  files      list, download and upload the PC's files; run commands on it\n"
    "  audio      the PC's audio stream: status, or record it to a WAV file\n"
    "\n"
    "palmdeck-cli <command> --help shows the command's options.\n";

const char kDiscoverHelp[] =
    "Usage: palmdeck-cli discover [--seconds N] [--json] [--first] [--seed ADDRESS]...\n"
    "\n"
    "Probes every local network by broadcast (and each --seed address directly) and prints\n"
    "each server once, as it answers: name, address, platform and whether its input server\n"
    "is running.\n"
    "\n"
    "  --seconds N     listen for N seconds (default 3)\n"
    "  --json          one JSON object per line instead of tab-separated columns\n"
    "  --first         stop at the first server\n"
    "  --seed ADDRESS  also probe ADDRESS directly (repeatable)\n"
    "\n"
    "Exit status: 0 when a server was found, 5 when none answered, 1 on a usage error.\n";

const char kConnectHelp[] =
    "Usage: palmdeck-cli connect ADDRESS [COMMAND [ARGS...]]\n"
    "\n"
    "Connects to the server at ADDRESS as a phone. With a command after the address, sends\n"
    "that one command and leaves; otherwise reads commands from standard input, one per\n"
    "line, until end of input or \"quit\".\n"
    "\n";

const char kConnectExit[] =
    "\n"
    "Exit status: 0 done, 1 usage or command error, 2 server unreachable, 3 handshake\n"
    "refused or timed out, 4 connection lost during the session.\n";

// Plain mode gives tab-separated columns; JSON mode builds one object per line by hand, with
// appendString encoding each text value.
QString serverLine(const DiscoveredServer& s, bool json) {
  if (!json)
    return s.name + '\t' + s.address + '\t' + s.platform + '\t' +
           (s.running ? QStringLiteral("running") : QStringLiteral("not running"));
  QByteArray o("{\"name\":");
  pd::json::appendString(o, s.name);
  o.append(",\"address\":");
  pd::json::appendString(o, s.address);
  o.append(",\"platform\":");
  pd::json::appendString(o, s.platform);
  o.append(",\"running\":");
  o.append(s.running ? "true" : "false");
  o.append('}');
  return QString::fromUtf8(o);
}

// Options are read in one pass; --seconds and --seed take the next word only when one follows, and
// otherwise fall through to "unknown option".
int runDiscover(const QStringList& args, const Endpoints& endpoints) {
  double seconds = 3;
  bool json = false, first = false;
  QStringList seeds;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1StringView("--help") || a == QLatin1StringView("-h")) {
      out() << kDiscoverHelp;
      return kOk;
    } else if (a == QLatin1StringView("--json")) {
      json = true;
    } else if (a == QLatin1StringView("--first")) {
      first = true;
    } else if (a == QLatin1StringView("--seconds") && i + 1 < args.size()) {
      bool ok = false;
      seconds = args[++i].toDouble(&ok);
      // Negative or non-numeric values are refused; 0 is accepted and ends the listening window on
      // the next turn of the loop.
      if (!ok || seconds < 0) return usageError(QStringLiteral("--seconds expects a number"), kDiscoverHelp);
    } else if (a == QLatin1StringView("--seed") && i + 1 < args.size()) {
      seeds << args[++i];
    } else {
      return usageError("unknown option: " + a, kDiscoverHelp);
    }
  }

  ServerDiscoveryService::Options options;
  options.probePort = endpoints.discoveryPort;
  ServerDiscoveryService discovery(pd::Clock::system(), options);
  QSet<QString> printed;
  // This runs on every change to the list, so the set of printed ids keeps each server to one line
  // however often it is reported again.
  QObject::connect(&discovery, &ServerDiscoveryService::changed, [&] {
    for (const DiscoveredServer& s : discovery.servers()) {
      if (printed.contains(s.id)) continue;
      printed.insert(s.id);
      out() << serverLine(s, json) << '\n';
      out().flush();
      // exit only takes effect once control returns to the loop, so the rest of this pass still
      // prints.
      if (first) QCoreApplication::exit(kOk);
    }
  });
  discovery.start();
  discovery.applyKnownServers(seeds);
  // For example, 2.5 seconds becomes 2500 ms, and anything below a millisecond is dropped.
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
    QCoreApplication::exit(printed.isEmpty() ? kNoServers : kOk);
  });
  const int code = QCoreApplication::exec();
  discovery.dispose();
  // A timeout with nothing printed gives kNoServers, which is reported on stderr while stdout
  // stays empty.
  if (code == kNoServers) err() << "palmdeck-cli: no servers found\n";
  return code;
}

// Runs the commands of one connection: from the command line, or line by line from stdin.
class Session : public QObject {
 public:
  Session(const Endpoints& endpoints, QStringList commandWords)
      : _connection(endpoints.ports), _words(std::move(commandWords)) {
    _connection.setSoundEnabledSource([] { return false; });  // the command line plays no sound
  }

  // A drop to the error state is acted on only while the session is active; failures before begin
  // succeeds are handled by begin itself.
  int run(const QString& address) {
    QObject::connect(&_connection, &ConnectionService::changed, this, [this] {
      if (_active && _connection.state() == ConnectionState::error) {
        err() << "palmdeck-cli: connection lost: " << _connection.errorMessage() << '\n';
        finish(kConnectionLost);
      }
    });
    // begin is started from the event loop so that the coroutine runs inside exec rather than
    // before it.
    QTimer::singleShot(0, this, [this, address] { begin(address); });
    return QCoreApplication::exec();
  }

 private:
  // A failed connect exits with the code reportConnectFailure picks. On success, one-shot words
  // become a single pending line with input marked done; otherwise stdin is watched for lines.
  QCoro::Task<> begin(QString address) {
    const bool ok = co_await _connection.connect(address);
    if (!ok) {
      QCoreApplication::exit(reportConnectFailure(_connection));
      co_return;
    }
    _active = true;
    err() << "palmdeck-cli: connected to \"" << _connection.serverName() << "\" at " << address << '\n';
    err().flush();
    if (!_words.isEmpty()) {
      // The words are rejoined with single spaces into one line that parseCommand reads just like
      // a stdin line.
      _pending.push_back(_words.join(QLatin1Char(' ')));
      _inputDone = true;
    } else {
      _stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
      QObject::connect(_stdin, &QSocketNotifier::activated, this, [this] { readInput(); });
    }
    next();
  }

  // Reads up to 4096 bytes per notification and splits complete lines off _partial; "move 1
  // 2\nclick" queues "move 1 2" and keeps "click" until more data arrives. A read of 0 (end of
  // input) or an error stops the notifier and queues any unterminated last line.
  void readInput() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      _stdin->setEnabled(false);
      _inputDone = true;
      if (!_partial.isEmpty()) _pending.push_back(QString::fromUtf8(std::exchange(_partial, {})));
    } else {
      _partial.append(buf, n);
      qsizetype nl;
      while ((nl = _partial.indexOf('\n')) >= 0) {
        _pending.push_back(QString::fromUtf8(_partial.left(nl)));
        _partial.remove(0, nl + 1);
      }
    }
    // While a wait is pending, new lines are only queued; the wait's timer resumes next.
    if (!_busy) next();
  }

  // Runs queued commands until one waits, the queue is empty or the session ends.
  void next() {
    // next is also the wait timer's callback, so reaching it means any wait has ended.
    _busy = false;
    while (_active && !_pending.empty()) {
      const QString line = _pending.front();
      _pending.pop_front();
      // help is handled here because parseCommand would report it as an unknown command.
      if (line.trimmed().toLower() == QLatin1StringView("help")) {
        out() << commandHelp();
        out().flush();
        continue;
      }
      QString error;
      const auto command = parseCommand(line, &error);
      if (!command) {
        // Blank lines and # comments produce neither a command nor an error and are skipped.
        if (error.isEmpty()) continue;
        err() << "palmdeck-cli: " << error << '\n';
        err().flush();
        // In stdin mode, a bad line is reported and skipped.
        if (!_words.isEmpty()) return finish(kUsage);  // a one-shot command that cannot run
        continue;
      }
      if (command->quit) return finish(kOk);
      if (command->send) command->send(_connection);
      // The loop stops here and the timer re-enters next after waitMs; "wait 500", for example,
      // delays the following line by half a second.
      if (command->waitMs > 0) {
        _busy = true;
        QTimer::singleShot(command->waitMs, this, [this] { next(); });
        return;
      }
    }
    // Finishes with kOk only once input has ended and the queue is empty; a stdin session that is
    // still reading keeps waiting.
    if (_active && _inputDone && _pending.empty()) finish(kOk);
  }

  // The _active guard makes a second call, such as the error handler firing during leave, do
  // nothing.
  void finish(int code) {
    if (!_active) return;
    _active = false;
    if (_stdin) _stdin->setEnabled(false);
    // A lost connection exits at once, since there is no server left to say goodbye to; every
    // other code disconnects first.
    if (code == kConnectionLost) {
      QCoreApplication::exit(code);
      return;
    }
    leave(code);
  }

  // The event loop is stopped only after disconnect completes.
  QCoro::Task<> leave(int code) {
    co_await _connection.disconnect();
    QCoreApplication::exit(code);
  }

  ConnectionService _connection;
  QStringList _words;
  QSocketNotifier* _stdin = nullptr;
  QByteArray _partial;
  std::deque<QString> _pending;
  bool _active = false;
  bool _busy = false;
  bool _inputDone = false;
};

int runConnect(const QStringList& args, const Endpoints& endpoints) {
  if (args.isEmpty()) return usageError(QStringLiteral("connect needs an address"), kConnectHelp);
  if (asksForHelp(args)) {
    out() << kConnectHelp << commandHelp() << kConnectExit;
    return kOk;
  }
  // The first word is the address, and any remaining words form the one-shot command.
  Session session(endpoints, args.mid(1));
  return session.run(args[0]);
}

}  // namespace

int run(const QStringList& arguments, const Endpoints& endpoints) {
  // arguments[0] is the program name and is dropped.
  const QStringList args = arguments.mid(1);
  if (args.isEmpty()) return usageError(QStringLiteral("missing command"), kUsageText);
  const QString& command = args[0];
  if (command == QLatin1StringView("--help") || command == QLatin1StringView("-h") ||
      command == QLatin1StringView("help")) {
    out() << kUsageText;
    return kOk;
  }
  if (command == QLatin1StringView("discover")) return runDiscover(args.mid(1), endpoints);
  if (command == QLatin1StringView("connect")) return runConnect(args.mid(1), endpoints);
  if (command == QLatin1StringView("files")) return runFiles(args.mid(1), endpoints);
  if (command == QLatin1StringView("audio")) return runAudio(args.mid(1), endpoints);
  return usageError("unknown command: " + command, kUsageText);
}

}  // namespace pd::cli
