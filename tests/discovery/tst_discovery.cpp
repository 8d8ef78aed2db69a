// Discovery: the answer's text and record, and the desktop's responder over loopback.

#include <QNetworkDatagram>
#include <QSysInfo>
#include <QUdpSocket>
#include <QtTest>

#include "discovery/discovered_server.h"
#include "discovery/discovery_service.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace {
const QString kAddr = QStringLiteral("192.168.1.20");

// Sends `payload` to the responder and returns the answers that arrive within `ms`.
QList<QByteArray> ask(QUdpSocket& prober, quint16 port, const QByteArray& payload, int ms = 300) {
  // Sends one probe, then polls every 10 ms and stops at the first batch that holds any datagram,
  // so later answers are not waited for; an empty list means nothing came back within `ms` (300 ms
  // by default).
  prober.writeDatagram(payload, QHostAddress::LocalHost, port);
  QList<QByteArray> answers;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QTest::qWait(10);
    while (prober.hasPendingDatagrams()) answers << prober.receiveDatagram().data();
    if (!answers.isEmpty()) break;
  }
  return answers;
}
}  // namespace

class TestDiscovery : public QObject {
  Q_OBJECT

 private slots:
  void answerText() {
    // The name's quotes are escaped inside the JSON, so `DESK "1"` appears as `DESK \"1\"`. The
    // keys always come in the order name, platform, port, version, running, and the port is 52001
    // in both cases whatever the inputs.
    QCOMPARE(pd::discovery::answerPayload(QStringLiteral("DESK \"1\""), QStringLiteral("windows"), true),
             QByteArray("PD_SERVER:{\"name\":\"DESK \\\"1\\\"\",\"platform\":\"windows\",\"port\":52001,"
                        "\"version\":\"1\",\"running\":true}"));
    QCOMPARE(pd::discovery::answerPayload(QStringLiteral("pc"), QStringLiteral("linux"), false),
             QByteArray(R"(PD_SERVER:{"name":"pc","platform":"linux","port":52001,"version":"1","running":false})"));
  }

