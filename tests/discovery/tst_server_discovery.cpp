// The phone's searcher on loopback, against the real responder and scripted answerers, on
// a replayed clock.

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QSysInfo>
#include <QUdpSocket>
#include <QtTest>

#include "discovery/discovery_service.h"
#include "discovery/server_discovery_service.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/network_guard.h"

namespace {

// A desktop at `address` that answers each probe with `answer` (when set).
struct Answerer {
  QUdpSocket socket;
  QByteArray answer;
  int probes = 0;
  Answerer(const QString& address, quint16 port, QByteArray text) : answer(std::move(text)) {
    QVERIFY(socket.bind(QHostAddress(address), port));
    QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        ++probes;
        if (!answer.isEmpty()) socket.writeDatagram(answer, d.senderAddress(), d.senderPort());
      }
    });
  }
};

QByteArray answerNamed(const char* name) { return QByteArray(R"(PD_SERVER:{"name":")") + name + R"("})"; }

}  // namespace

class TestServerDiscovery : public QObject {
  Q_OBJECT

  pd::test::ManualClock clock;
  quint16 port = 0;

  ServerDiscoveryService::Options loopbackOptions() {
    ServerDiscoveryService::Options o;
    o.probePort = port;
    o.localAddresses = [] { return QList<QHostAddress>{}; };
    return o;
  }

  // Moves the replayed clock on and lets the answers of the probes it sent arrive.
  void advance(int ms) {
    clock.advance(ms);
    QTest::qWait(30);
  }

 private slots:
  void initTestCase() { PD_REQUIRE_PRIVATE_NETWORK(); }

  void init() {
    // A free port for this test's responder or answerers.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    port = probe.localPort();
  }

  void findsTheResponderThroughASeed() {
    DiscoveryService responder(port);
    responder.start([] { return false; });
    ServerDiscoveryService discovery(clock, loopbackOptions());
    QSignalSpy changed(&discovery, &ServerDiscoveryService::changed);
    discovery.start();
    discovery.applyKnownServers({QStringLiteral(" 127.0.0.1 "), QString()});
    QCOMPARE(discovery.seeds(), QStringList{"127.0.0.1"});
    QTRY_COMPARE(discovery.servers().size(), 1);
    const DiscoveredServer s = discovery.servers().first();
    QCOMPARE(s.id, QSysInfo::machineHostName() + "@127.0.0.1");
    QCOMPARE(s.running, false);
    QCOMPARE(s.platform, pd::discovery::hostPlatform());
    QVERIFY(changed.count() >= 1);
  }

  void keepsTheLastEightSeeds() {
    ServerDiscoveryService discovery(clock, loopbackOptions());
    QStringList ten;
    for (int i = 1; i <= 10; ++i) ten << QStringLiteral("10.0.%1.1").arg(i);
    discovery.applyKnownServers(ten);
    QCOMPARE(discovery.seeds(), ten.mid(2));
    discovery.applyKnownServers({QStringLiteral("10.0.5.1")});  // known already: no change
    QCOMPARE(discovery.seeds(), ten.mid(2));
  }

  void silentServerAgesOutAndRevives() {
    Answerer desk(QStringLiteral("127.0.0.2"), port, answerNamed("desk"));
    ServerDiscoveryService discovery(clock, loopbackOptions());
    discovery.start();
    discovery.applyKnownServers({QStringLiteral("127.0.0.2")});
    QTRY_COMPARE(discovery.servers().size(), 1);
    advance(800);         // bursts 2 and 3, both answered; the offline checks run 5 s apart from here
    desk.answer.clear();  // silent from t = 0
    QSignalSpy changed(&discovery, &ServerDiscoveryService::changed);

    advance(15000);  // checks at 5, 10 (not stale: 10 whole seconds), 15 (first miss)
    advance(5000);   // 20: second miss, still listed
    QCOMPARE(discovery.servers().size(), 1);
    QCOMPARE(changed.count(), 0);
    QVERIFY(desk.probes >= 2 + 8);  // stale checks probe it directly, besides the 3 s probes
    advance(4999);
    QCOMPARE(discovery.servers().size(), 1);
    advance(1);  // 25: third stale check removes it
    QCOMPARE(discovery.servers().size(), 0);
    QCOMPARE(changed.count(), 1);

    // Revival before the third check restarts the miss count from zero.
    desk.answer = answerNamed("desk");
    advance(3000);  // the next periodic probe finds it again
    QCOMPARE(discovery.servers().size(), 1);
    desk.answer.clear();
    advance(12000 + 5000);  // two misses
    desk.answer = answerNamed("desk");
    advance(3000);   // answered again
    desk.answer.clear();
    advance(12000);  // would have been the third miss without the answer
    QCOMPARE(discovery.servers().size(), 1);
  }

