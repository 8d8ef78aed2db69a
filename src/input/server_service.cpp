/*
 * Runs the PC side of the link: a TCP listener for the hello/bye handshake, a UDP socket for input
 * datagrams, and an optional file server. start() and stop() are coroutines guarded by a
 * generation counter, and after each await they check that no newer start or stop has taken over.
 * A TCP socket joins _connections on accept and becomes _clientSocket once _admit sends the OK
 * reply. Only datagrams from that client's address are decoded and emitted as mouseEvent, and only
 * while the state is clientConnected. An optional admission check makes a hello wait for an answer
 * before _admit runs.
 */
#include "input/server_service.h"

#include <QNetworkInterface>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <exception>

#include "core/delay.h"
#include "core/log.h"
#include "core/utf8.h"
#include "input/data_usage.h"

namespace {
// The largest UDP payload size. _datagram is allocated once at this size and reused for every
// read.
constexpr qint64 kMaxDatagram = 65536;
// Room for bursts of small move packets when the event loop is briefly busy; the kernel
// caps it at its own maximum.
constexpr int kUdpReceiveBuffer = 4 * 1024 * 1024;
}  // namespace

QString serverStateName(ServerState state) {
  switch (state) {
    case ServerState::stopped: return QStringLiteral("stopped");
    case ServerState::starting: return QStringLiteral("starting");
    case ServerState::waitingForClient: return QStringLiteral("waitingForClient");
    case ServerState::clientConnected: return QStringLiteral("clientConnected");
    case ServerState::error: return QStringLiteral("error");
  }
  // Reached only for a value outside the enumerators, which gives an empty name.
  return {};
}

ServerService::ServerService(QObject* parent) : ServerService(Ports{}, DataUsage::instance(), parent) {}

ServerService::ServerService(Ports ports, DataUsage& usage, QObject* parent)
    : QObject(parent), _ports(ports), _usage(usage), _datagram(kMaxDatagram, Qt::Uninitialized) {}

ServerService::~ServerService() {
  // Bumping the generation first makes any suspended start or admission coroutine return at its
  // next check.
  ++_generation;
  _dropClient();
  _closeSockets();
}

quint16 ServerService::tcpPort() const { return _tcpServer ? _tcpServer->serverPort() : 0; }
quint16 ServerService::udpPort() const { return _udpSocket ? _udpSocket->localPort() : 0; }

void ServerService::_setState(ServerState state) {
  _state = state;
  emit changed();
}

QCoro::Task<> ServerService::start(int retryCount) {
  // Each start takes a new generation. After each await, a mismatch means a later start or stop
  // took over, and this one quits.
  const quint64 generation = ++_generation;
  QPointer<ServerService> self(this);
  co_await _stop();
  if (!self || generation != _generation) co_return;

  _errorMessage.clear();
  _setState(ServerState::starting);
  _usage.reset();
  // Only the first attempt pauses here; retries have already waited their back-off.
  if (retryCount == 0) {
    if (!co_await pd::Delay(this, pd::limits::kServerStartPauseMs) || generation != _generation) co_return;
  }
  _localIP = _getLocalIP();

  QString error;
  if (!_bind(&error)) {
    // A busy port is recognised by matching the error text, not by an error code.
    const bool busy = error.contains(QLatin1StringView("10048")) ||
                      error.contains(QLatin1StringView("in use")) ||
                      error.contains(QLatin1StringView("address already"));
    if (busy && retryCount < pd::limits::kPortRetries) {
      const int attempt = retryCount + 1;
      // The wait grows linearly: attempt 1 waits one kPortRetryStepMs and attempt 3 waits three.
      const int waitMs = attempt * pd::limits::kPortRetryStepMs;
      PD_LOG(lcServer, QStringLiteral("PD Server: Port busy (attempt %1/5) — retrying in %2ms...")
                           .arg(attempt)
                           .arg(waitMs));
      if (!co_await pd::Delay(this, waitMs) || generation != _generation) co_return;
      // The retry re-enters start, which takes a new generation and runs _stop, closing the partly
      // bound sockets first.
      co_await start(attempt);
      co_return;
    }
    // Nothing half-bound stays open: a server in error admits no phone.
    _closeSockets();
    _errorMessage = busy ? QStringLiteral(
                               "Port 52001 is still in use.\nWait a few seconds and tap Restart, or "
                               "reboot the app.")
                         : QStringLiteral("Failed to start server.\n") + error;
    _setState(ServerState::error);
    co_return;
  }

  if (_fileServerFactory) {
    try {
      _fileServer = _fileServerFactory();
      if (_fileServer) {
        // The file server starts with an empty allowed client. _admit later allows the phone's IP,
        // and _dropClient empties it again.
        _fileServer->allowClient(QString());
        co_await _fileServer->start();
      }
    } catch (const std::exception& e) {
      // A file server failure is only logged; input serving still comes up.
      PD_LOG(lcServer, "PD Server: File transfer server failed to start: " + QString::fromUtf8(e.what()));
    }
    if (!self || generation != _generation) co_return;
  }

  PD_LOG(lcServer, "PD Server: Listening on " + _localIP);
  _setState(ServerState::waitingForClient);
}

