#include "discovery/server_probe.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QCoro/QCoroSignal>
#include <chrono>

#include "discovery/discovered_server.h"

namespace pd::discovery {

QCoro::Task<std::optional<ProbeReply>> probeServer(QString address, quint16 port, int timeoutMs) {
  const QHostAddress to(address.trimmed());
  if (to.isNull() || to.protocol() != QAbstractSocket::IPv4Protocol) co_return std::nullopt;
  QUdpSocket socket;
  if (!socket.bind(QHostAddress::AnyIPv4, 0)) co_return std::nullopt;
  QElapsedTimer watch;
  watch.start();
  const QByteArray probe(pd::proto::kDiscover);
  if (socket.writeDatagram(probe, to, port) < 0) co_return std::nullopt;
  const QByteArray prefix(pd::proto::kServerPrefix);
  while (watch.elapsed() < timeoutMs) {
    while (socket.hasPendingDatagrams()) {
      const QByteArray data = socket.receiveDatagram().data();
      // Lenient decoding: only the prefix matters here, and it is plain ASCII.
      if (QString::fromUtf8(data).startsWith(QLatin1StringView(prefix)))
        co_return ProbeReply{watch.elapsed(), data};
    }
    const int left = static_cast<int>(timeoutMs - watch.elapsed());
    if (left <= 0) break;
    // (QCoro's waitForReadyRead only waits on connected sockets; a probe's socket is not.)
    const std::chrono::milliseconds wait(left);
    co_await qCoro(&socket, &QUdpSocket::readyRead, wait);
  }
  co_return std::nullopt;
}

QCoro::Task<QString> probePlatform(QString address, quint16 port, int timeoutMs) {
  const std::optional<ProbeReply> reply = co_await probeServer(address, port, timeoutMs);
  if (!reply) co_return QString();
  const auto server = DiscoveredServer::fromDatagram(reply->payload, address, QDateTime::currentMSecsSinceEpoch());
  if (!server || server->platform == QLatin1StringView("unknown")) co_return QString();
  co_return server->platform;
}

}  // namespace pd::discovery
