// ServerService over real sockets on loopback, on ephemeral ports.

#include <QHostInfo>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "input/data_usage.h"
#include "input/event_dispatch.h"
#include "input/injection/mouse_controller.h"
#include "input/injection/recording_backend.h"
#include "input/pd_protocol.h"
#include "input/phone_admission.h"
#include "input/server_service.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;

namespace {

// Records what the input server tells the file server it owns.
struct FakeFileServer final : FileServerLink {
  QStringList* log;
  bool failStart;
  FakeFileServer(QStringList* l, bool fail) : log(l), failStart(fail) {}
  void allowClient(const QString& ip) override { *log << "allow " + ip; }
  QCoro::Task<> start() override {
    *log << QStringLiteral("start");
    if (failStart) throw std::runtime_error("port taken");
    co_return;
  }
  QCoro::Task<> stop() override {
    *log << QStringLiteral("stop");
    co_return;
  }
};

const QHostAddress kPhoneA(QStringLiteral("127.0.0.1"));
const QHostAddress kPhoneB(QStringLiteral("127.0.0.2"));

// A phone as the server sees it: a TCP control connection and a UDP sender, both bound
// to the phone's own loopback address.
struct Phone {
  QTcpSocket tcp;
  QUdpSocket udp;
  QHostAddress address;

  explicit Phone(const QHostAddress& from) : address(from) {
    tcp.bind(from, 0);
    udp.bind(from, 0);
  }
  bool connectTo(quint16 port) {
    tcp.connectToHost(QHostAddress::LocalHost, port);
    return tcp.waitForConnected(5000);
  }
  QByteArray say(const QByteArray& message, int timeoutMs = 5000) {
    tcp.write(message);
    tcp.flush();
    // Wait with the event loop running: the server answers from this same thread.
    QElapsedTimer timer;
    timer.start();
    while (tcp.bytesAvailable() == 0 && timer.elapsed() < timeoutMs) QTest::qWait(5);
    return tcp.readAll();
  }
  void send(const QByteArray& packet, quint16 port) { udp.writeDatagram(packet, QHostAddress::LocalHost, port); }
};

}  // namespace

class TestServerService : public QObject {
  Q_OBJECT

  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<ServerService> server;
  QList<MouseEvent> events;
  QStringList fileCalls;  // outlives the server, which calls its file server until destroyed

  void startServer() {
    server->start();
    QTRY_COMPARE_WITH_TIMEOUT(server->state(), ServerState::waitingForClient, 5000);
    QVERIFY(server->tcpPort() != 0);
    QVERIFY(server->udpPort() != 0);
  }

  void admit(Phone& phone) {
    QVERIFY(phone.connectTo(server->tcpPort()));
    const QByteArray reply = phone.say("PD_HELLO:1");
    QCOMPARE(reply, "PD_OK:" + QSysInfo::machineHostName().toUtf8());
    QTRY_COMPARE(server->state(), ServerState::clientConnected);
    QCOMPARE(server->clientIP(), phone.address.toString());
  }

  // Sends a marker packet from `phone` and reports whether it came through.
  bool delivered(Phone& phone, double marker) {
    const qsizetype before = events.size();
    phone.send(PDProtocol::movePacket(marker, 0), server->udpPort());
    QTest::qWait(100);
    for (qsizetype i = before; i < events.size(); ++i)
      if (events[i].dx == marker) return true;
    return false;
  }

 private slots:
  void init() {
    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<ServerService>(ServerService::Ports{0, 0}, *usage);
    events.clear();
    fileCalls.clear();
    connect(server.get(), &ServerService::mouseEvent, this, [this](const MouseEvent& e) { events.append(e); });
  }
  void cleanup() {
    server.reset();
    usage.reset();
  }

