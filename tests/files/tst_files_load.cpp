// The file/command server under many connections and under peers that vanish mid-way:
// everyone well-behaved is served, slow peers are cut off, and nothing is left behind
// (descriptors, child processes).

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "file_test_support.h"
#include "files/file_conn.h"
#include "files/file_transfer_server.h"
#include "input/data_usage.h"
#include "support/coro_wait.h"
#include "support/process_census.h"

using pd::test::enc;

class TestFilesLoad : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<FileTransferServer> server;

  // Connects without waiting (the request goes out once connected), as many phones at
  // once would.
  static std::shared_ptr<QTcpSocket> open(quint16 port, const QByteArray& bytes) {
    auto s = std::make_shared<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    s->write(bytes);
    return s;
  }

 private slots:
  void initTestCase() {
    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<FileTransferServer>(0, 0, *usage);
    pd::test::waitFor(server->start());
    server->allowClient(QStringLiteral("127.0.0.1"));
    for (int i = 0; i < 40; ++i) {
      QFile f(dir.filePath(QStringLiteral("file%1.txt").arg(i)));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    QFile big(dir.filePath("big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(16 << 20, 'b'));
  }

  // 200 connections at once: 150 listings and 50 peers that never finish their header.
  void twoHundredConnections() {
    const int saved = FileConn::headerTimeLimitMs;
    FileConn::headerTimeLimitMs = 1500;
    const int fdsBefore = pd::test::openDescriptors();
    QList<std::shared_ptr<QTcpSocket>> slow, listings;
    for (int i = 0; i < 50; ++i) {
      auto s = open(server->filePort(), i % 2 ? QByteArray("PDLIST\n") : QByteArray("PDSE"));
      QVERIFY(s);
      slow << s;
    }
    const QByteArray listing = "PDLIST\n" + enc(dir.path()) + '\n';
    for (int i = 0; i < 150; ++i) {
      auto s = open(i % 2 ? server->filePort() : server->commandPort(), listing);
      QVERIFY(s);
      listings << s;
    }
    QElapsedTimer t;
    t.start();
    QHash<QTcpSocket*, QByteArray> replies;
    QVERIFY(QTest::qWaitFor(
        [&] {
          bool all = true;
          for (const auto& s : listings) {
            replies[s.get()] += s->readAll();
            all &= s->state() == QAbstractSocket::UnconnectedState;
          }
          return all;
        },
        10000));
    qInfo("150 listings served in %lld ms while 50 slow peers held connections", t.elapsed());
    for (const auto& s : listings) {
      replies[s.get()] += s->readAll();
      QVERIFY2(replies[s.get()].startsWith("OK:{") && replies[s.get()].contains("file39.txt"),
               replies[s.get()].left(60).constData());
    }
    for (const auto& s : slow) QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 5000);
    slow.clear();
    listings.clear();
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::openDescriptors(), fdsBefore, 5000);
    FileConn::headerTimeLimitMs = saved;
  }

  // Phones vanishing mid-download, mid-upload and mid-command, five times each.
  void vanishingPeersLeaveNothingBehind() {
    // One command first: the first child process makes Qt open a descriptor it keeps for
    // the life of the process (an eventfd), which is not per connection.
    QVERIFY(pd::test::exchange(server->commandPort(), "PDCMD\n" + enc("true") + '\n').contains("EXIT:0"));
    const int fdsBefore = pd::test::openDescriptors();
    const long rssBefore = pd::test::residentKb();
    for (int round = 0; round < 5; ++round) {
      auto get = open(server->filePort(), "PDGET\n" + enc(dir.filePath("big.bin")) + '\n');
      QVERIFY(get);
      get->setReadBufferSize(64 * 1024);
      QTRY_VERIFY(get->bytesAvailable() > 0);
      get->abort();

      auto send = open(server->filePort(), "PDSEND\n" + enc(dir.path()) + '\n' + enc("part.bin") + "\n1000000\n" +
                                               QByteArray(5000, 'p'));
      QVERIFY(send);
      QTRY_VERIFY(QFileInfo(dir.filePath("part.bin")).size() > 0);
      send->abort();

      // Gone the moment the reply starts, before the server has seen the command start.
      auto early = open(server->commandPort(), "PDCMD\n" + enc("sleep 31.25") + '\n');
      QTRY_VERIFY(early->bytesAvailable() > 0);
      early->abort();

      auto cmd = open(server->commandPort(), "PDCMD\n" + enc("echo started; sleep 31.25") + '\n');
      QVERIFY(cmd);
      QTRY_VERIFY(cmd->bytesAvailable() > 0);  // the command runs
      QTRY_VERIFY(pd::test::processesWith("sleep 31.25") >= 1);  // the shell and its sleep
      cmd->abort();
      QTRY_COMPARE_WITH_TIMEOUT(pd::test::processesWith("sleep 31.25"), 0, 3000);
      QFile::remove(dir.filePath("part.bin"));
    }
    // The server still serves, and holds nothing of the vanished peers.
    QVERIFY(pd::test::exchange(server->filePort(), "PDLIST\n" + enc(dir.path()) + '\n').startsWith("OK:{"));
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::openDescriptors(), fdsBefore, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::childProcesses(), 0, 3000);
    qInfo("RSS %ld KB -> %ld KB", rssBefore, pd::test::residentKb());
  }
};

QTEST_GUILESS_MAIN(TestFilesLoad)
#include "tst_files_load.moc"