  void readsAnswers_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("running");
    QTest::newRow("full") << QByteArray(R"(PD_SERVER:{"name":"pc","platform":"windows","port":52001,"version":"1","running":false})")
                          << "pc@" + kAddr << "pc" << "windows" << false;
    // With `name` absent, the id is built from "null" while the shown name falls back to
    // "Palmdeck". The platform falls back to "unknown" and running to true.
    QTest::newRow("empty object") << QByteArray("PD_SERVER:{}") << "null@" + kAddr << "Palmdeck" << "unknown" << true;
    // A JSON null counts as a missing key, so this row expects exactly the defaults of the empty
    // object.
    QTest::newRow("nulls are absent") << QByteArray(R"(PD_SERVER:{"name":null,"running":null,"port":null})")
                                      << "null@" + kAddr << "Palmdeck" << "unknown" << true;
    QTest::newRow("extra keys") << QByteArray(R"(PD_SERVER:{"name":"x","extra":[1]})") << "x@" + kAddr << "x" << "unknown" << true;
  }
  void readsAnswers() {
    QFETCH(QByteArray, datagram);
    QString error;
    // 1234 is passed through unchanged as `lastSeen`, which is checked below.
    const auto s = DiscoveredServer::fromDatagram(datagram, kAddr, 1234, &error);
    QVERIFY2(s, qPrintable(error));
    QTEST(s->id, "id");
    QTEST(s->name, "name");
    QTEST(s->platform, "platform");
    QTEST(s->running, "running");
    QCOMPARE(s->address, kAddr);
    QCOMPARE(s->lastSeen, 1234);
  }

  void rejectsAnswers_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("logged");  // a parse error, not simply another kind of datagram
    QTest::newRow("probe") << QByteArray("PD_DISCOVER") << false;
    // Datagrams without the exact `PD_SERVER:` prefix are refused without error text, so they
    // count as some other kind of packet.
    QTest::newRow("other prefix") << QByteArray("PD_SERVERX{}") << false;
    QTest::newRow("bad utf-8") << QByteArray("PD_SERVER:{\"name\":\"\xff\"}") << true;
    QTest::newRow("bad json") << QByteArray("PD_SERVER:{") << true;
    QTest::newRow("array") << QByteArray("PD_SERVER:[]") << true;
    QTest::newRow("name number") << QByteArray(R"(PD_SERVER:{"name":1})") << true;
    QTest::newRow("platform bool") << QByteArray(R"(PD_SERVER:{"platform":true})") << true;
    QTest::newRow("version number") << QByteArray(R"(PD_SERVER:{"version":1})") << true;
    QTest::newRow("port string") << QByteArray(R"(PD_SERVER:{"port":"52001"})") << true;
    // The port must be a whole number; 52001.5 is rejected even though it is numeric.
    QTest::newRow("port fraction") << QByteArray(R"(PD_SERVER:{"port":52001.5})") << true;
    QTest::newRow("running string") << QByteArray(R"(PD_SERVER:{"running":"yes"})") << true;
  }
  void rejectsAnswers() {
    QFETCH(QByteArray, datagram);
    QFETCH(bool, logged);
    QString error;
    QVERIFY(!DiscoveredServer::fromDatagram(datagram, kAddr, 0, &error));
    // Error text is filled in only when the prefix matched but the body failed to parse.
    QCOMPARE(!error.isEmpty(), logged);
  }

  void responderAnswersExactProbesOnly() {
    // Port 0 lets the system choose a free port, which `boundPort()` then reports.
    DiscoveryService responder(0);
    bool running = false;
    // The lambda captures `running` by reference, so changing the local later changes the next
    // answer.
    responder.start([&] { return running; });
    QVERIFY(responder.isBound());
    const quint16 port = responder.boundPort();

    QUdpSocket phone1, phone2;
    QVERIFY(phone1.bind(QHostAddress::LocalHost, 0));
    QVERIFY(phone2.bind(QHostAddress::LocalHost, 0));
    // The expected answer is built from this machine's host name and platform, so the test passes
    // on any host.
    const QByteArray stopped = pd::discovery::answerPayload(QSysInfo::machineHostName(), pd::discovery::hostPlatform(), false);
    QCOMPARE(ask(phone1, port, "PD_DISCOVER"), QList<QByteArray>{stopped});

    running = true;  // the flag is read at each answer
    const QByteArray listening = pd::discovery::answerPayload(QSysInfo::machineHostName(), pd::discovery::hostPlatform(), true);
    QCOMPARE(ask(phone2, port, "PD_DISCOVER"), QList<QByteArray>{listening});
    // The reply goes back to each sender's own address and port, so phone1 still gets an answer
    // after phone2 asked.
    QCOMPARE(ask(phone1, port, "PD_DISCOVER"), QList<QByteArray>{listening});  // each to its own port

    pd::test::LogCapture log;
    // Only a byte-for-byte `PD_DISCOVER` is answered: a trailing newline, a leading space or lower
    // case gets no reply.
    QVERIFY(ask(phone1, port, "PD_DISCOVER\n").isEmpty());
    QVERIFY(ask(phone1, port, " PD_DISCOVER").isEmpty());
    QVERIFY(ask(phone1, port, "pd_discover").isEmpty());
    QVERIFY(ask(phone1, port, "PD_DISCOVER\xff").isEmpty());
    // Of the four refused probes, exactly one logs a handling error; the rest are dropped
    // silently.
    QCOMPARE(log.countStartingWith(QStringLiteral("Discovery: error handling packet: ")), 1);
    QVERIFY(responder.isBound());  // still answering
    QCOMPARE(ask(phone1, port, "PD_DISCOVER").size(), 1);
  }

  void busyPortIsRetriedEvery3s() {
    QUdpSocket squatter;
    // The squatter holds the port on all IPv4 interfaces, so the responder's bind to the same port
    // fails.
    QVERIFY(squatter.bind(QHostAddress::AnyIPv4, 0));
    pd::test::ManualClock clock;
    pd::test::LogCapture log;
    DiscoveryService responder(squatter.localPort(), clock);
    responder.start(nullptr);
    QVERIFY(!responder.isBound());
    QCOMPARE(log.countStartingWith(QStringLiteral("Discovery: BIND FAILED (")), 1);
    QVERIFY(log.lines().last().endsWith(QStringLiteral(") — retrying in 3s")));
    // At 2999 ms the retry has not fired yet; the one extra millisecond below reaches 3000 and
    // triggers the second failure, and 3000 more ms gives the third.
    clock.advance(2999);
    QCOMPARE(log.countStartingWith(QStringLiteral("Discovery: BIND FAILED (")), 1);
    clock.advance(1);
    clock.advance(3000);
    QCOMPARE(log.countStartingWith(QStringLiteral("Discovery: BIND FAILED (")), 3);

    // Stop during the pending re-bind: no bind ever happens, even once the port is free.
    responder.stop();
    squatter.close();
    clock.advance(30000);
    QVERIFY(!responder.isBound());
    // `stop()` cancels the pending re-bind timer instead of leaving it to fire.
    QCOMPARE(clock.pendingTimers(), 0);
    QCOMPARE(log.countStartingWith(QStringLiteral("Discovery: BIND FAILED (")), 3);
  }

  void rebindSucceedsOncePortIsFree() {
    auto squatter = std::make_unique<QUdpSocket>();
    QVERIFY(squatter->bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = squatter->localPort();
    pd::test::ManualClock clock;
    DiscoveryService responder(port, clock);
    responder.start(nullptr);
    QVERIFY(!responder.isBound());
    // Destroying the squatter frees the port before the first retry at 3000 ms, so that retry
    // binds.
    squatter.reset();
    clock.advance(3000);
    QVERIFY(responder.isBound());
    QUdpSocket phone;
    QVERIFY(phone.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(ask(phone, port, "PD_DISCOVER").size(), 1);  // no callback: running true
  }
};

// Runs the tests with a non-GUI application object, which provides the event loop the sockets and
// `qWait` need.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