bool ServerService::_bind(QString* error) {
  // The server is stored before listen, so on failure _closeSockets in start can still delete it.
  _tcpServer = new QTcpServer(this);
  if (!_tcpServer->listen(QHostAddress::AnyIPv4, _ports.tcp)) {
    *error = _tcpServer->errorString();
    return false;
  }
  connect(_tcpServer, &QTcpServer::newConnection, this, &ServerService::_onNewConnections);
  connect(_tcpServer, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    PD_LOG(lcServer, "PD Server: TCP server error: " + (_tcpServer ? _tcpServer->errorString() : QString()));
  });

  _udpSocket = new QUdpSocket(this);
  // DontShareAddress: a second server on the same port must fail, not share the traffic.
  if (!_udpSocket->bind(QHostAddress::AnyIPv4, _ports.udp, QAbstractSocket::DontShareAddress)) {
    *error = _udpSocket->errorString();
    return false;
  }
  _udpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kUdpReceiveBuffer);
  connect(_udpSocket, &QUdpSocket::readyRead, this, &ServerService::_onUDPData);
  return true;
}

void ServerService::_closeUdp() {
  if (_udpSocket) {
    // Disconnecting first keeps readyRead from reaching _onUDPData while the socket waits for
    // deleteLater.
    _udpSocket->disconnect(this);
    _udpSocket->close();
    _udpSocket->deleteLater();
    _udpSocket = nullptr;
  }
}

void ServerService::_closeSockets() {
  _closeUdp();
  if (_tcpServer) {
    _tcpServer->disconnect(this);
    _tcpServer->close();
    _tcpServer->deleteLater();
    _tcpServer = nullptr;
  }
  // Connections that never completed a handshake end with the server.
  const auto open = std::exchange(_connections, {});
  // The list is emptied before the loop; sockets already deleted show up as null QPointers and are
  // skipped.
  for (const QPointer<QTcpSocket>& s : open) {
    if (!s) continue;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
  }
}

QCoro::Task<> ServerService::stop() {
  ++_generation;  // abandons an unfinished start
  co_await _stop();
}

QCoro::Task<> ServerService::_stop() {
  QPointer<ServerService> self(this);
  _dropClient();
  // UDP closes before the file server's awaited stop, so no input is delivered meanwhile. The TCP
  // listener closes only after that stop.
  _closeUdp();
  if (auto fileServer = std::move(_fileServer)) {
    try {
      co_await fileServer->stop();
    } catch (const std::exception&) {
    }
    if (!self) co_return;
  }
  _closeSockets();
  // If the pause does not complete, the state is left as it was.
  if (!co_await pd::Delay(this, pd::limits::kServerStopPauseMs)) co_return;
  // The guard avoids a second changed signal when the state is already stopped.
  if (_state != ServerState::stopped) _setState(ServerState::stopped);
}

