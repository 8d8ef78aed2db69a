/*
 * Runs the desktop's UDP responder. Once start binds the socket, each readyRead drains the pending
 * datagrams and answers the exact probe text with a payload from answerPayload. The answer goes
 * back to the sender's address and port. A failed bind is retried on the injected clock until a
 * bind succeeds or stop cancels the timer.
 */
#include "discovery/discovery_service.h"

#include <QNetworkDatagram>
#include <QSysInfo>
#include <QUdpSocket>

#include "core/log.h"
#include "core/utf8.h"
#include "discovery/discovered_server.h"

DiscoveryService::DiscoveryService(quint16 port, pd::Clock& clock, QObject* parent)
    : QObject(parent), _port(port), _clock(clock) {}

DiscoveryService::~DiscoveryService() { stop(); }

quint16 DiscoveryService::boundPort() const { return _socket ? _socket->localPort() : 0; }

void DiscoveryService::start(std::function<bool()> isRunning) {
  _isRunning = std::move(isRunning);
  // A second start only replaces the callback; an existing socket is kept.
  if (!_socket) _bind();
}

void DiscoveryService::stop() {
  if (_retryTimer) {
    _clock.stopTimer(_retryTimer);
    _retryTimer = 0;
  }
  if (_socket) {
    // Disconnecting first keeps readyRead from reaching _onPacket after stop. deleteLater puts off
    // the deletion until control returns to the event loop.
    _socket->disconnect(this);
    _socket->close();
    _socket->deleteLater();
    _socket = nullptr;
  }
}

void DiscoveryService::_bind() {
  // A pending retry is cleared first, so at most one retry timer is alive.
  if (_retryTimer) {
    _clock.stopTimer(_retryTimer);
    _retryTimer = 0;
  }
  auto* socket = new QUdpSocket(this);
  // No address sharing: a second responder on the same port must see the port as taken.
  if (!socket->bind(QHostAddress::AnyIPv4, _port, QAbstractSocket::DontShareAddress)) {
    PD_LOG(lcDiscovery, "Discovery: BIND FAILED (" + socket->errorString() + ") — retrying in 3s");
    socket->deleteLater();
    _socket = nullptr;
    _retryTimer = _clock.startTimer(kRetryMs, false, [this] {
      // The timer id is cleared before _bind, so a further failure can schedule the next attempt.
      _retryTimer = 0;
      _bind();
    });
    return;
  }
  _socket = socket;
  PD_LOG(lcDiscovery, QStringLiteral("Discovery: bound on :%1").arg(_socket->localPort()));
  connect(_socket, &QUdpSocket::readyRead, this, &DiscoveryService::_onPacket);
}

void DiscoveryService::_onPacket() {
  while (_socket && _socket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = _socket->receiveDatagram();
    // An invalid datagram ends the loop for this signal.
    if (!datagram.isValid()) return;
    const QHostAddress from = datagram.senderAddress();
    const quint16 fromPort = static_cast<quint16>(datagram.senderPort());
    const auto text = pd::decodeUtf8Strict(datagram.data());
    if (!text) {
      PD_LOG(lcDiscovery, "Discovery: error handling packet: invalid UTF-8 from " + from.toString());
      continue;
    }
    // Anything but the exact probe text gets no reply, including the probe with extra bytes.
    if (*text != QLatin1StringView(pd::proto::kDiscover)) continue;
    // Without a callback, the server reports itself as running.
    const bool running = _isRunning ? _isRunning() : true;
    const QByteArray answer =
        pd::discovery::answerPayload(QSysInfo::machineHostName(), pd::discovery::hostPlatform(), running);
    // A short or failed write is logged, and the loop moves on to the next datagram.
    if (_socket->writeDatagram(answer, from, fromPort) != answer.size()) {
      PD_LOG(lcDiscovery, "Discovery: error handling packet: " + _socket->errorString());
      continue;
    }
    PD_LOG(lcDiscovery, QStringLiteral("Discovery: replied running=%1 to %2:%3")
                            .arg(running ? QStringLiteral("true") : QStringLiteral("false"), from.toString())
                            .arg(fromPort));
  }
}
