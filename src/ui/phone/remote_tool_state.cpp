/*
 * Holds the connection details the files, terminal and ping panels share and builds their client
 * lazily. Changing the address, file port or command port drops the existing client so the next
 * client() call builds one for the new values; the discovery port only feeds the platform probe.
 * ensurePlatform asks the PC's discovery responder once for its platform when none was set.
 */
#include "ui/phone/remote_tool_state.h"

#include <QPointer>

#include "discovery/server_probe.h"
#include "files/file_transfer_client.h"

RemoteToolState::RemoteToolState(QObject* parent) : QObject(parent) {}
RemoteToolState::~RemoteToolState() = default;

void RemoteToolState::setServerIp(const QString& ip) {
  if (ip == _serverIp) return;
  _serverIp = ip;
  // Dropping the client means the next client() call connects to the new address.
  _client.reset();
  emit serverChanged();
}

void RemoteToolState::setFilePort(int port) {
  if (port == _filePort) return;
  _filePort = port;
  _client.reset();
  emit serverChanged();
}

void RemoteToolState::setCommandPort(int port) {
  if (port == _commandPort) return;
  _commandPort = port;
  _client.reset();
  emit serverChanged();
}

void RemoteToolState::setDiscoveryPort(int port) {
  if (port == _discoveryPort) return;
  _discoveryPort = port;
  // The client is kept: it does not use the discovery port.
  emit serverChanged();
}

void RemoteToolState::setPlatform(const QString& platform) {
  // "unknown" is stored as empty, so isWindows treats it like a platform nobody reported.
  const QString value = platform == QLatin1StringView("unknown") ? QString() : platform;
  if (value == _platform) return;
  _platform = value;
  emit platformChanged();
}

FileTransferClient& RemoteToolState::client() {
  if (!_client)
    _client = std::make_unique<FileTransferClient>(_serverIp, static_cast<quint16>(_filePort),
                                                   static_cast<quint16>(_commandPort));
  return *_client;
}

QCoro::Task<> RemoteToolState::ensurePlatform() {
  // Nothing is asked when the platform is known, a probe was already made, or there is no address.
  if (!_platform.isEmpty() || _platformAsked || _serverIp.isEmpty()) co_return;
  // Set before the await so a second call during the probe returns at once; a failed probe is not
  // retried.
  _platformAsked = true;
  QPointer<RemoteToolState> self(this);
  const QString address = _serverIp;
  const quint16 port = static_cast<quint16>(_discoveryPort);
  const QString platform = co_await pd::discovery::probePlatform(address, port, 2000);
  // A platform set by someone else during the probe wins over the probe's answer, and an empty
  // answer changes nothing.
  if (!self || platform.isEmpty() || !_platform.isEmpty()) co_return;
  setPlatform(platform);
}

QString RemoteToolState::errorText(std::exception_ptr error) {
  try {
    // Rethrowing sorts the failure by type: the client's exception gives its message, any other
    // std::exception its what() text.
    std::rethrow_exception(error);
  } catch (const FileTransferException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}