  void handshakeAdmitsAndDecodes() {
    QSignalSpy changed(server.get(), &ServerService::changed);
    startServer();
    QCOMPARE(changed.count(), 2);  // starting, waitingForClient
    QVERIFY(!server->localIP().isEmpty());

    Phone phone(kPhoneA);
    QVERIFY(phone.connectTo(server->tcpPort()));
    // Packets before the handshake are ignored and not counted, not queued.
    phone.send(PDProtocol::movePacket(9, 9), server->udpPort());
    QTest::qWait(100);
    QVERIFY(events.isEmpty());
    QCOMPARE(usage->receivedBytes(), 0);

    // Any version is accepted.
    const QByteArray reply = phone.say("PD_HELLO:7\n");
    QCOMPARE(reply, "PD_OK:" + QSysInfo::machineHostName().toUtf8());
    QTRY_COMPARE(server->state(), ServerState::clientConnected);
    QCOMPARE(server->clientIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(usage->sentBytes(), reply.size());
    QCOMPARE(usage->receivedBytes(), qint64(sizeof "PD_HELLO:7\n" - 1));

    const QByteArray click = PDProtocol::clickPacket(u"right");
    phone.send(click, server->udpPort());
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events[0].t, QStringLiteral("c"));
    QCOMPARE(events[0].btn, std::optional<QString>(QStringLiteral("right")));
    QCOMPARE(usage->receivedBytes(), qint64(sizeof "PD_HELLO:7\n" - 1) + click.size());

    // A second UDP socket of the same phone (another source port) is accepted too.
    QUdpSocket other;
    other.bind(kPhoneA, 0);
    other.writeDatagram(PDProtocol::zoomPacket(0.5), QHostAddress::LocalHost, server->udpPort());
    QTRY_COMPARE(events.size(), 2);

    // BYE ends the admission at once.
    phone.tcp.write("PD_BYE");
    QTRY_COMPARE(server->state(), ServerState::waitingForClient);
    QCOMPARE(server->clientIP(), QString());
    QVERIFY(!delivered(phone, 42));
  }

  void secondPhoneReplacesFirst() {
    startServer();
    Phone a(kPhoneA);
    admit(a);
    QSignalSpy dropped(server.get(), &ServerService::clientDropped);

    Phone b(kPhoneB);
    QVERIFY(b.connectTo(server->tcpPort()));
    QTRY_COMPARE(a.tcp.state(), QAbstractSocket::UnconnectedState);  // the first is dropped at once
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(server->state(), ServerState::clientConnected);
    QCOMPARE(server->clientIP(), QString());
    QVERIFY(!delivered(a, 1));  // nobody's packets are accepted until the newcomer says hello
    QVERIFY(!delivered(b, 2));

    QCOMPARE(b.say("PD_HELLO:1"), "PD_OK:" + QSysInfo::machineHostName().toUtf8());
    QTRY_COMPARE(server->clientIP(), QStringLiteral("127.0.0.2"));
    QVERIFY(delivered(b, 3));
    QVERIFY(!delivered(a, 4));  // another address: ignored
  }

  void strangerCannotEndTheAdmission() {
    startServer();
    Phone stranger(kPhoneB);
    QVERIFY(stranger.connectTo(server->tcpPort()));  // connects before the phone, never says hello
    QTest::qWait(50);
    Phone phone(kPhoneA);
    admit(phone);
    QSignalSpy changed(server.get(), &ServerService::changed);

    stranger.tcp.write("PD_BYE");
    stranger.tcp.flush();
    QTest::qWait(100);
    stranger.tcp.disconnectFromHost();
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(server->state(), ServerState::clientConnected);
    QVERIFY(delivered(phone, 7));
  }

  void closeWithoutHandshakeResetsWaiting() {
    startServer();
    QSignalSpy changed(server.get(), &ServerService::changed);
    Phone idle(kPhoneA);
    QVERIFY(idle.connectTo(server->tcpPort()));
    QTest::qWait(50);
    QCOMPARE(changed.count(), 0);  // a connection alone changes nothing
    idle.tcp.disconnectFromHost();
    QTRY_COMPARE(changed.count(), 1);  // notified again while already waiting
    QCOMPARE(server->state(), ServerState::waitingForClient);
  }

