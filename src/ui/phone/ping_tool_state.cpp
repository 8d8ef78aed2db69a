/*
 * Runs the ping panel. When the target is the connected PC's own address, a phone-side loop times
 * a discovery probe once a second; any other target is handed to the PC as a streamed shell
 * command whose output is appended as it arrives. start validates the target, then _start picks
 * the mode, asks the PC's platform before building the command, and wires callbacks that reset the
 * handle and write a closing line. stop sets a flag both paths check and cancels the stream, and
 * _ended is the single place the running and stopping flags are cleared.
 */
#include "ui/phone/ping_tool_state.h"

#include <QPointer>

#include "core/delay.h"
#include "discovery/server_probe.h"
#include "files/file_transfer_client.h"

PingToolState::PingToolState(QObject* parent) : RemoteToolState(parent) {
  // The target starts as the PC's address.
  connect(this, &RemoteToolState::serverChanged, this, [this] {
    // Fills the target only while it is empty, so a typed address survives a server change;
    // changed is emitted either way because usesMobile and presets depend on the server.
    if (_target.isEmpty()) _target = serverIp();
    emit changed();
  });
}

PingToolState::~PingToolState() {
  // Closing the panel ends the PC's ping; a phone-side loop ends at its next check.
  if (_handle) _handle->cancel();
}

void PingToolState::setTarget(const QString& target) {
  if (target == _target) return;
  _target = target;
  emit changed();
}

bool PingToolState::usesMobile() const {
  const QString pc = serverIp().trimmed();
  return !pc.isEmpty() && _target.trimmed() == pc;
}

QString PingToolState::gatewayGuess(const QString& address) {
  if (address.indexOf(QLatin1Char('.'), 1) < 0) return QString();
  return address.left(address.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".1");
}

QStringList PingToolState::presets() const {
  const QString pc = serverIp().trimmed();
  QStringList list;
  if (!pc.isEmpty()) list << pc;
  list << QStringLiteral("1.1.1.1") << QStringLiteral("8.8.8.8");
  const QString gateway = gatewayGuess(pc);
  // The gateway is skipped when it would repeat the PC, e.g. a PC at 192.168.1.1.
  if (!gateway.isEmpty() && gateway != pc) list << gateway;
  return list;
}

bool PingToolState::isPlainHost(const QString& target) {
  // An empty target and one starting with "-" are refused before any character is checked.
  if (target.isEmpty() || target.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : target) {
    const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                    (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                    c == QLatin1Char(':') || c == QLatin1Char('_');
    if (!ok) return false;
  }
  return true;
}

QString PingToolState::pingCommand(const QString& target, bool windows) {
  // Example: "example.org" gives "ping -t example.org" for Windows and "ping example.org"
  // otherwise.
  return (windows ? QStringLiteral("ping -t ") : QStringLiteral("ping ")) + target;
}

void PingToolState::toggle() {
  if (_running)
    stop();
  else
    start();
}

void PingToolState::startWith(const QString& address) {
  if (_running) return;
  setTarget(address);
  start();
}

void PingToolState::clear() {
  if (_output.isEmpty()) return;
  _output.clear();
  emit changed();
}

void PingToolState::_append(const QString& text, bool scroll) {
  _output += text;
  emit changed();
  if (scroll) emit scrollToEnd();
}

void PingToolState::start() {
  const QString target = _target.trimmed();
  // Validation happens before the running check, so a bad target sets the error even while a ping
  // runs.
  if (target.isEmpty() || !isPlainHost(target)) {
    _error = QStringLiteral("Enter an IP address or hostname");
    emit changed();
    return;
  }
  if (_running) return;
  _start(target);
}

// Started without being awaited; the QPointer lets later steps see if the panel was destroyed
// across a suspension.
QCoro::Task<> PingToolState::_start(QString target) {
  QPointer<PingToolState> self(this);
  emit hideKeyboard();
  _running = true;
  _stopping = false;
  // Cleared here so a stop from the previous run does not end this one.
  _stopRequested = false;
  _error.clear();
  // The mode is fixed at start; changing the target while running does not switch it.
  _mobile = usesMobile();
  _output = QStringLiteral("ping ") + target + QStringLiteral(" > ") +
            (_mobile ? QStringLiteral("runs on Mobile") : QStringLiteral("runs on PC")) + QLatin1Char('\n');
  emit changed();
  emit scrollToEnd();
  if (_mobile) {
    co_await _mobileLoop(target);
    co_return;
  }
  // isWindows treats an unknown platform as Windows, so a failed probe still yields a "-t"
  // command.
  co_await ensurePlatform();  // "-t" or not depends on the PC's system
  if (!self) co_return;
  if (_stopRequested) {  // stopped while the platform was being asked
    _ended(QStringLiteral("\n--- stopped ---\n"));
    co_return;
  }
  auto onOutput = [self](QString text) {
    if (self) self->_append(text);
  };
  auto onExit = [self](int code) {
    if (!self) return;
    self->_handle.reset();
    // An exit code of -1 is reported as stopped; any other code, such as 0 or 1, as finished with
    // that code.
    self->_ended(code == -1 ? QStringLiteral("\n--- stopped ---\n")
                            : QStringLiteral("\n--- finished (exit %1) ---\n").arg(code));
  };
  auto onError = [self](QString message) {
    if (!self) return;
    self->_handle.reset();
    self->_error = message;
    self->_ended(QStringLiteral("--- error: ") + message + QStringLiteral(" ---\n"));
  };
  // _handle is set only once the command is launched, so a stop before this point acts through
  // _stopRequested alone.
  _handle = client().streamCommand(pingCommand(target, isWindows()), onOutput, onExit, onError);
}

void PingToolState::_ended(const QString& line) {
  _running = false;
  _stopping = false;
  _append(line);
}

void PingToolState::stop() {
  // A second stop while the first is pending, or a stop with nothing running, does nothing.
  if (!_running || _stopping) return;
  _stopping = true;
  emit changed();
  // The phone-side loop ends after its current cycle; the PC's ping ends with its stream.
  _stopRequested = true;
  if (_handle) _handle->cancel();
}

QCoro::Task<> PingToolState::_mobileLoop(QString target) {
  QPointer<PingToolState> self(this);
  const quint16 port = static_cast<quint16>(discoveryPort());
  while (self && !_stopRequested) {
    const std::optional<pd::discovery::ProbeReply> reply = co_await pd::discovery::probeServer(target, port, 2000);
    if (!self) co_return;
    const QString head = QStringLiteral("Reply from ") + target + QStringLiteral(": ");
    _append(head + (reply ? QStringLiteral("time=%1ms").arg(reply->elapsedMs) : QStringLiteral("request timed out")) +
            QLatin1Char('\n'));
    if (_stopRequested) break;
    // When the delay reports false the loop returns at once, without writing the stopped line.
    if (!co_await pd::Delay(this, 1000)) co_return;
  }
  if (!self) co_return;
  _ended(QStringLiteral("\n--- stopped ---\n"));
}
