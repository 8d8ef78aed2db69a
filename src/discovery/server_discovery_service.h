#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>

#include "core/clock.h"
#include "core/constants.h"
#include "discovery/discovered_server.h"

class QUdpSocket;

struct ServerDiscoveryOptions {
  quint16 probePort = pd::kDiscoveryPort;
  QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
  // The phone's own addresses (loopback and link-local excluded); the system's by default.
  std::function<QList<QHostAddress>()> localAddresses;
};

// The phone's list of desktop servers that answer on its networks. It probes every /24
// broadcast address of the phone's interfaces and 255.255.255.255, and every known address
// (the seeds) by unicast: three bursts 400 ms apart at start, then every 3 s. Servers that
// stop answering are aged out; the socket is recreated with back-off when it fails or when
// answers stop arriving. Listeners hear `changed` after answers were stored and after an
// offline check removed servers.
class ServerDiscoveryService : public QObject {
  Q_OBJECT

 public:
  using Options = ServerDiscoveryOptions;

  explicit ServerDiscoveryService(pd::Clock& clock = pd::Clock::system(), Options options = {},
                                  QObject* parent = nullptr);
  ~ServerDiscoveryService() override;

  // Restarts from scratch: new generation, back-off reset, socket recreated, bursts sent.
  void start();
  // Adds seeds (trimmed, empty ones skipped, at most 8 kept, oldest dropped first) and
  // probes each at once.
  void applyKnownServers(const QStringList& addresses);
  // Current servers, most recently heard first.
  QList<DiscoveredServer> servers() const;
  // One status line for the empty-list display.
  QString sweepStatus() const;
  void dispose();

  QStringList broadcastTargets() const { return _broadcastTargets; }
  QStringList seeds() const { return _seeds; }
  bool hasSocket() const { return _socket != nullptr; }

  // Address helpers.
  static std::optional<quint32> _ipv4ToInt(const QString& text);
  static QString _intToIpv4(quint32 value);
  static QString _subnetBroadcast(const QString& address);  // empty when not IPv4
  static QStringList _subnetHosts(const QString& address);

  static constexpr int kBurstGapMs = 400;
  static constexpr int kProbePeriodMs = 3000;
  static constexpr int kOfflineCheckMs = 5000;
  static constexpr int kStaleSeconds = 10;
  static constexpr int kMaxMisses = 2;
  static constexpr int kWatchdogSeconds = 90;
  static constexpr int kMaxSeeds = 8;
  static constexpr int kMaxBackoffMs = 30000;

 signals:
  void changed();

 private:
  void _startNow(quint64 generation);
  void _burst(quint64 generation, int burst);
  void _teardownSocket();
  void _refreshNetworkTargets();
  void _sendDiscovery();
  void _sendUnicast(const QString& address);
  void _probeSeeds();
  void _handlePacket();
  bool _consumeResponse(const QByteArray& payload, const QHostAddress& from);
  void _handleStreamError(const QString& error);
  void _scheduleRebind(quint64 generation, const QString& reason);
  void _refreshOfflineServers();
  void _stopTimer(pd::Clock::TimerId& id);

  pd::Clock& _clock;
  Options _options;
  QMap<QString, DiscoveredServer> _servers;  // keyed by id
  QStringList _serverOrder;                  // ids in insertion order
  QMap<QString, int> _missCounts;
  QStringList _seeds;
  QUdpSocket* _socket = nullptr;
  pd::Clock::TimerId _probeTimer = 0;
  pd::Clock::TimerId _offlineTimer = 0;
  pd::Clock::TimerId _rebindTimer = 0;
  pd::Clock::TimerId _burstTimer = 0;
  int _rebindAttempts = 0;
  quint64 _generation = 0;
  std::optional<qint64> _lastPacketAt;
  bool _everSeen = false;
  QStringList _broadcastTargets{QStringLiteral("255.255.255.255")};
  QStringList _sweepHosts;
  int _sweepIndex = 0;
  int _streamErrors = 0;
};