void ServerService::dispose() {
  // Cutting off every receiver first means the stop below emits nothing to them. Its task is not
  // awaited.
  disconnect(this, nullptr, nullptr, nullptr);
  stop();
}

QString ServerService::_getLocalIP() {
  try {
    QList<QHostAddress> first;
    bool firstSeen = false;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
      if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
      QList<QHostAddress> usable;
      for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
        const QHostAddress a = entry.ip();
        if (a.isLoopback() || a.isLinkLocal()) continue;
        usable.append(a);
      }
      if (usable.isEmpty()) continue;
      if (!firstSeen) {
        first = usable;
        firstSeen = true;
      }
      for (const QHostAddress& a : usable) {
        const QString text = a.toString();
        if (text.startsWith(QLatin1StringView("192.168.")) || text.startsWith(QLatin1StringView("10.")))
          return text;
      }
    }
    if (!first.isEmpty()) return first.first().toString();
  } catch (const std::exception& e) {
    PD_LOG(lcServer, "PD Server: Could not get local IP: " + QString::fromUtf8(e.what()));
  }
  return QStringLiteral("0.0.0.0");
}

void ServerService::_onNewConnections() {
  // Drains the whole queue on each signal, since one newConnection may stand for several sockets.
  while (_tcpServer && _tcpServer->hasPendingConnections()) {
    QTcpSocket* socket = _tcpServer->nextPendingConnection();
    if (!socket) break;
    socket->setParent(this);  // lives on when the listening socket closes
    _onClientConnected(socket);
  }
}

void ServerService::_onClientConnected(QTcpSocket* socket) {
  // When phones must be allowed first, a stranger's connection does not push the admitted
  // phone out; it is replaced only once the newcomer is admitted.
  if (_state == ServerState::clientConnected && !_admissionCheck) {
    PD_LOG(lcServer, "PD Server: New connection while client active — dropping old");
    _dropClient();
  }
  PD_LOG(lcServer, "PD Server: TCP connection from " + socket->peerAddress().toString());
  _connections.append(socket);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onTcpData(socket, socket->readAll()); });
  // A remote close reports both an error and the disconnection; the first ends listening.
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _onSocketClosed(socket); });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { _onSocketClosed(socket); });
}

void ServerService::_onSocketClosed(QTcpSocket* socket) {
  // Disconnecting first turns the second of the two signals into a no-op, so the socket is removed
  // and deleted once.
  socket->disconnect(this);
  _connections.removeAll(socket);
  _onClientGone(socket);
  socket->deleteLater();
}

void ServerService::_onTcpData(QTcpSocket* socket, const QByteArray& data) {
  _usage.addReceived(data.size());
  const auto decoded = pd::decodeUtf8Strict(data);
  if (!decoded) {
    PD_LOG(lcServer, QStringLiteral("PD Server: TCP received %1 bytes that are not UTF-8 — ignored").arg(data.size()));
    return;
  }
  // Trimming lets a hello or bye arrive with trailing whitespace such as a newline.
  const QString text = decoded->trimmed();
  PD_LOG(lcServer, "PD Server: TCP received: " + text);

  if (text.startsWith(QLatin1StringView(pd::proto::kHelloPrefix))) {
    // With an admission check, only a socket that is not already the client waits for approval.
    // The current client's repeated hello goes straight to _admit.
    if (_admissionCheck && socket != _clientSocket) {
      _admitWhenAllowed(socket);
      return;
    }
    _admit(socket);
  } else if (text == QLatin1StringView(pd::proto::kBye)) {
    PD_LOG(lcServer, "PD Server: Client sent BYE");
    _onClientGone(socket);
  }
}

