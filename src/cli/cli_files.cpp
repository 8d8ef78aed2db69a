/*
 * Implements the `files` subcommand. runFiles checks the verb and its argument count against
 * kVerbs, connects as a phone through ConnectionService, then builds a FileTransferClient on the
 * file and command ports. The stream verb goes to streamCommand, and the session polls every 50 ms
 * until that command's finish callback fires. Every other verb goes through the operate coroutine,
 * which awaits one client call and returns an exit code. A FileTransferException becomes
 * kOperationFailed with its message on stderr. After a connected run the session disconnects and
 * ends the event loop with the code, which runFiles returns once exec comes back.
 */
#include "cli/cli_files.h"
#include "cli/cli_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include <unistd.h>

#include "core/delay.h"
#include "core/termination.h"
#include "files/file_transfer_client.h"
#include "files/pd_transfer.h"
#include "input/connection_service.h"
#include "input/data_usage.h"

namespace pd::cli {

// Printed for --help and appended after every usage error message.
const char kFilesHelp[] =
    "Usage: palmdeck-cli files ADDRESS VERB [ARGS...]\n"
    "\n"
    "Works on the PC's files and shell. Connects as a phone first (the PC serves files only\n"
    "to the phone that holds its connection).\n"
    "\n"
    "  ls [PATH]              list a folder (no PATH: the drives); one line per entry:\n"
    "                         \"dir\" or the size in bytes, a tab, the full path\n"
    "  get REMOTE [LOCALDIR]  download a file into LOCALDIR (default: this folder)\n"
    "  put LOCAL REMOTEDIR    upload a file into a folder of the PC\n"
    "  mkdir PARENT NAME      create a folder\n"
    "  mv PATH NEWNAME        rename a file or folder (it stays in its folder)\n"
    "  run COMMAND...         run a shell command, print its output, exit with its code\n"
    "  stream COMMAND...      print a command's output as it comes, until it ends or Ctrl-C\n"
    "                         (which stops it on the PC)\n"
    "\n"
    "get and put show a progress bar on a terminal.\n"
    "Exit status: 0 done (run: the command's own code), 1 usage error, 2 server unreachable,\n"
    "3 handshake refused, 6 the operation failed (the reason is printed).\n";

namespace {


// A one-line progress bar on a terminal, redrawn at most ten times a second.
class ProgressBar {
 public:
  // The bar draws only when stderr is a terminal, so redirected output gets no carriage-return
  // redraws.
  explicit ProgressBar(QString label) : _label(std::move(label)), _enabled(::isatty(STDERR_FILENO)) { _clock.start(); }
  void update(qint64 done, qint64 total) {
    // Draws at most once per 100 ms, but a call with done >= total always draws, so the final
    // state is never skipped.
    if (!_enabled || (done < total && _clock.elapsed() - _lastDraw < 100)) return;
    _lastDraw = _clock.elapsed();
    // Elapsed time is clamped to 1 ms so the rate below never divides by zero.
    const double seconds = std::max(0.001, _clock.elapsed() / 1000.0);
    // The multiplication happens in qint64 before the division, e.g. 3 of 4 MiB gives 75; a total
    // of 0 or less shows 100 %.
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
    // Each '#' stands for 5 %, so 75 % fills 15 of the 20 cells and pads 5 with spaces.
    const int filled = percent / 5;
    // The leading '\r' overwrites the previous draw in place. The trailing spaces blank out any
    // leftover characters from a longer earlier line.
    err() << '\r' << _label << " [" << QString(filled, QLatin1Char('#')) << QString(20 - filled, QLatin1Char(' '))
          << "] " << percent << "% " << DataUsage::formatBytes(done) << " / " << DataUsage::formatBytes(total) << "  "
          << DataUsage::formatBytes(static_cast<qint64>(done / seconds)) << "/s   ";
    err().flush();
  }
  void done() {
    if (!_enabled) return;
    // Ends the bar's line so later output starts on a fresh line.
    err() << '\n';
    err().flush();
  }

