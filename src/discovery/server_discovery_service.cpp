/*
 * Finds desktop servers from the phone side by sending the discovery probe over UDP and collecting
 * the answers. start binds a socket and works out the broadcast targets and a /24 sweep list. It
 * then sends three probe bursts before settling into a periodic probe and a periodic offline
 * check. Answers become DiscoveredServer records, kept in first-seen order. A generation counter,
 * bumped by start, dispose and the destructor, makes timers and signals from an earlier socket
 * ignore themselves. Bind failures or a closed socket lead to a rebind with a doubling back-off.
 */
#include "discovery/server_discovery_service.h"

#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>

#include "core/log.h"

namespace {

QList<QHostAddress> systemAddresses() {
  QList<QHostAddress> out;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    // Skips loopback interfaces and loopback or link-local addresses; IPv6 entries stay in the
    // list and are filtered out in _refreshNetworkTargets.
    if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& e : iface.addressEntries()) {
      const QHostAddress a = e.ip();
      if (!a.isLoopback() && !a.isLinkLocal()) out.append(a);
    }
  }
  return out;
}

void log(const QString& message) { PD_LOG(lcServerDiscovery, "ServerDiscovery: " + message); }

}  // namespace

ServerDiscoveryService::ServerDiscoveryService(pd::Clock& clock, Options options, QObject* parent)
    : QObject(parent), _clock(clock), _options(std::move(options)) {
  if (!_options.localAddresses) _options.localAddresses = systemAddresses;
}

ServerDiscoveryService::~ServerDiscoveryService() {
  // Bumping the generation first makes any callback still pending for this object treat itself as
  // stale.
  ++_generation;
  _teardownSocket();
}

// ---- addresses ----

std::optional<quint32> ServerDiscoveryService::_ipv4ToInt(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  quint32 value = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const int byte = p.toInt(&ok);
    if (!ok || byte < 0 || byte > 255) return std::nullopt;
    value = (value << 8) | static_cast<quint32>(byte);
  }
  return value;
}