QCoro::Task<> ServerService::_admitWhenAllowed(QPointer<QTcpSocket> socket) {
  if (_awaitingAdmission.contains(socket)) co_return;  // a repeated hello while the question is open
  _awaitingAdmission.append(socket);
  QPointer<ServerService> self(this);
  // The generation is taken before the await, so a stop or restart during the question cancels
  // this admission.
  const quint64 generation = _generation;
  const bool allowed = co_await _admissionCheck(socket->peerAddress().toString());
  if (!self) co_return;
  _awaitingAdmission.removeAll(socket);
  // Also removes entries for sockets deleted while waiting.
  _awaitingAdmission.removeAll(nullptr);
  if (!socket || generation != _generation || socket->state() != QAbstractSocket::ConnectedState) co_return;
  if (!allowed) {
    PD_LOG(lcServer, "PD Server: Handshake refused for " + socket->peerAddress().toString());
    socket->disconnect(this);
    _connections.removeAll(socket);
    socket->abort();
    socket->deleteLater();
    co_return;
  }
  _admit(socket);
}

void ServerService::_admit(QTcpSocket* socket) {
  // Another connection completing a handshake replaces the admitted phone.
  if (_clientSocket && _clientSocket != socket) _dropClient();
  const QByteArray reply = QByteArray(pd::proto::kOkPrefix) + QSysInfo::machineHostName().toUtf8();
  // A short write is handled as the client leaving. Any other client was already dropped above, so
  // the state falls back to waitingForClient.
  if (socket->write(reply) != reply.size()) {
    PD_LOG(lcServer, "PD Server: Failed to send OK: " + socket->errorString());
    _onClientGone(socket);
    return;
  }
  _usage.addSent(reply.size());
  socket->flush();
  _clientSocket = socket;
  // The address is kept as a QHostAddress for the exact match in _onUDPData, and as text for the
  // file server.
  _clientAddress = socket->peerAddress();
  _clientIP = _clientAddress.toString();
  if (_fileServer) _fileServer->allowClient(_clientIP);
  _setState(ServerState::clientConnected);
  PD_LOG(lcServer, "PD Server: Handshake OK with " + _clientIP);
}

void ServerService::_onClientGone(QTcpSocket* socket) {
  // Only the admitted client's loss resets state; a stranger closing or sending bye returns here.
  // With no client at all, it still falls through and sets waitingForClient.
  if (_clientSocket && _clientSocket != socket) return;
  PD_LOG(lcServer, "PD Server: Client disconnected — resetting for next connection");
  _dropClient();
  if (_state != ServerState::stopped) _setState(ServerState::waitingForClient);
}

void ServerService::_dropClient() {
  // Read before clearing, so clientDropped fires only when a client existed.
  const bool hadClient = !_clientSocket.isNull();
  if (QTcpSocket* s = _clientSocket.data()) {
    s->disconnect(this);
    _connections.removeAll(s);
    s->abort();
    s->deleteLater();
  }
  _clientSocket.clear();
  _clientIP.clear();
  _clientAddress.clear();
  if (_fileServer) _fileServer->allowClient(QString());
  if (hadClient) emit clientDropped();
}

void ServerService::_onUDPData() {
  // Only delivered events are counted; after kUdpBatch of them the call stops, and the rest stay
  // queued in the socket.
  int delivered = 0;
  while (_udpSocket && _udpSocket->hasPendingDatagrams()) {
    QHostAddress from;
    const qint64 n = _udpSocket->readDatagram(_datagram.data(), _datagram.size(), &from);
    if (n < 0) {
      PD_LOG(lcServer, "[PD-SERVER] UDP receive error: " + _udpSocket->errorString());
      break;
    }
    // A datagram is still read, and so discarded, when no client is admitted or its sender address
    // differs from the client's.
    if (_state != ServerState::clientConnected || _clientIP.isEmpty() || from != _clientAddress) continue;
    QString error;
    const auto event = MouseEvent::fromDatagram(QByteArrayView(_datagram.constData(), n), &error);
    if (event) {
      // Only datagrams that decode count toward received data usage.
      _usage.addReceived(n);
      emit mouseEvent(*event);
      ++delivered;
    } else {
      PD_LOG(lcServer, "[PD-SERVER] UDP parse error: " + error);
    }
    if (delivered >= pd::limits::kUdpBatch) break;
  }
}