 private:
  QString _label;
  bool _enabled;
  QElapsedTimer _clock;
  // Starting at -1000 lets the very first update pass the 100 ms throttle.
  qint64 _lastDraw = -1000;
};

// runFiles has already checked the argument count for each verb, so the fixed indexes below are in
// range. Returns kUsage for a verb it does not handle; stream never reaches here.
QCoro::Task<int> operate(FileTransferClient& client, QString verb, QStringList args) {
  if (verb == QLatin1StringView("ls")) {
    // With no argument an empty path is sent, which the help text describes as listing the drives.
    // Folders are printed before files.
    const RemoteListing listing = co_await client.listFiles(args.value(0));
    for (const RemoteDir& d : listing.dirs) out() << "dir\t" << d.path << '\n';
    for (const RemoteFile& f : listing.files) out() << f.size << '\t' << f.path << '\n';
    co_return kOk;
  }
  if (verb == QLatin1StringView("get")) {
    ProgressBar bar(PDTransfer::baseName(args[0]));
    // The local folder defaults to the current working directory. The progress lambda captures the
    // bar by reference, and the bar outlives the awaited download in this frame.
    co_await client.downloadFile(args[0], args.value(1, QDir::currentPath()),
                                 [&](qint64 done, qint64 total) { bar.update(done, total); });
    bar.done();
    co_return kOk;
  }
  if (verb == QLatin1StringView("put")) {
    ProgressBar bar(QFileInfo(args[0]).fileName());
    // The file keeps its local name, without its folder, on the PC.
    co_await client.uploadFile(args[0], args[1], QFileInfo(args[0]).fileName(),
                               [&](qint64 done, qint64 total) { bar.update(done, total); });
    bar.done();
    co_return kOk;
  }
  if (verb == QLatin1StringView("mkdir")) {
    co_await client.createFolder(args[0], args[1]);
    co_return kOk;
  }
  if (verb == QLatin1StringView("mv")) {
    co_await client.renameItem(args[0], args[1]);
    co_return kOk;
  }
  if (verb == QLatin1StringView("run")) {
    // Arguments are joined with single spaces, so any quoting they had on the local command line
    // is lost.
    const CmdResult r = co_await client.runCommand(args.join(QLatin1Char(' ')));
    out() << r.output;
    out().flush();
    // Maps the code into 0–255: a negative code becomes 255, and e.g. 257 becomes 1.
    co_return r.exitCode < 0 ? 255 : r.exitCode & 0xFF;
  }
  co_return kUsage;
}

// Streams a command until it ends; Ctrl-C (or SIGTERM) stops it on the PC. The exit or
// error callback ends the session with the code it reports.
void streamCommand(FileTransferClient& client, const QString& command, std::function<void(int)> finish) {
  // Text is flushed as it arrives. A negative exit code is reported as 130, and an error prints
  // its reason and finishes with kOperationFailed.
  auto handle = client.streamCommand(
      command,
      [](const QString& text) {
        out() << text;
        out().flush();
      },
      [finish](int exitCode) { finish(exitCode < 0 ? 130 : exitCode & 0xFF); },
      [finish](const QString& error) {
        err() << "palmdeck-cli: " << error << '\n';
        finish(kOperationFailed);
      });
  // The returned handle is captured so that SIGINT/SIGTERM cancels the command on the PC.
  // onTerminationSignal ignores every call after the first.
  pd::onTerminationSignal([handle] { handle->cancel(); });
}

// Bounds on the argument count after the verb; 1000 leaves run and stream effectively unbounded.
struct Arity {
  const char* verb;
  int min, max;
};
constexpr Arity kVerbs[] = {{"ls", 0, 1},  {"get", 1, 2}, {"put", 2, 2},      {"mkdir", 2, 2},
                            {"mv", 2, 2},  {"run", 1, 1000}, {"stream", 1, 1000}};

}  // namespace

// args[0] is the address, args[1] the verb, and the rest are the verb's arguments.
int runFiles(const QStringList& args, const Endpoints& endpoints) {
  if (asksForHelp(args)) {
    out() << kFilesHelp;
    return kOk;
  }
  auto usage = [](const QString& message) { return usageError(message, kFilesHelp); };
  if (args.size() < 2) return usage(QStringLiteral("files needs an address and a verb"));
  const QString address = args[0];
  const QString verb = args[1];
  const QStringList rest = args.mid(2);
  const Arity* arity = nullptr;
  for (const Arity& a : kVerbs)
    if (verb == QLatin1StringView(a.verb)) arity = &a;
  if (!arity) return usage("unknown files verb: " + verb);
  if (rest.size() < arity->min || rest.size() > arity->max) return usage("wrong number of arguments for " + verb);
  // The local file is checked before connecting, so a mistyped path fails with kUsage without
  // touching the network.
  if (verb == QLatin1StringView("put") && !QFileInfo(rest[0]).isFile()) {
    err() << "palmdeck-cli: no such local file: " << rest[0] << '\n';
    return kUsage;
  }

  // The handshake admits this host on the file ports for as long as it holds the connection.
  ConnectionService connection(endpoints.ports);
  connection.setSoundEnabledSource([] { return false; });
  int code = kOk;
  // The lambda captures by reference. The locals it uses live until runFiles returns, which is
  // after exec ends.
  auto session = [&]() -> QCoro::Task<> {
    // On failure, reportConnectFailure picks the unreachable or refused code and the loop exits
    // without a disconnect.
    if (!co_await connection.connect(address)) {
      code = reportConnectFailure(connection);
      QCoreApplication::exit(code);
      co_return;
    }
    // Created only after the handshake, since per the help text the PC serves files only to the
    // phone holding its connection.
    FileTransferClient client(address, endpoints.filePort, endpoints.commandPort);
    if (verb == QLatin1StringView("stream")) {
      bool ended = false;
      streamCommand(client, rest.join(QLatin1Char(' ')), [&](int result) {
        code = result;
        ended = true;
      });
      while (!ended)  // the client lives on in this frame meanwhile
        if (!co_await pd::Delay(&connection, 50)) co_return;
      co_await connection.disconnect();
      QCoreApplication::exit(code);
      co_return;
    }
    try {
      // Any FileTransferException thrown inside operate's awaited calls lands in the handler
      // below.
      code = co_await operate(client, verb, rest);
    } catch (const FileTransferException& e) {
      err() << "palmdeck-cli: " << e.message() << '\n';
      code = kOperationFailed;
    }
    co_await connection.disconnect();
    QCoreApplication::exit(code);
  };
  // The coroutine runs until its first suspension; the rest continues inside the event loop that
  // exec starts.
  session();
  QCoreApplication::exec();
  return code;
}

}  // namespace pd::cli