QString ServerDiscoveryService::_intToIpv4(quint32 v) {
  return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

QString ServerDiscoveryService::_subnetBroadcast(const QString& address) {
  const auto v = _ipv4ToInt(address);
  return v ? _intToIpv4(*v | 0xFFu) : QString();
}

QStringList ServerDiscoveryService::_subnetHosts(const QString& address) {
  const auto v = _ipv4ToInt(address);
  if (!v) return {};
  QStringList hosts;
  hosts.reserve(254);
  // Keeps the first three octets and lists .1 to .254, leaving out .0 and .255.
  const quint32 base = *v & 0xFFFFFF00u;
  for (quint32 i = 1; i <= 254; ++i) hosts.append(_intToIpv4(base | i));
  return hosts;
}

// ---- lifecycle ----

void ServerDiscoveryService::_stopTimer(pd::Clock::TimerId& id) {
  if (id) _clock.stopTimer(id);
  id = 0;
}

void ServerDiscoveryService::start() {
  // The new generation voids pending bursts and rebinds from an earlier start. The attempt count
  // is reset, so the back-off starts again at one second.
  ++_generation;
  _rebindAttempts = 0;
  _stopTimer(_rebindTimer);
  _startNow(_generation);
}

void ServerDiscoveryService::dispose() {
  ++_generation;
  _teardownSocket();
  // Disconnecting every receiver of this object's signals means no changed() reaches listeners
  // after dispose.
  disconnect(this, nullptr, nullptr, nullptr);
}

void ServerDiscoveryService::_teardownSocket() {
  _stopTimer(_probeTimer);
  _stopTimer(_offlineTimer);
  _stopTimer(_rebindTimer);
  _stopTimer(_burstTimer);
  if (QUdpSocket* s = std::exchange(_socket, nullptr)) {
    // Disconnecting before close keeps the closing stateChanged from scheduling a rebind for a
    // socket that is being torn down.
    s->disconnect(this);
    s->close();
    s->deleteLater();
  }
}

void ServerDiscoveryService::_startNow(quint64 generation) {
  _teardownSocket();
  log(QStringLiteral("binding socket..."));
  auto* socket = new QUdpSocket(this);
  if (!socket->bind(_options.bindAddress, 0)) {
    log("FAILED TO START: " + socket->errorString());
    socket->deleteLater();
    _scheduleRebind(generation, QStringLiteral("bind failed"));
    return;
  }
  // If start or dispose ran during the bind, this socket is stale and is dropped unused.
  if (generation != _generation) {
    socket->deleteLater();
    return;
  }
  // Qt enables broadcast on every UDP socket it creates.
  _socket = socket;
  // Clearing the last packet time keeps the watchdog quiet until an answer arrives on this socket.
  _lastPacketAt.reset();
  log(QStringLiteral("socket bound on port %1").arg(_socket->localPort()));
  _refreshNetworkTargets();
  connect(_socket, &QUdpSocket::readyRead, this, &ServerDiscoveryService::_handlePacket);
  connect(_socket, &QUdpSocket::errorOccurred, this, [this] {
    if (_socket) _handleStreamError(_socket->errorString());
  });
  connect(_socket, &QUdpSocket::stateChanged, this, [this, generation](QAbstractSocket::SocketState state) {
    // Any drop to the unconnected state schedules a rebind under this socket's generation.
    if (state == QAbstractSocket::UnconnectedState) _scheduleRebind(generation, QStringLiteral("socket stream closed"));
  });
  _burst(generation, 1);
}

// Burst 1 runs at once, burst 2 after kBurstGapMs and burst 3 after twice that. After burst 3, the
// periodic probe and offline timers start and the back-off resets.
void ServerDiscoveryService::_burst(quint64 generation, int burst) {
  _burstTimer = 0;
  if (generation != _generation) return;
  _sendDiscovery();
  _probeSeeds();
  if (burst < 3) {
    _burstTimer = _clock.startTimer(kBurstGapMs, false, [this, generation, burst] { _burst(generation, burst + 1); });
    return;
  }
  _probeTimer = _clock.startTimer(kProbePeriodMs, true, [this] {
    _sendDiscovery();
    _probeSeeds();
  });
  _offlineTimer = _clock.startTimer(kOfflineCheckMs, true, [this] { _refreshOfflineServers(); });
  _rebindAttempts = 0;
  log(QStringLiteral("fully started"));
}

void ServerDiscoveryService::_refreshNetworkTargets() {
  QStringList targets;
  for (const QHostAddress& a : _options.localAddresses()) {
    if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    const QString broadcast = _subnetBroadcast(a.toString());
    if (!broadcast.isEmpty() && !targets.contains(broadcast)) targets.append(broadcast);
  }
  // The global broadcast always comes last, after one entry for each distinct subnet broadcast.
  if (!targets.contains(QStringLiteral("255.255.255.255"))) targets.append(QStringLiteral("255.255.255.255"));
  QStringList sweep;
  QSet<QString> seen;
  // Each seed adds its /24, with duplicates removed: two seeds in one subnet give 254 sweep hosts,
  // not 508.
  for (const QString& seed : _seeds)
    for (const QString& host : _subnetHosts(seed))
      if (!seen.contains(host)) {
        seen.insert(host);
        sweep.append(host);
      }
  _broadcastTargets = targets;
  _sweepHosts = sweep;
  _sweepIndex = 0;
  log("broadcast targets=[" + targets.join(QStringLiteral(", ")) +
      QStringLiteral("], iOS sweep hosts=%1").arg(_sweepHosts.size()));
}

// ---- probes ----

void ServerDiscoveryService::_sendDiscovery() {
  static const QByteArray probe(pd::proto::kDiscover);
  for (const QString& target : _broadcastTargets) {
    // Stops if the socket was torn down partway through.
    if (!_socket) return;
    if (_socket->writeDatagram(probe, QHostAddress(target), _options.probePort) < 0)
      log("broadcast to " + target + " error: " + _socket->errorString());
  }
}

void ServerDiscoveryService::_sendUnicast(const QString& address) {
  if (!_socket) return;
  static const QByteArray probe(pd::proto::kDiscover);
  const QHostAddress to(address);
  // Only numeric addresses are probed. A host name parses to a null address and is logged, not
  // resolved.
  if (to.isNull()) {
    log("unicast to " + address + " error: not a numeric address");
    return;
  }
  if (_socket->writeDatagram(probe, to, _options.probePort) < 0)
    log("unicast to " + address + " error: " + _socket->errorString());
}

void ServerDiscoveryService::_probeSeeds() {
  for (const QString& seed : _seeds) _sendUnicast(seed);
}

void ServerDiscoveryService::applyKnownServers(const QStringList& addresses) {
  bool added = false;
  for (const QString& raw : addresses) {
    const QString address = raw.trimmed();
    // Blank entries are skipped, and every remaining address is probed now, whether it is known or
    // not.
    if (address.isEmpty()) continue;
    if (!_seeds.contains(address)) {
      // New seeds go on the end, so the trim after the loop drops the oldest once the list grows
      // past kMaxSeeds.
      _seeds.append(address);
      added = true;
    }
    _sendUnicast(address);
  }
  while (_seeds.size() > kMaxSeeds) _seeds.removeFirst();
  // The targets and sweep list are rebuilt only when a new seed arrived.
  if (added) _refreshNetworkTargets();
}

// ---- answers ----

void ServerDiscoveryService::_handlePacket() {
  bool changedAny = false;
  while (_socket && _socket->hasPendingDatagrams()) {
    // The buffer is sized to the pending datagram; a negative size becomes an empty buffer.
    QByteArray payload(static_cast<qsizetype>(qMax<qint64>(_socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
    QHostAddress from;
    const qint64 n = _socket->readDatagram(payload.data(), payload.size(), &from);
    if (n < 0) break;
    payload.truncate(n);
    changedAny |= _consumeResponse(payload, from);
  }
  // One changed() is emitted per drained batch, however many answers it held.
  if (changedAny) emit changed();
}

bool ServerDiscoveryService::_consumeResponse(const QByteArray& payload, const QHostAddress& from) {
  // Answers from IPv4 peers may arrive as IPv4-mapped addresses on dual-stack sockets.
  bool ok = false;
  const quint32 v4 = from.toIPv4Address(&ok);
  const QString address = ok ? QHostAddress(v4).toString() : from.toString();
  QString error;
  const auto server = DiscoveredServer::fromDatagram(payload, address, _clock.nowMs(), &error);
  if (!server) {
    if (!error.isEmpty()) log("parse error: " + error);
    return false;
  }
  _lastPacketAt = _clock.nowMs();
  _everSeen = true;
  // An answer clears the server's miss count. A new id is added to the end of the order list,
  // while an existing one keeps its place and takes the newer record.
  _missCounts.remove(server->id);
  if (!_servers.contains(server->id)) _serverOrder.append(server->id);
  _servers.insert(server->id, *server);
  return true;
}

QList<DiscoveredServer> ServerDiscoveryService::servers() const {
  QList<DiscoveredServer> list;
  list.reserve(_serverOrder.size());
  for (const QString& id : _serverOrder) list.append(_servers.value(id));
  // Newest lastSeen first; the stable sort leaves servers with equal times in first-seen order.
  std::stable_sort(list.begin(), list.end(),
                   [](const DiscoveredServer& a, const DiscoveredServer& b) { return a.lastSeen > b.lastSeen; });
  return list;
}

// ---- ageing, errors, back-off ----

void ServerDiscoveryService::_refreshOfflineServers() {
  const qint64 now = _clock.nowMs();
  bool removed = false;
  // Iterates over a copy, because removals change _serverOrder during the loop.
  for (const QString& id : QStringList(_serverOrder)) {
    const DiscoveredServer& s = _servers[id];
    // The age is in whole seconds by integer division, so 15999 ms counts as 15 s.
    if ((now - s.lastSeen) / 1000 <= kStaleSeconds) continue;
    // A stale server gets a unicast probe at each check until its misses exceed kMaxMisses, and is
    // then dropped.
    const int misses = ++_missCounts[id];
    if (misses > kMaxMisses) {
      _missCounts.remove(id);
      _servers.remove(id);
      _serverOrder.removeOne(id);
      removed = true;
    } else {
      _sendUnicast(s.address);
    }
  }
  if (removed) emit changed();
  // Only after at least one answer: silence longer than kWatchdogSeconds clears the timestamp and
  // restarts, so the watchdog fires once per silence.
  if (_everSeen && _lastPacketAt && (now - *_lastPacketAt) / 1000 > kWatchdogSeconds) {
    _lastPacketAt.reset();
    log(QStringLiteral("no packets for 90 s though servers were seen before — rebinding socket"));
    start();
  }
}

void ServerDiscoveryService::_handleStreamError(const QString& error) {
  ++_streamErrors;
  // Logs the 1st, 25th, 50th and every later multiple of 25; the count is never reset.
  if (_streamErrors == 1 || _streamErrors % 25 == 0)
    log(error + QStringLiteral(" (non-fatal, ignored; %1 so far)").arg(_streamErrors));
}

void ServerDiscoveryService::_scheduleRebind(quint64 generation, const QString& reason) {
  // Stale generations, and calls made while a rebind is already pending, are ignored, so at most
  // one rebind waits at a time.
  if (generation != _generation || _rebindTimer) return;
  const int k = std::clamp(_rebindAttempts, 0, 5);
  // Delays run 1000, 2000, 4000, 8000 and 16000 ms, then 32000 from the sixth attempt on, each
  // capped at kMaxBackoffMs.
  const int delay = std::clamp(1000 << k, 1000, kMaxBackoffMs);
  ++_rebindAttempts;
  log(reason + QStringLiteral(" — rebinding in %1ms").arg(delay));
  _rebindTimer = _clock.startTimer(delay, false, [this, generation] {
    _rebindTimer = 0;
    if (generation == _generation) _startNow(generation);
  });
}

QString ServerDiscoveryService::sweepStatus() const {
  if (_sweepHosts.isEmpty()) return "Broadcast: " + _broadcastTargets.join(QStringLiteral(", "));
  QStringList networks;
  QMap<QString, QPair<int, int>> counts;  // network -> (done, total)
  for (int i = 0; i < _sweepHosts.size(); ++i) {
    const QString& host = _sweepHosts[i];
    const QString network = host.left(host.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".0/24");
    if (!counts.contains(network)) networks.append(network);
    auto& c = counts[network];
    c.second += 1;
    if (i < _sweepIndex) c.first += 1;
  }
  QStringList entries;
  // networks keeps the order in which each network first appears, since QMap would list them
  // sorted.
  for (const QString& n : networks)
    entries.append(n + QStringLiteral(" (%1/%2)").arg(counts[n].first).arg(counts[n].second));
  return "Sweeping " + entries.join(QStringLiteral("   "));
}
