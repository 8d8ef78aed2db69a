// A burst of 100,000 datagrams (half from the admitted phone, half from a stranger) while a
// new phone connects: the handshake is still answered (its latency is printed), nothing of
// the stranger's reaches the injector, and memory stays flat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <thread>

#include "input/data_usage.h"
#include "input/pd_protocol.h"
#include "input/server_service.h"

namespace {

qint64 rssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Sends `count` copies of `packet` from `from` to 127.0.0.1:`port` as fast as the kernel takes them.
void blast(const char* from, quint16 port, const QByteArray packet, int count, std::atomic<int>* sent) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (int i = 0; i < count; ++i) {
    while (::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
      std::this_thread::yield();  // receive buffer full: wait for the server
    sent->fetch_add(1);
  }
  ::close(fd);
}

}  // namespace

class TestInputLoad : public QObject {
  Q_OBJECT

 private slots:
  void burstFromPhoneAndStranger() {
    DataUsage usage(pd::Clock::system());
    ServerService server(ServerService::Ports{0, 0}, usage);
    qint64 fromPhone = 0, fromStranger = 0;
    connect(&server, &ServerService::mouseEvent, this, [&](const MouseEvent& e) {
      if (e.dx == 777) ++fromStranger;
      else ++fromPhone;
    });
    server.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), ServerState::waitingForClient, 5000);

    QTcpSocket phone;
    phone.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    phone.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(phone.waitForConnected(3000));
    phone.write("PD_HELLO:1");
    QTRY_COMPARE(server.state(), ServerState::clientConnected);
    const qint64 rssBefore = rssKb();

    std::atomic<int> sent{0};
    std::thread a(blast, "127.0.0.1", server.udpPort(), PDProtocol::movePacket(1, 0), 50000, &sent);
    std::thread b(blast, "127.0.0.3", server.udpPort(), PDProtocol::movePacket(777, 0), 50000, &sent);
    // Mid-burst: the first half is out.
    QTRY_VERIFY_WITH_TIMEOUT(sent.load() > 50000, 20000);

    // Mid-burst, a new phone says hello: the answer comes at once.
    QTcpSocket newcomer;
    newcomer.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    newcomer.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(newcomer.waitForConnected(3000));
    QElapsedTimer answer;
    answer.start();
    newcomer.write("PD_HELLO:1");
    while (newcomer.bytesAvailable() == 0 && answer.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const qint64 handshakeMs = answer.elapsed();
    qInfo("handshake during the burst answered in %lld ms; %d datagrams sent so far", handshakeMs, sent.load());
    // Answered at all while the burst is processed (the latency target itself is measured by
    // bench/bench_input_load, not asserted here).
    QVERIFY2(newcomer.bytesAvailable() > 0, qPrintable(QString::number(handshakeMs)));
    QVERIFY(newcomer.readAll().startsWith("PD_OK:"));

    a.join();
    b.join();
    QTest::qWait(300);
    qInfo("injected from the phone: %lld, from the stranger: %lld; RSS %lld kB -> %lld kB", fromPhone, fromStranger,
          rssBefore, rssKb());
    QCOMPARE(fromStranger, 0);
    QVERIFY(fromPhone > 0);
    QVERIFY(rssKb() - rssBefore < 20 * 1024);
  }
};

QTEST_GUILESS_MAIN(TestInputLoad)
#include "tst_input_load.moc"
