#include "input/connection_service.h"

#include <QTcpSocket>
#include <QUdpSocket>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroSignal>
#include <chrono>

#include "core/log.h"
#include "core/utf8.h"
#include "input/pd_protocol.h"
#include "phone/app_settings.h"

// The one-shot slot for the handshake reply: filled by the first chunk, or failed by an
// error that comes first; whatever arrives later never changes it.
class HandshakeReply : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool settled() const { return text || error; }
  void fill(const QString& t) {
    if (settled()) return;
    text = t;
    emit done();
  }
  void fail(const QString& e) {
    if (settled()) return;
    error = e;
    emit done();
  }
  std::optional<QString> text;
  std::optional<QString> error;

 signals:
  void done();
};

QString connectionStateText(ConnectionState state) {
  switch (state) {
    case ConnectionState::disconnected: return QStringLiteral("ConnectionState.disconnected");
    case ConnectionState::connecting: return QStringLiteral("ConnectionState.connecting");
    case ConnectionState::connected: return QStringLiteral("ConnectionState.connected");
    case ConnectionState::error: return QStringLiteral("ConnectionState.error");
  }
  return {};
}

ConnectionService::ConnectionService(QObject* parent) : ConnectionService(Ports{}, parent) {}

ConnectionService::ConnectionService(Ports ports, QObject* parent)
    : QObject(parent), _ports(ports), _soundEnabled([] { return AppSettings::load().soundEnabled; }) {}

ConnectionService::~ConnectionService() {
  ++_attempt;
  _cleanup();
}

void ConnectionService::_log(const QString& message) const {
  PD_LOG(lcClient, "[PD-CLIENT " + pd::logTimeOfDay() + "] " + message);
}

void ConnectionService::_setState(ConnectionState state) {
  _log("state: " + connectionStateText(_state) + " → " + connectionStateText(state));
  _state = state;
  emit changed();
}

bool ConnectionService::_fail(const QString& errorMessage, const QString& logLine) {
  _log(logLine);
  _errorMessage = errorMessage;
  _setState(ConnectionState::error);
  _cleanup();
  return false;
}

QCoro::Task<bool> ConnectionService::connect(QString ip) {
  if (_state == ConnectionState::connecting || _state == ConnectionState::connected) {
    _log("connect() refused ip=" + ip + " — already " + connectionStateText(_state));
    co_return false;
  }
  QPointer<ConnectionService> self(this);
  const quint64 attempt = ++_attempt;
  auto stale = [&] { return !self || attempt != _attempt; };

  _log("connect() called ip=" + ip);
  _setState(ConnectionState::connecting);
  _errorMessage.clear();

  _log(QStringLiteral("Opening TCP socket to %1:%2").arg(ip).arg(_ports.control));
  auto* socket = new QTcpSocket(this);
  _socket = socket;
  if (_reply) _reply->deleteLater();
  auto* reply = new HandshakeReply(this);
  _reply = reply;
  socket->connectToHost(ip, _ports.control);
  const bool connected = co_await qCoro(socket).waitForConnected(kConnectTimeoutMs);
  if (stale()) co_return false;
  if (!connected) {
    const QString reason = socket->error() == QAbstractSocket::UnknownSocketError
                               ? QStringLiteral("Connection timed out")
                               : socket->errorString();
    co_return _fail("Cannot reach " + ip + " — " + reason, "SOCKET EXCEPTION: " + reason);
  }
  _log(QStringLiteral("Socket opened localPort=%1").arg(socket->localPort()));

  // The single reader: the first chunk fills the reply slot, later ones are only logged.
  _tcpReader = true;
  QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
    const QByteArray chunk = socket->readAll();
    const auto decoded = pd::decodeUtf8Strict(chunk);
    if (!decoded) {
      _log(QStringLiteral("TCP data received: %1 bytes that are not UTF-8").arg(chunk.size()));
      if (_reply) _reply->fail(QStringLiteral("handshake reply is not valid UTF-8"));
      return;
    }
    const QString text = decoded->trimmed();
    _log("TCP data received: \"" + text + "\"");
    if (_reply) _reply->fill(text);
  });
  QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // a close, reported by disconnected
    _log("TCP onError: " + socket->errorString());
    if (!_reply || _reply->settled())
      _onServerDisconnected();
    else
      _reply->fail(socket->errorString());
  });
  QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
    _log(QStringLiteral("TCP onDone — server closed connection"));
    _onServerDisconnected();
  });
  _log(QStringLiteral("Single TCP reader attached"));

  socket->write(pd::proto::kHello);
  socket->flush();
  _log(QStringLiteral("Hello sent, waiting for response..."));

  if (!reply->settled()) {
    co_await qCoro(reply, &HandshakeReply::done, std::chrono::milliseconds(kReplyTimeoutMs));
    if (stale()) co_return false;
  }
  if (reply->error) co_return _fail(*reply->error, "ERROR: " + *reply->error);
  if (!reply->text) co_return _fail(QStringLiteral("Timed out — is the PC app running?"), QStringLiteral("TIMEOUT"));

  const QString text = *reply->text;
  _log("Handshake response: \"" + text + "\"");
  if (!text.startsWith(QLatin1StringView(pd::proto::kOkPrefix))) {
    const QString error = "Exception: Bad handshake response: " + text;
    co_return _fail(error, "ERROR: " + error);
  }
  _serverName = text.mid(static_cast<qsizetype>(sizeof pd::proto::kOkPrefix - 1));
  _serverIp = ip;
  // Packets go to the address the control connection reached (also when `ip` is a name).
  _serverAddress = socket->peerAddress();
  _log("Handshake OK — server=\"" + _serverName + "\"");

  _udp = new QUdpSocket(this);
  if (!_udp->bind(QHostAddress::AnyIPv4, 0)) {
    const QString reason = _udp->errorString();
    co_return _fail("Cannot reach " + ip + " — " + reason, "SOCKET EXCEPTION: " + reason);
  }
  _log(QStringLiteral("UDP bound on port %1").arg(_udp->localPort()));

  _setState(ConnectionState::connected);
  _log(QStringLiteral("Connection complete ✓"));
  if (_sound && _soundEnabled && _soundEnabled()) _sound->onConnected(_serverIp);
  co_return true;
}