  void datagramsAreDrainedInBatchesOf128() {
    startServer();
    Phone phone(kPhoneA);
    admit(phone);
    // Loopback queues the datagrams at once; each event-loop pass is one read event.
    for (int i = 0; i < 300; ++i) phone.send(PDProtocol::movePacket(1000 + i, 0), server->udpPort());
    QCOMPARE(events.size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(events.size(), 128);
    QCoreApplication::processEvents();
    QCOMPARE(events.size(), 256);
    QCoreApplication::processEvents();
    QCOMPARE(events.size(), 300);
    for (int i = 0; i < 300; ++i) QCOMPARE(events[i].dx, 1000.0 + i);
  }

  void badDatagramsAreLoggedAndChangeNothing() {
    startServer();
    Phone phone(kPhoneA);
    admit(phone);
    pd::test::LogCapture log;
    const qint64 before = usage->receivedBytes();
    for (const QByteArray& bad : {QByteArray("{"), QByteArray("\xff\xfe"), QByteArray(R"({"t":"m","dx":"1"})"),
                                  QByteArray(R"([1,2])"), QByteArray(4000, 'x')})
      phone.send(bad, server->udpPort());
    QTRY_COMPARE(log.countStartingWith(QStringLiteral("[PD-SERVER] UDP parse error: ")), 5);
    QCOMPARE(usage->receivedBytes(), before);
    QVERIFY(events.isEmpty());
    QCOMPARE(server->state(), ServerState::clientConnected);
    QVERIFY(delivered(phone, 5));

    // A handshake that is not UTF-8 is ignored.
    Phone other(kPhoneB);
    QVERIFY(other.connectTo(server->tcpPort()));  // replaces the phone
    QCOMPARE(other.say("PD_HELLO:\xff", 300), QByteArray());
    QCOMPARE(server->clientIP(), QString());
  }

  void busyPortRetriesThenFails() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    server = std::make_unique<ServerService>(ServerService::Ports{squatter.serverPort(), 0}, *usage);
    pd::test::LogCapture log;
    QList<ServerState> states;
    connect(server.get(), &ServerService::changed, this, [&] { states.append(server->state()); });

    QElapsedTimer timer;
    timer.start();
    server->start();
    QTRY_COMPARE_WITH_TIMEOUT(server->state(), ServerState::error, 20000);
    const qint64 elapsed = timer.elapsed();

    QStringList retries;
    for (const QString& line : log.lines())
      if (line.startsWith(QStringLiteral("PD Server: Port busy"))) retries << line;
    QCOMPARE(retries, (QStringList{
                          "PD Server: Port busy (attempt 1/5) — retrying in 500ms...",
                          "PD Server: Port busy (attempt 2/5) — retrying in 1000ms...",
                          "PD Server: Port busy (attempt 3/5) — retrying in 1500ms...",
                          "PD Server: Port busy (attempt 4/5) — retrying in 2000ms...",
                          "PD Server: Port busy (attempt 5/5) — retrying in 2500ms...",
                      }));
    QCOMPARE(server->errorMessage(),
             QStringLiteral("Port 52001 is still in use.\nWait a few seconds and tap Restart, or reboot the app."));
    // starting, then (stopped, starting) before each of the 5 retries, then error.
    QList<ServerState> expected{ServerState::starting};
    for (int i = 0; i < 5; ++i) expected << ServerState::stopped << ServerState::starting;
    expected << ServerState::error;
    QCOMPARE(states, expected);
    // 400 ms pause + waits of 7.5 s + five 300 ms stop pauses.
    QVERIFY2(elapsed >= 9400 && elapsed < 15000, qPrintable(QString::number(elapsed)));

    // Stop from error ends in stopped.
    server->stop();
    QTRY_COMPARE(server->state(), ServerState::stopped);
  }

  void fileServerFollowsTheAdmittedPhone() {
    server->setFileServerFactory([&] { return std::make_unique<FakeFileServer>(&fileCalls, false); });
    startServer();
    Phone phone(kPhoneA);
    admit(phone);
    phone.tcp.write("PD_BYE");
    QTRY_COMPARE(server->state(), ServerState::waitingForClient);
    server->stop();
    QTRY_COMPARE(server->state(), ServerState::stopped);
    QCOMPARE(fileCalls, (QStringList{"allow ", "start", "allow 127.0.0.1", "allow ", "allow ", "stop"}));
  }

