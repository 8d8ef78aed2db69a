// The phone's connection against the real input server and against scripted servers.

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include "input/connection_service.h"
#include "input/data_usage.h"
#include "input/server_service.h"
#include "support/log_capture.h"

namespace {

// Records each sound hook call in order; onDisconnected completes without suspending, so the
// awaiting code resumes at once.
struct FakeSound final : ConnectionSoundHooks {
  QStringList calls;
  void onConnected(const QString& ip) override { calls << "connected " + ip; }
  QCoro::Task<> onDisconnected() override {
    calls << QStringLiteral("disconnected");
    co_return;
  }
};

// A server that accepts control connections and does what the test says with each.
struct ScriptedServer {
  QTcpServer server;
  // QPointer turns null if a socket is deleted, so tests can inspect accepted sockets without
  // dangling pointers.
  QList<QPointer<QTcpSocket>> accepted;
  std::function<void(QTcpSocket*)> onAccept;
  // Bytes from all accepted sockets, appended in arrival order.
  QByteArray received;
  ScriptedServer() {
    // Port 0 lets the system choose a free loopback port, read back through port().
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // Loops until nextPendingConnection returns null, taking every queued connection.
      while (QTcpSocket* s = server.nextPendingConnection()) {
        accepted << s;
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
          received += s->readAll();
          // onAccept runs once, after the client's hello has arrived; std::exchange clears it
          // before the call, so later reads never run it again.
          if (onAccept && received.startsWith("PD_HELLO:1")) std::exchange(onAccept, nullptr)(s);
        });
      }
    });
  }
  quint16 port() const { return server.serverPort(); }
};

}  // namespace

class TestConnectionService : public QObject {
  Q_OBJECT

  QList<ConnectionState> states;

  // Starts a fresh record of the state at each changed signal; tests call it at the point from
  // which transitions should count.
  void track(ConnectionService& c) {
    states.clear();
    connect(&c, &ConnectionService::changed, this, [this, &c] { states << c.state(); });
  }

 private slots:
  void connectsSendsAndLeaves() {
    DataUsage usage(pd::Clock::system());
    // Ports of 0 make the real server pick free ports, which the phone then reads from tcpPort and
    // udpPort.
    ServerService server(ServerService::Ports{0, 0}, usage);
    QList<MouseEvent> events;
    connect(&server, &ServerService::mouseEvent, this, [&](const MouseEvent& e) { events << e; });
    server.start();
    QTRY_COMPARE(server.state(), ServerState::waitingForClient);

    FakeSound sound;
    ConnectionService phone(ConnectionService::Ports{server.tcpPort(), server.udpPort()});
    phone.setSoundHooks(&sound);
    phone.setSoundEnabledSource([] { return true; });
    track(phone);
    QVERIFY(QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));
    // A successful connect passes through connecting to connected and emits changed once for each.
    QCOMPARE(states, (QList<ConnectionState>{ConnectionState::connecting, ConnectionState::connected}));
    // The server name comes from the handshake reply, which the real server fills with this
    // machine's host name.
    QCOMPARE(phone.serverName(), QSysInfo::machineHostName());
    QCOMPARE(phone.serverIp(), QStringLiteral("127.0.0.1"));
    QCOMPARE(sound.calls, QStringList{"connected 127.0.0.1"});
    QTRY_COMPARE(server.state(), ServerState::clientConnected);

    phone.sendMove(1.5, -2);
    phone.sendScroll(0, 120);
    phone.sendScrollEnd(0.5, 3);
    phone.sendZoom(0.25);
    phone.sendClick(QStringLiteral("right"));
    phone.sendButtonDown();
    phone.sendButtonUp();
    phone.sendKey(QStringLiteral("c"), {"ctrl"});
    phone.sendKeyDown();
    phone.sendKeyUp();
    // The sends travel as datagrams, so the test waits for all ten before checking that they keep
    // their order and type codes.
    QTRY_COMPARE(events.size(), 10);
    QStringList types;
    for (const MouseEvent& e : events) types << e.t;
    QCOMPARE(types, (QStringList{"m", "s", "se", "z", "c", "d", "u", "k", "kd", "ku"}));
    QCOMPARE(events[0].dx, 1.5);
    QCOMPARE(events[7].mod, QStringList{"ctrl"});
    // sendKeyDown without an argument sends the key shift.
    QCOMPARE(events[8].key, std::optional<QString>(QStringLiteral("shift")));