  void newestAnswerFirst() {
    Answerer a(QStringLiteral("127.0.0.2"), port, answerNamed("alpha"));
    Answerer b(QStringLiteral("127.0.0.3"), port, {});
    ServerDiscoveryService discovery(clock, loopbackOptions());
    discovery.start();
    discovery.applyKnownServers({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QTRY_COMPARE(discovery.servers().size(), 1);
    a.answer.clear();
    b.answer = answerNamed("beta");
    advance(400);  // the second burst
    QCOMPARE(discovery.servers().size(), 2);
    QCOMPARE(discovery.servers().at(0).name, QStringLiteral("beta"));
    a.answer = answerNamed("alpha");
    b.answer.clear();
    advance(400);
    QCOMPARE(discovery.servers().at(0).name, QStringLiteral("alpha"));
  }

  void badAnswersListNothing() {
    Answerer bad(QStringLiteral("127.0.0.2"), port, QByteArray(R"(PD_SERVER:{"running":"yes"})"));
    pd::test::LogCapture log;
    ServerDiscoveryService discovery(clock, loopbackOptions());
    discovery.start();
    discovery.applyKnownServers({QStringLiteral("127.0.0.2")});
    QTRY_VERIFY(log.countStartingWith(QStringLiteral("ServerDiscovery: parse error: ")) >= 1);
    bad.answer = "hello";  // not an answer: ignored silently
    advance(800);
    QVERIFY(discovery.servers().isEmpty());
  }

  void bindFailuresBackOff() {
    pd::test::LogCapture log;
    ServerDiscoveryService::Options o = loopbackOptions();
    o.bindAddress = QHostAddress(QStringLiteral("192.0.2.1"));  // not an address of this host
    ServerDiscoveryService discovery(clock, o);
    discovery.start();
    for (int i = 0; i < 7; ++i) advance(30000);
    QStringList delays;
    for (const QString& l : log.lines())
      if (l.startsWith(QStringLiteral("ServerDiscovery: bind failed — rebinding in "))) delays << l.section(' ', -1);
    QCOMPARE(delays.mid(0, 8), (QStringList{"1000ms", "2000ms", "4000ms", "8000ms", "16000ms", "30000ms", "30000ms", "30000ms"}));
    QCOMPARE(log.countStartingWith(QStringLiteral("ServerDiscovery: FAILED TO START: ")), delays.size());
    discovery.start();  // a new start resets the back-off
    QVERIFY(log.lines().last().endsWith(QStringLiteral("rebinding in 1000ms")));
  }

  void broadcastTargetsAndStatus() {
    ServerDiscoveryService::Options o = loopbackOptions();
    o.localAddresses = [] {
      return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.37")), QHostAddress(QStringLiteral("fd00::5")),
                                 QHostAddress(QStringLiteral("192.168.1.99")), QHostAddress(QStringLiteral("10.8.0.2"))};
    };
    ServerDiscoveryService discovery(clock, o);
    QCOMPARE(discovery.sweepStatus(), QStringLiteral("Broadcast: 255.255.255.255"));
    discovery.start();
    QCOMPARE(discovery.broadcastTargets(), (QStringList{"192.168.1.255", "10.8.0.255", "255.255.255.255"}));
    QCOMPARE(discovery.sweepStatus(), QStringLiteral("Broadcast: 192.168.1.255, 10.8.0.255, 255.255.255.255"));
    discovery.applyKnownServers({QStringLiteral("10.0.0.5")});
    QCOMPARE(discovery.sweepStatus(), QStringLiteral("Sweeping 10.0.0.0/24 (0/254)"));
    discovery.applyKnownServers({QStringLiteral("10.0.0.9"), QStringLiteral("172.16.4.4"), QStringLiteral("pc.local")});
    QCOMPARE(discovery.sweepStatus(), QStringLiteral("Sweeping 10.0.0.0/24 (0/254)   172.16.4.0/24 (0/254)"));
  }

  void addressHelpers() {
    QCOMPARE(ServerDiscoveryService::_ipv4ToInt(QStringLiteral("192.168.1.37")), std::optional<quint32>(0xC0A80125));
    QCOMPARE(ServerDiscoveryService::_ipv4ToInt(QStringLiteral("1.2.3")), std::nullopt);
    QCOMPARE(ServerDiscoveryService::_ipv4ToInt(QStringLiteral("1.2.3.256")), std::nullopt);
    QCOMPARE(ServerDiscoveryService::_ipv4ToInt(QStringLiteral("a.b.c.d")), std::nullopt);
    QCOMPARE(ServerDiscoveryService::_intToIpv4(0x0A000005), QStringLiteral("10.0.0.5"));
    const QStringList hosts = ServerDiscoveryService::_subnetHosts(QStringLiteral("10.0.0.5"));
    QCOMPARE(hosts.size(), 254);
    QCOMPARE(hosts.first(), QStringLiteral("10.0.0.1"));
    QCOMPARE(hosts.last(), QStringLiteral("10.0.0.254"));
  }

  void watchdogRestartsAfter90sOfSilence() {
    Answerer desk(QStringLiteral("127.0.0.2"), port, answerNamed("desk"));
    pd::test::LogCapture log;
    ServerDiscoveryService discovery(clock, loopbackOptions());
    discovery.start();
    discovery.applyKnownServers({QStringLiteral("127.0.0.2")});
    QTRY_COMPARE(discovery.servers().size(), 1);
    advance(800);  // the last answer, at the third burst
    desk.answer.clear();
    const QString line = QStringLiteral("ServerDiscovery: no packets for 90 s though servers were seen before — rebinding socket");
    for (int t = 0; t < 90000; t += 5000) advance(5000);
    QCOMPARE(log.count(line), 0);
    advance(5000);  // 95 s: more than 90 whole seconds
    QCOMPARE(log.count(line), 1);
    QVERIFY(discovery.hasSocket());
    advance(60000);  // the new socket has seen nothing yet: no second restart
    QCOMPARE(log.count(line), 1);
  }
};

QTEST_GUILESS_MAIN(TestServerDiscovery)
#include "tst_server_discovery.moc"