void ConnectionService::_onServerDisconnected() {
  if (_state != ConnectionState::connected) return;
  _log(QStringLiteral("Server disconnected"));
  _cleanup();
  _errorMessage = QStringLiteral("Server disconnected");
  _setState(ConnectionState::error);
  if (_sound) _sound->onDisconnected();
}

QCoro::Task<> ConnectionService::disconnect() {
  QPointer<ConnectionService> self(this);
  ++_attempt;  // an unfinished connect stops at its next step
  _log(QStringLiteral("disconnect() called"));
  if (_socket) {
    if (_socket->state() == QAbstractSocket::ConnectedState && _socket->write(pd::proto::kBye) > 0) {
      _socket->flush();
      _log(QStringLiteral("BYE sent"));
    } else {
      _log("Could not send BYE: " + _socket->errorString());
    }
  }
  _cleanup();
  if (_sound) {
    co_await _sound->onDisconnected();
    if (!self) co_return;
  }
  _setState(ConnectionState::disconnected);
}

void ConnectionService::dispose() {
  _log(QStringLiteral("dispose()"));
  ++_attempt;
  _cleanup();
  QObject::disconnect(this, nullptr, nullptr, nullptr);
}

void ConnectionService::_cleanup() {
  _log(QStringLiteral("_cleanup() sub=%1 socket=%2 udp=%3")
           .arg(_tcpReader ? QStringLiteral("true") : QStringLiteral("false"),
                _socket ? QStringLiteral("true") : QStringLiteral("false"),
                _udp ? QStringLiteral("true") : QStringLiteral("false")));
  // Fields are cleared before anything is closed, so an overlapping cleanup finds nothing.
  const bool hadReader = std::exchange(_tcpReader, false);
  QTcpSocket* socket = _socket.data();
  _socket.clear();
  QUdpSocket* udp = std::exchange(_udp, nullptr);
  if (socket) {
    if (hadReader) socket->disconnect(this);  // no handler of the old connection runs again
    socket->abort();
    socket->deleteLater();
  }
  if (udp) {
    udp->close();
    udp->deleteLater();
  }
  _serverIp.clear();
  _serverName.clear();
  _serverAddress.clear();
  _log(QStringLiteral("_cleanup() done"));
}

void ConnectionService::_sendUDP(const QByteArray& packet) {
  if (!_udp || _serverIp.isEmpty()) return;
  if (_udp->writeDatagram(packet, _serverAddress, _ports.input) < 0) _log("UDP send error: " + _udp->errorString());
}

void ConnectionService::sendMove(double dx, double dy) { _sendUDP(PDProtocol::movePacket(dx, dy)); }
void ConnectionService::sendScroll(double dx, double dy) { _sendUDP(PDProtocol::scrollPacket(dx, dy)); }
void ConnectionService::sendScrollEnd(double vx, double vy) { _sendUDP(PDProtocol::scrollEndPacket(vx, vy)); }
void ConnectionService::sendZoom(double delta) { _sendUDP(PDProtocol::zoomPacket(delta)); }
void ConnectionService::sendClick(const QString& button) { _sendUDP(PDProtocol::clickPacket(button)); }
void ConnectionService::sendButtonDown() { _sendUDP(PDProtocol::kButtonDownPacket); }
void ConnectionService::sendButtonUp() { _sendUDP(PDProtocol::kButtonUpPacket); }
void ConnectionService::sendKey(const QString& key, const QStringList& modifiers) {
  _sendUDP(PDProtocol::keyPacket(key, modifiers));
}
void ConnectionService::sendKeyDown() { _sendUDP(PDProtocol::kKeyDownPacket); }
void ConnectionService::sendKeyUp() { _sendUDP(PDProtocol::kKeyUpPacket); }

#include "connection_service.moc"
