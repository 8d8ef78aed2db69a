// The file and command server over real sockets, on a temporary folder tree.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "file_test_support.h"
#include "files/file_conn.h"
#include "files/file_transfer_server.h"
#include "support/coro_wait.h"
#include "input/data_usage.h"
#include "input/server_service.h"
#include "support/log_capture.h"

using pd::test::enc;
using pd::test::exchange;

namespace {
void writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(content);
}
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

class TestFileTransferServer : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> tmp;
  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<FileTransferServer> server;
  QString root;

  quint16 filePort() const { return server->filePort(); }
  QByteArray send(const QString& folder, const QString& name, const QByteArray& content, int segment = 0) {
    return exchange(filePort(), "PDSEND\n" + enc(folder) + '\n' + enc(name) + '\n' +
                                    QByteArray::number(content.size()) + '\n' + content, segment);
  }

 private slots:
  void init() {
    tmp = std::make_unique<QTemporaryDir>();
    root = tmp->path();
    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<FileTransferServer>(0, 0, *usage);
    server->allowClient(QString());
    pd::test::waitFor(server->start());
    server->allowClient(QStringLiteral("127.0.0.1"));
  }
  void cleanup() {
    server.reset();
    QTest::qWait(20);  // let finished connections go
  }

  void listing() {
    QDir(root).mkdir("b");
    QDir(root).mkdir("A");
    QDir(root).mkdir("$Recycle.Bin");
    writeFile(root + "/z.txt", "zzz");
    writeFile(root + "/a.TXT", "");
    writeFile(root + "/pagefile.sys", "x");
    writeFile(root + "/PAGEFILE.SYS", "xy");
    QFile::link(root + "/z.txt", root + "/m-link");
    QFile::link(root + "/gone", root + "/broken");
    const QByteArray reply = exchange(filePort(), "PDLIST\n" + enc(root) + '\n');
    QVERIFY2(reply.startsWith("OK:{\"path\":") && reply.endsWith("}\n"), reply.constData());
    const QJsonObject o = QJsonDocument::fromJson(reply.mid(3)).object();
    QCOMPARE(o.keys().size(), 4);
    QCOMPARE(o["path"].toString(), root);
    QCOMPARE(o["parent"].toString(), QFileInfo(root).absolutePath());
    QCOMPARE(o["dirs"].toArray(), (QJsonArray{root + "/A", root + "/b"}));
    QStringList names;
    for (const QJsonValue f : o["files"].toArray()) names << f["name"].toString();
    QCOMPARE(names, (QStringList{"a.TXT", "m-link", "PAGEFILE.SYS", "z.txt"}));
    const QJsonObject z = o["files"].toArray().at(3).toObject();
    QCOMPARE(z["path"].toString(), root + "/z.txt");
    QCOMPARE(z["size"].toInt(), 3);
    QCOMPARE(qint64(z["modified"].toDouble()), QFileInfo(root + "/z.txt").lastModified().toMSecsSinceEpoch());
    // Key order of the texts on the wire.
    QVERIFY(reply.indexOf("\"path\"") < reply.indexOf("\"parent\"") && reply.indexOf("\"parent\"") < reply.indexOf("\"dirs\"") &&
            reply.indexOf("\"dirs\"") < reply.indexOf("\"files\""));
    QVERIFY(reply.contains("{\"name\":\"z.txt\",\"path\":\""));
  }

  void driveListAndRoots() {
    for (const QByteArray& field : {QByteArray(), QByteArray("!!not base64!!"), QByteArray("_w==")}) {
      const QJsonObject o = QJsonDocument::fromJson(exchange(filePort(), "PDLIST\n" + field + '\n').mid(3)).object();
      QCOMPARE(o["path"].toString(), QString());
      QVERIFY(o["parent"].isNull());
      QVERIFY(o["dirs"].toArray().contains(QJsonValue("/")));
      QVERIFY(o["files"].toArray().isEmpty());
    }
    const QJsonObject rootListing = QJsonDocument::fromJson(exchange(filePort(), "PDLIST\n" + enc("/") + '\n').mid(3)).object();
    QVERIFY(rootListing["parent"].isNull());
    QVERIFY(rootListing["dirs"].toArray().contains(QJsonValue("/tmp")));  // no doubled "/"
    QCOMPARE(exchange(filePort(), "PDLIST\n" + enc(root + "/nope") + '\n'), QByteArray("ERR:Folder not found\n"));
  }

  void download() {
    writeFile(root + "/f.bin", QByteArray("\x00\x01hello\xff", 8));
    QCOMPARE(exchange(filePort(), "PDGET\n" + enc(root + "/f.bin") + '\n'),
             QByteArray("OK:{\"size\":8}\n") + QByteArray("\x00\x01hello\xff", 8));
    QCOMPARE(exchange(filePort(), "PDGET\n" + enc(root + "/none") + '\n'), QByteArray("ERR:File not found\n"));
    QCOMPARE(exchange(filePort(), "PDGET\n" + enc(root) + '\n'), QByteArray("ERR:File not found\n"));
    QVERIFY(usage->sentBytes() > 0 && usage->receivedBytes() > 0);
  }

  void uploads_data() {
    QTest::addColumn<int>("segment");
    QTest::newRow("one segment") << 0;
    QTest::newRow("1-byte segments") << 1;
    QTest::newRow("7-byte segments") << 7;
  }
  void uploads() {
    QFETCH(int, segment);
    const QByteArray content = QByteArray("line 1\nline 2\n\0binary", 21);
    QCOMPARE(send(root, "up.txt", content, segment), QByteArray("OK:{\"ok\":true}\n"));
    QCOMPARE(readFile(root + "/up.txt"), content);
  }

  void uploadRules() {
    writeFile(root + "/old.txt", "old content");
    QCOMPARE(send(root, "old.txt", "new"), QByteArray("OK:{\"ok\":true}\n"));  // overwritten
    QCOMPARE(readFile(root + "/old.txt"), QByteArray("new"));
    QCOMPARE(send(root, "empty", ""), QByteArray("OK:{\"ok\":true}\n"));
    QCOMPARE(readFile(root + "/empty"), QByteArray());
    QCOMPARE(send(root + "/missing", "x", "1"), QByteArray("ERR:Folder not found\n"));
    QVERIFY(!QFile::exists(root + "/missing/x"));
    QCOMPARE(send("", "x", "1"), QByteArray("ERR:Invalid folder\n"));
    QCOMPARE(exchange(filePort(), "PDSEND\n" + enc(root) + '\n' + enc("s") + "\n-1\n"), QByteArray("ERR:Invalid size\n"));
    QCOMPARE(exchange(filePort(), "PDSEND\n" + enc(root) + '\n' + enc("s") + "\nten\n"), QByteArray("ERR:Invalid size\n"));
    // More bytes than declared: the file holds the declared count only.
    QCOMPARE(exchange(filePort(), "PDSEND\n" + enc(root) + '\n' + enc("cut") + "\n3\nabcdef"), QByteArray("OK:{\"ok\":true}\n"));
    QCOMPARE(readFile(root + "/cut"), QByteArray("abc"));
  }

  // No name can create, overwrite or rename anything outside the folder it names.
  void namesStayInTheirFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");  // the file created inside `sub`, or the error line
    QTest::newRow("dot-dot backslash") << "..\\evil.txt" << "evil.txt";
    QTest::newRow("dot-dot slash") << "../evil.txt" << "evil.txt";
    QTest::newRow("absolute") << "/etc/evil.txt" << "evil.txt";
    QTest::newRow("deep") << "a/b/../../../evil.txt" << "evil.txt";
    QTest::newRow("dot-dot") << ".." << "ERR:Invalid file name";
    QTest::newRow("dot") << "." << "ERR:Invalid file name";
    QTest::newRow("trailing slash") << "evil/" << "ERR:Invalid file name";
    QTest::newRow("path ending in dot-dot") << "x/.." << "ERR:Invalid file name";
    QTest::newRow("empty") << "" << "ERR:Invalid file name";
  }
  void namesStayInTheirFolder() {
    QFETCH(QString, name);
    QFETCH(QString, result);
    const bool ok = !result.startsWith("ERR:");
    const QByteArray expected = ok ? QByteArray("OK:{\"ok\":true}\n") : result.toUtf8() + '\n';
    for (const char* d : {"send", "mkdir", "rename"}) QDir(root).mkdir(d);
    writeFile(root + "/rename/item", "i");

    QCOMPARE(send(root + "/send", name, "data"), expected);
    QCOMPARE(exchange(filePort(), "PDMKDIR\n" + enc(root + "/mkdir") + '\n' + enc(name) + '\n'), expected);
    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/rename/item") + '\n' + enc(name) + '\n'), expected);
    if (ok) {
      QCOMPARE(readFile(root + "/send/" + result), QByteArray("data"));
      QVERIFY(QFileInfo(root + "/mkdir/" + result).isDir());
      QCOMPARE(readFile(root + "/rename/" + result), QByteArray("i"));
    }
    // Nothing appeared anywhere but inside the three folders.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"mkdir", "rename", "send"}));
    for (const char* d : {"send", "mkdir"})
      QCOMPARE(QDir(root + "/" + d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), ok ? 1 : 0);
    QVERIFY(!QFile::exists("/etc/evil.txt"));
  }

  void mkdirAndRename() {
    const QByteArray ok("OK:{\"ok\":true}\n");
    QCOMPARE(exchange(filePort(), "PDMKDIR\n" + enc(root) + '\n' + enc("new") + '\n'), ok);
    QVERIFY(QFileInfo(root + "/new").isDir());
    QCOMPARE(exchange(filePort(), "PDMKDIR\n" + enc(root) + '\n' + enc("new") + '\n'), QByteArray("ERR:Already exists\n"));
    QCOMPARE(exchange(filePort(), "PDMKDIR\n" + enc(root + "/no") + '\n' + enc("x") + '\n'), QByteArray("ERR:Folder not found\n"));
    writeFile(root + "/f", "f");
    QVERIFY(exchange(filePort(), "PDMKDIR\n" + enc(root) + '\n' + enc("f") + '\n').startsWith("ERR:Create failed: "));

    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/new") + '\n' + enc("renamed") + '\n'), ok);
    QVERIFY(QFileInfo(root + "/renamed").isDir());
    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/renamed") + '\n' + enc("f") + '\n'),
             QByteArray("ERR:Already exists\n"));  // a folder onto a file's name
    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/f") + '\n' + enc("renamed") + '\n'),
             QByteArray("ERR:Already exists\n"));  // a file onto a folder's name
    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/none") + '\n' + enc("x") + '\n'), QByteArray("ERR:Not found\n"));
    QCOMPARE(exchange(filePort(), "PDRENAME\n" + enc(root + "/f/") + '\n' + enc("g") + '\n'), ok);  // trailing separator
    QVERIFY(QFile::exists(root + "/g"));
  }

  void requestErrors() {
    pd::test::LogCapture log;
    QCOMPARE(exchange(filePort(), "pdlist\n\n"), QByteArray("ERR:Unknown command\n"));
    QCOMPARE(exchange(filePort(), "PDLIST \n\n"), QByteArray("ERR:Unknown command\n"));
    QCOMPARE(exchange(filePort(), "\xff\xfe\n"), QByteArray());  // closed without a reply
    QCOMPARE(log.countStartingWith("[PD-FILES] handler error: "), 1);
    // A header line that never ends is not buffered without limit: past 64 KiB the
    // connection is closed, whether or not the newline ever comes.
    QCOMPARE(exchange(filePort(), "PDLIST\n" + QByteArray(70 * 1024, 'A')), QByteArray());
    QCOMPARE(exchange(filePort(), "PDSEND\n" + QByteArray(65 * 1024, 'A') + "\nx\n1\n"), QByteArray());
    QCOMPARE(log.countStartingWith("[PD-FILES] handler error: request line longer than 64 KiB"), 2);
    // Every command is accepted on either port.
    QCOMPARE(exchange(server->commandPort(), "PDGET\n" + enc(root + "/none") + '\n'), QByteArray("ERR:File not found\n"));
  }

  void commandFraming() {
    const QByteArray reply = exchange(server->commandPort(), "PDCMD\n" + enc("  echo out; echo err 1>&2; exit 3  ") + '\n');
    QVERIFY2(reply.startsWith("PD_START:"), reply.constData());
    const QByteArray token = reply.mid(9, 8);
    for (const char c : token) QVERIFY(c >= 32 && c <= 126);
    QCOMPARE(reply, "PD_START:" + token + "\nout\nerr\n\nPD_END:" + token + "EXIT:3\n");
    QCOMPARE(exchange(server->commandPort(), "PDCMD\n" + enc("   ") + '\n'), QByteArray("ERR:Empty command\n"));
    // Fresh tokens.
    const QByteArray again = exchange(server->commandPort(), "PDCMD\n" + enc("true") + '\n');
    QVERIFY(again.mid(9, 8) != token);
    QVERIFY(again.endsWith("EXIT:0\n"));
  }

  // Closing the connection ends the command and everything it started.
  void closingEndsTheProcessGroup() {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server->commandPort());
    QVERIFY(s.waitForConnected(5000));
    s.write("PDCMD\n" + enc("echo $$; sleep 300 & sleep 300") + '\n');
    QByteArray got;
    QTRY_VERIFY((got += s.readAll(), got.count('\n') >= 2));
    const pid_t group = got.split('\n').at(1).trimmed().toInt();
    QVERIFY(group > 1);
    QCOMPARE(::kill(-group, 0), 0);  // running
    s.abort();
    QTRY_VERIFY(::kill(-group, 0) != 0 && errno == ESRCH);
  }

  void admission() {
    pd::test::LogCapture log;
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    QCOMPARE(exchange(filePort(), "PDLIST\n\n", 0, other), QByteArray());
    QCOMPARE(exchange(server->commandPort(), "PDCMD\n" + enc("touch " + root + "/ran") + '\n', 0, other), QByteArray());
    QCOMPARE(log.count("[PD-FILES] Rejected 127.0.0.2 (allowed: 127.0.0.1)"), 2);
    server->allowClient(QString());  // the phone left
    QCOMPARE(exchange(filePort(), "PDLIST\n\n"), QByteArray());
    QCOMPARE(log.count("[PD-FILES] Rejected 127.0.0.1 (allowed: null)"), 1);
    QVERIFY(!QFile::exists(root + "/ran"));
  }

  // Wired to the input server: nothing is served before the handshake or after BYE.
  void followsTheInputServersPhone() {
    pd::test::LogCapture log;
    ServerService input(ServerService::Ports{0, 0}, *usage);
    FileTransferServer* files = nullptr;
    input.setFileServerFactory([&] {
      auto s = std::make_unique<FileTransferServer>(0, 0, *usage);
      files = s.get();
      return s;
    });
    input.start();
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), ServerState::waitingForClient, 5000);
    QVERIFY(files);
    const quint16 port = files->filePort();
    QCOMPARE(exchange(port, "PDLIST\n\n"), QByteArray());  // no phone yet
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, input.tcpPort());
    QVERIFY(phone.waitForConnected(5000));
    phone.write("PD_HELLO:1");
    QTRY_COMPARE(input.state(), ServerState::clientConnected);
    QVERIFY(exchange(port, "PDLIST\n\n").startsWith("OK:"));
    phone.write("PD_BYE");
    QTRY_COMPARE(input.state(), ServerState::waitingForClient);
    QCOMPARE(exchange(port, "PDLIST\n\n"), QByteArray());
    QCOMPARE(log.count("[PD-FILES] Rejected 127.0.0.1 (allowed: null)"), 2);
  }

  // Peers that never finish their request header (idle, or one byte at a time) are closed
  // after the limit; a complete request meanwhile is served, and a long upload whose header
  // is complete is not cut off.
  void unfinishedHeadersAreClosed() {
    const int saved = FileConn::headerTimeLimitMs;
    FileConn::headerTimeLimitMs = 400;
    QList<std::shared_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 20; ++i) {
      auto s = std::make_shared<QTcpSocket>();
      s->connectToHost(QHostAddress::LocalHost, filePort());
      QVERIFY(s->waitForConnected(5000));
      s->write(i % 2 ? QByteArray("PDLIST\n") : QByteArray("PDSE"));
      s->flush();
      slow << s;
    }
    QTcpSocket upload;
    upload.connectToHost(QHostAddress::LocalHost, filePort());
    QVERIFY(upload.waitForConnected(5000));
    upload.write("PDSEND\n" + enc(root) + '\n' + enc("slow.bin") + "\n10\n12345");
    QVERIFY(exchange(filePort(), "PDLIST\n" + enc(root) + '\n').startsWith("OK:{"));
    for (int i = 0; i < 8; ++i) {  // trickle one more byte every 100 ms: still not a header
      QTest::qWait(100);
      slow[1]->write("x");
      slow[1]->flush();
    }
    for (const auto& s : slow) QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(upload.state(), QAbstractSocket::ConnectedState);
    upload.write("67890");
    QTRY_COMPARE(readFile(root + "/slow.bin"), QByteArray("1234567890"));
    FileConn::headerTimeLimitMs = saved;
  }

  void peerClosingMidDownloadLeavesTheServerServing() {
    QFile big(root + "/big");
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(32 << 20, 'b'));
    big.close();
    for (int i = 0; i < 3; ++i) {
      QTcpSocket s;
      s.setReadBufferSize(64 * 1024);
      s.connectToHost(QHostAddress::LocalHost, filePort());
      QVERIFY(s.waitForConnected(5000));
      s.write("PDGET\n" + enc(root + "/big") + '\n');
      QTRY_VERIFY(s.bytesAvailable() > 0);
      s.abort();
    }
    QCOMPARE(exchange(filePort(), "PDGET\n" + enc(root + "/none") + '\n'), QByteArray("ERR:File not found\n"));
  }

  void peerClosingMidUploadKeepsThePartialFile() {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, filePort());
    QVERIFY(s.waitForConnected(5000));
    s.write("PDSEND\n" + enc(root) + '\n' + enc("part") + "\n100\n0123456789");
    s.flush();
    QTRY_COMPARE(readFile(root + "/part"), QByteArray("0123456789"));  // written as it arrives
    s.abort();
    QTest::qWait(100);
    QCOMPARE(readFile(root + "/part"), QByteArray("0123456789"));  // and kept
  }
};

QTEST_GUILESS_MAIN(TestFileTransferServer)
#include "tst_file_transfer_server.moc"