  void failingFileServerDoesNotStopTheInputServer() {
    server->setFileServerFactory([&] { return std::make_unique<FakeFileServer>(&fileCalls, true); });
    pd::test::LogCapture log;
    startServer();
    QCOMPARE(log.count(QStringLiteral("PD Server: File transfer server failed to start: port taken")), 1);
    Phone phone(kPhoneA);
    admit(phone);
  }

  void stopClosesEverything() {
    startServer();
    Phone phone(kPhoneA);
    admit(phone);
    const quint16 tcp = server->tcpPort();
    server->stop();
    QTRY_COMPARE(server->state(), ServerState::stopped);
    QTRY_COMPARE(phone.tcp.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, tcp);
    QVERIFY(!probe.waitForConnected(500));
  }

  // A phone that leaves while it holds a button or key leaves nothing held on the PC.
  void droppedPhoneReleasesWhatItHeld() {
    auto backend = std::make_unique<pd::input::RecordingBackend>();
    auto* rec = backend.get();
    MouseController controller(std::move(backend), pd::Clock::system());
    EventDispatch dispatch(*server, [&]() -> MouseController& { return controller; });
    startServer();
    Phone phone(kPhoneA);
    admit(phone);
    phone.send(PDProtocol::kButtonDownPacket, server->udpPort());
    phone.send(PDProtocol::kKeyDownPacket, server->udpPort());
    QTRY_COMPARE(rec->calls.size(), size_t(2));
    phone.tcp.abort();  // the phone vanishes without BYE
    QTRY_COMPARE(server->state(), ServerState::waitingForClient);
    using R = pd::input::RecordingBackend;
    QCOMPARE(rec->calls.at(2), R::mouse(pd::input::MOUSEEVENTF_LEFTUP));
    QCOMPARE(rec->calls.at(3), R::key(16, true));
  }

  // With an admission check the reply is held: nothing of the waiting phone is injected and
  // the admitted phone keeps its place; "allow" admits, "deny" closes the connection.
  void handshakeWaitsForTheUser() {
    QTemporaryDir dir;
    QSettings store(dir.filePath("d.ini"), QSettings::IniFormat);
    PhoneAdmission admission(store);
    QStringList asked;
    connect(&admission, &PhoneAdmission::promptRequested, this, [&](const QString& a) { asked << a; });
    // Loopback is always trusted by the real policy; this check asks for every phone but A.
    server->setAdmissionCheck([&](QString address) -> QCoro::Task<bool> {
      if (address == kPhoneA.toString()) co_return true;
      co_return co_await admission.admit(QStringLiteral("192.0.2.7"));
    });
    server->setFileServerFactory([this] { return std::make_unique<FakeFileServer>(&fileCalls, false); });
    startServer();
    Phone a(kPhoneA);
    admit(a);

    Phone b(kPhoneB);
    QVERIFY(b.connectTo(server->tcpPort()));
    QCOMPARE(b.say("PD_HELLO:1", 300), QByteArray());
    QCOMPARE(b.say("PD_HELLO:1", 100), QByteArray());  // a repeated hello asks only once
    QCOMPARE(asked, QStringList{"192.0.2.7"});
    QCOMPARE(server->clientIP(), kPhoneA.toString());
    QVERIFY(!delivered(b, 41));
    QVERIFY(delivered(a, 42));
    QVERIFY(!fileCalls.contains("allow " + kPhoneB.toString()));

    admission.decide("192.0.2.7", false);
    QTRY_COMPARE(b.tcp.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server->clientIP(), kPhoneA.toString());

    Phone b2(kPhoneB);
    QVERIFY(b2.connectTo(server->tcpPort()));
    b2.tcp.write("PD_HELLO:1");
    QTRY_COMPARE(asked.size(), 2);
    admission.decide("192.0.2.7", true);
    QTRY_COMPARE(b2.tcp.bytesAvailable() > 0, true);
    QCOMPARE(b2.tcp.readAll(), "PD_OK:" + QSysInfo::machineHostName().toUtf8());
    QTRY_COMPARE(server->clientIP(), kPhoneB.toString());
    QVERIFY(delivered(b2, 43));
    QCOMPARE(admission.trusted(), QStringList{"192.0.2.7"});
  }
};

QTEST_GUILESS_MAIN(TestServerService)
#include "tst_server_service.moc"