    QCoro::waitFor(phone.disconnect());
    QCOMPARE(phone.state(), ConnectionState::disconnected);
    QCOMPARE(sound.calls.last(), QStringLiteral("disconnected"));
    QTRY_COMPARE(server.state(), ServerState::waitingForClient);  // it said BYE
    // Leaving clears the remembered server address.
    QVERIFY(phone.serverIp().isEmpty());
  }

  void serverLossIsOneTransitionToError() {
    DataUsage usage(pd::Clock::system());
    ServerService server(ServerService::Ports{0, 0}, usage);
    server.start();
    QTRY_COMPARE(server.state(), ServerState::waitingForClient);
    FakeSound sound;
    ConnectionService phone(ConnectionService::Ports{server.tcpPort(), server.udpPort()});
    phone.setSoundHooks(&sound);
    // Sound off suppresses only the connected hook; the loss below still calls onDisconnected.
    phone.setSoundEnabledSource([] { return false; });
    QVERIFY(QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));
    QVERIFY(sound.calls.isEmpty());  // sound off: not told of the connection
    // Tracking starts after the connect, so only transitions caused by the server's loss are
    // recorded.
    track(phone);
    server.stop();  // drops the phone
    QTRY_COMPARE(phone.state(), ConnectionState::error);
    // The wait gives any duplicate error or disconnect transition time to show up.
    QTest::qWait(100);
    QCOMPARE(states, QList<ConnectionState>{ConnectionState::error});
    QCOMPARE(phone.errorMessage(), QStringLiteral("Server disconnected"));
    QCOMPARE(sound.calls, QStringList{"disconnected"});
    QVERIFY(phone.serverIp().isEmpty());
    // An explicit disconnect still moves the state from error to disconnected.
    QCoro::waitFor(phone.disconnect());
    QCOMPARE(phone.state(), ConnectionState::disconnected);
  }

  void handshakeReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("nameOrError");
    QTest::newRow("empty name") << QByteArray("PD_OK:") << true << "";
    QTest::newRow("trailing line break") << QByteArray("PD_OK:desk\r\n") << true << "desk";
    // Surrounding whitespace and line breaks are trimmed before checking, so the error quotes NOPE
    // alone; a valid reply starts with PD_OK: and the rest, possibly empty, is the server name.
    QTest::newRow("bad reply") << QByteArray("  NOPE\n") << false << "Exception: Bad handshake response: NOPE";
    // Bytes that are not valid UTF-8 fail the handshake even after a valid prefix.
    QTest::newRow("not utf-8") << QByteArray("PD_OK:\xff") << false << "handshake reply is not valid UTF-8";
  }
  void handshakeReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, nameOrError);
    ScriptedServer fake;
    fake.onAccept = [reply](QTcpSocket* s) { s->write(reply); };
    ConnectionService phone(ConnectionService::Ports{fake.port(), 9});
    phone.setSoundEnabledSource([] { return false; });
    QCOMPARE(QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))), ok);
    // The client sends exactly PD_HELLO:1 and nothing more before the reply.
    QCOMPARE(fake.received, QByteArray("PD_HELLO:1"));
    if (ok) {
      QCOMPARE(phone.state(), ConnectionState::connected);
      QCOMPARE(phone.serverName(), nameOrError);
    } else {
      QCOMPARE(phone.state(), ConnectionState::error);
      QCOMPARE(phone.errorMessage(), nameOrError);
      QVERIFY(phone.serverIp().isEmpty());
      // On failure the server-side socket reaching UnconnectedState shows that the phone closed
      // its end.
      QTRY_COMPARE(fake.accepted.first()->state(), QAbstractSocket::UnconnectedState);  // released
    }
  }

  // 5 s each: a server that never answers, and one that closes at once.
  void noReplyTimesOut_data() {
    QTest::addColumn<bool>("closeAtOnce");
    QTest::newRow("silent") << false;
    QTest::newRow("closes after accept") << true;
  }
  void noReplyTimesOut() {
    QFETCH(bool, closeAtOnce);
    ScriptedServer fake;
    // Closing right after the hello ends in the same five-second timeout as silence, so an early
    // close is not reported as its own error.
    if (closeAtOnce) fake.onAccept = [](QTcpSocket* s) { s->close(); };
    ConnectionService phone(ConnectionService::Ports{fake.port(), 9});
    track(phone);
    pd::test::LogCapture log;
    QElapsedTimer t;
    t.start();
    QVERIFY(!QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));
    // The 5 s limit (a coarse timer: up to 5 % early).
    QVERIFY2(t.elapsed() >= 4700 && t.elapsed() < 7000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(states, (QList<ConnectionState>{ConnectionState::connecting, ConnectionState::error}));
    QCOMPARE(phone.errorMessage(), QStringLiteral("Timed out — is the PC app running?"));
    // The TIMEOUT line carries a millisecond timestamp in the PD-CLIENT prefix and must appear
    // exactly once.
    static const QRegularExpression timeoutLine(QStringLiteral(R"(^\[PD-CLIENT \d\d:\d\d:\d\d\.\d{3}\] TIMEOUT$)"));
    QCOMPARE(log.lines().filter(timeoutLine).size(), 1);
    // Only the silent server keeps its socket open, so only then does this show the phone
    // releasing it after the timeout.
    if (!closeAtOnce) QTRY_COMPARE(fake.accepted.first()->state(), QAbstractSocket::UnconnectedState);
  }

  void unreachable() {
    // Listening and then closing yields a loopback port with nothing behind it, so the connect is
    // refused at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ConnectionService phone(ConnectionService::Ports{port, 9});
    QVERIFY(!QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));
    QCOMPARE(phone.state(), ConnectionState::error);
    // The error names the host and appends the socket's own error text.
    QCOMPARE(phone.errorMessage(), QStringLiteral("Cannot reach 127.0.0.1 — Connection refused"));
  }

  void nothingIsSentUnlessConnected() {
    QUdpSocket pc;
    // A bound UDP socket on the phone's data port catches anything the phone might send.
    QVERIFY(pc.bind(QHostAddress::LocalHost, 0));
    ConnectionService phone(ConnectionService::Ports{9, pc.localPort()});
    pd::test::LogCapture log;
    phone.sendMove(1, 1);
    phone.sendKey(QStringLiteral("a"));
    QVERIFY(!QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));  // port 9: refused
    // Clearing here drops the lines logged by the failed connect, so the check below covers only
    // the later sends.
    log.clear();
    phone.sendClick(QStringLiteral("left"));
    phone.sendKeyDown();
    QTest::qWait(100);
    // Neither the sends before the connect nor those after its failure produce a datagram or a log
    // line.
    QVERIFY(!pc.hasPendingDatagrams());
    QVERIFY(log.lines().isEmpty());
  }

  void disconnectWhileNotConnected() {
    ConnectionService phone;
    track(phone);
    pd::test::LogCapture log;
    // Disconnecting from the initial state still emits changed once, ending in disconnected.
    QCoro::waitFor(phone.disconnect());
    QCOMPARE(states, QList<ConnectionState>{ConnectionState::disconnected});
    // Every captured line must carry the PD-CLIENT prefix, and none may mention BYE, since there
    // was no server to leave.
    QCOMPARE(log.countStartingWith(QStringLiteral("[PD-CLIENT ")), log.lines().size());
    for (const QString& l : log.lines()) QVERIFY(!l.contains(QStringLiteral("BYE")));
  }

  void secondConnectIsRefused() {
    ScriptedServer fake;
    // The reply is held back 200 ms so the second connect arrives while the first is still
    // connecting.
    fake.onAccept = [](QTcpSocket* s) { QTimer::singleShot(200, s, [s] { s->write("PD_OK:pc"); }); };
    ConnectionService phone(ConnectionService::Ports{fake.port(), 9});
    phone.setSoundEnabledSource([] { return false; });
    // The task is kept and awaited later, so the first connect keeps running while the refused
    // attempts are made.
    auto first = phone.connect(QStringLiteral("127.0.0.1"));
    QVERIFY(!QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));  // while connecting
    QCOMPARE(phone.state(), ConnectionState::connecting);
    QVERIFY(QCoro::waitFor(std::move(first)));
    QVERIFY(!QCoro::waitFor(phone.connect(QStringLiteral("127.0.0.1"))));  // while connected
    QCOMPARE(phone.state(), ConnectionState::connected);
    // Refused attempts open no socket: the server accepted only the first.
    QCOMPARE(fake.accepted.size(), 1);  // no second socket was opened
  }
};

QTEST_GUILESS_MAIN(TestConnectionService)
#include "tst_connection_service.moc"
