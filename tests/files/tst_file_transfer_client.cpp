// The phone's file client against the real file server, and against a scripted command
// server for the output framing.

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "files/file_transfer_client.h"
#include "files/file_transfer_server.h"
#include "support/coro_wait.h"
#include "input/data_usage.h"

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    pd::test::waitFor(std::move(task));
  } catch (const FileTransferException& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

// A command server that answers each connection with `reply`, written in two parts split
// at `split` with a pause between, so that they arrive as separate chunks.
struct ScriptedCommandServer {
  QTcpServer server;
  QByteArray reply;
  qsizetype split = 0;
  ScriptedCommandServer() {
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          if (!s->readAll().contains('\n')) return;
          s->write(reply.left(split));
          s->flush();
          QTimer::singleShot(15, s, [this, s] {
            s->write(reply.mid(split));
            s->disconnectFromHost();
          });
        });
      }
    });
  }
};

struct Streamed {
  QString output;
  QList<int> exits;
  QStringList errors;
  int calls() const { return exits.size() + errors.size(); }
};

std::shared_ptr<StreamCommandHandle> stream(FileTransferClient& client, const QString& command, Streamed& s) {
  return client.streamCommand(
      command, [&s](const QString& text) { s.output += text; }, [&s](int code) { s.exits << code; },
      [&s](const QString& error) { s.errors << error; });
}

}  // namespace

class TestFileTransferClient : public QObject {
  Q_OBJECT

  QTemporaryDir pc, phone;
  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<FileTransferServer> server;
  std::unique_ptr<FileTransferClient> client;

 private slots:
  void initTestCase() {
    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<FileTransferServer>(0, 0, *usage);
    pd::test::waitFor(server->start());
    server->allowClient(QStringLiteral("127.0.0.1"));
    client = std::make_unique<FileTransferClient>(QStringLiteral("127.0.0.1"), server->filePort(), server->commandPort());
  }

  void fileOperations() {
    QVERIFY(QDir(pc.path()).mkdir("docs"));
    pd::test::waitFor(client->createFolder(pc.path(), QStringLiteral("new")));
    QVERIFY(QFileInfo(pc.path() + "/new").isDir());

    QFile local(phone.filePath("up.bin"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(3 * 256 * 1024 + 17, 'u'));
    local.close();
    QList<qint64> progress;
    pd::test::waitFor(client->uploadFile(local.fileName(), pc.path() + "/docs", QStringLiteral("copy.bin"),
                                      [&](qint64 done, qint64 total) { progress << done << total; }));
    QCOMPARE(readFile(pc.path() + "/docs/copy.bin"), QByteArray(3 * 256 * 1024 + 17, 'u'));
    QCOMPARE(progress.mid(progress.size() - 2), (QList<qint64>{3 * 256 * 1024 + 17, 3 * 256 * 1024 + 17}));

    const RemoteListing listing = pd::test::waitFor(client->listFiles(pc.path()));
    QCOMPARE(listing.path, pc.path());
    QCOMPARE(listing.parent, std::optional<QString>(QFileInfo(pc.path()).absolutePath()));
    QCOMPARE(listing.dirs.size(), 2);
    QCOMPARE(listing.dirs[0].name, QStringLiteral("docs"));
    QCOMPARE(listing.dirs[0].path, pc.path() + "/docs");
    QVERIFY(listing.files.isEmpty());
    const RemoteListing drives = pd::test::waitFor(client->listFiles(QString()));
    QVERIFY(!drives.parent);
    QVERIFY(drives.path.isEmpty());

    QList<qint64> downloadProgress;
    pd::test::waitFor(client->downloadFile(pc.path() + "/docs/copy.bin", phone.filePath("in/sub"),
                                        [&](qint64 done, qint64) { downloadProgress << done; }));
    QCOMPARE(readFile(phone.filePath("in/sub/copy.bin")), QByteArray(3 * 256 * 1024 + 17, 'u'));
    QVERIFY(!downloadProgress.isEmpty());

    pd::test::waitFor(client->renameItem(pc.path() + "/docs/copy.bin", QStringLiteral("moved.bin")));
    QVERIFY(QFile::exists(pc.path() + "/docs/moved.bin"));
  }

  void emptyDownloadMakesNoProgressCall() {
    QFile(pc.path() + "/empty").open(QIODevice::WriteOnly);
    int calls = 0;
    pd::test::waitFor(client->downloadFile(pc.path() + "/empty", phone.path(), [&](qint64, qint64) { ++calls; }));
    QCOMPARE(readFile(phone.filePath("empty")), QByteArray());
    QCOMPARE(calls, 0);
  }

  void serverErrorsBecomeMessages() {
    QCOMPARE(failureOf(client->listFiles(pc.path() + "/none")), QStringLiteral("Folder not found"));
    QCOMPARE(failureOf(client->downloadFile(pc.path() + "/none", phone.path())), QStringLiteral("File not found"));
    QCOMPARE(failureOf(client->createFolder(pc.path(), QStringLiteral(".."))), QStringLiteral("Invalid file name"));
    QCOMPARE(failureOf(client->renameItem(pc.path() + "/none", QStringLiteral("x"))), QStringLiteral("Not found"));
    QCOMPARE(failureOf(client->runCommand(QStringLiteral(" "))), QStringLiteral("Empty command"));
    FileTransferClient nobody(QStringLiteral("127.0.0.1"), 1, 1);
    QVERIFY(failureOf(nobody.listFiles(QString())).startsWith(QStringLiteral("Cannot connect to 127.0.0.1:1")));
  }

  void runCommand() {
    const CmdResult r = pd::test::waitFor(client->runCommand(QStringLiteral("printf 'a\\nPD_END:xyz\\n'; echo é >&2; exit 4")));
    QCOMPARE(r.output, QStringLiteral("a\nPD_END:xyz\né\n"));
    QCOMPARE(r.exitCode, 4);
  }

  // The end marker split between two chunks at every position is found, and the output
  // before it arrives complete; text that only resembles the marker is kept.
  void markerSplitAnywhere() {
    ScriptedCommandServer fake;
    const QByteArray output("out \xc3\xa9 PD_END:ABCDEFGx \nPD_END:ABCDEFG! done");
    fake.reply = "PD_START:ABCDEFGH\n" + output + "\nPD_END:ABCDEFGHEXIT:7\n";
    FileTransferClient c(QStringLiteral("127.0.0.1"), 1, fake.server.serverPort());
    for (qsizetype split = 0; split <= fake.reply.size(); ++split) {
      fake.split = split;
      const CmdResult r = pd::test::waitFor(c.runCommand(QStringLiteral("x")));
      QCOMPARE(r.output, QString::fromUtf8(output));
      QCOMPARE(r.exitCode, 7);
      Streamed s;
      stream(c, QStringLiteral("x"), s);
      QTRY_COMPARE(s.calls(), 1);
      QCOMPARE(s.output, QString::fromUtf8(output));  // the é split across chunks comes whole
      QCOMPARE(s.exits, QList<int>{7});
    }
  }

  void badExitLines() {
    ScriptedCommandServer fake;
    FileTransferClient c(QStringLiteral("127.0.0.1"), 1, fake.server.serverPort());
    fake.reply = "PD_START:ABCDEFGH\nx\nPD_END:ABCDEFGHEXIT:many\n";
    QCOMPARE(pd::test::waitFor(c.runCommand(QStringLiteral("x"))).exitCode, -1);
    fake.reply = "PD_START:ABCDEFGH\nx\nPD_END:ABCDEFGHDONE\n";
    QCOMPARE(failureOf(c.runCommand(QStringLiteral("x"))), QStringLiteral("Unexpected response: DONE"));
    fake.reply = "PD_START:ABCDEFGH\nx";
    QCOMPARE(failureOf(c.runCommand(QStringLiteral("x"))), QStringLiteral("Connection closed"));
    fake.reply = "HELLO\n";
    QCOMPARE(failureOf(c.runCommand(QStringLiteral("x"))), QStringLiteral("Unexpected response: HELLO"));
    fake.reply = "";
    QCOMPARE(failureOf(c.runCommand(QStringLiteral("x"))), QStringLiteral("No response from PC"));
    Streamed s;
    stream(c, QStringLiteral("x"), s);
    QTRY_COMPARE(s.calls(), 1);
    QCOMPARE(s.errors, QStringList{"No response from PC"});
  }

  // Output after more than 2 s of silence still arrives; stop ends the command on the PC.
  void streamingAndStopping() {
    Streamed s;
    stream(*client, QStringLiteral("echo first; sleep 2.5; echo second"), s);
    QTRY_COMPARE_WITH_TIMEOUT(s.calls(), 1, 10000);
    QCOMPARE(s.output, QStringLiteral("first\nsecond\n"));
    QCOMPARE(s.exits, QList<int>{0});

    Streamed running;
    auto handle = stream(*client, QStringLiteral("echo $$; sleep 300"), running);
    QTRY_VERIFY(!running.output.isEmpty());  // delivered at once, not held back
    const pid_t group = running.output.trimmed().toInt();
    QCOMPARE(::kill(-group, 0), 0);
    handle->cancel();
    QTRY_COMPARE(running.calls(), 1);
    QCOMPARE(running.exits, QList<int>{-1});
    QTRY_VERIFY(::kill(-group, 0) != 0);
    handle->cancel();  // once is enough
    QTest::qWait(50);
    QCOMPARE(running.calls(), 1);
  }

  void cancelBeforeConnect() {
    Streamed s;
    auto handle = stream(*client, QStringLiteral("echo never"), s);
    handle->cancel();
    QTRY_COMPARE(s.calls(), 1);
    QCOMPARE(s.exits, QList<int>{-1});
    QVERIFY(s.output.isEmpty());
  }

  void streamTextDecoder() {
    StreamTextDecoder d;
    QCOMPARE(d.add("a\xc3"), QStringLiteral("a"));      // a cut sequence waits
    QCOMPARE(d.add("\xa9z"), QStringLiteral("éz"));     // and comes whole
    QCOMPARE(d.add("\xf0\x9f"), QString());
    QCOMPARE(d.add("\x98\x80"), QStringLiteral("😀"));
    QCOMPARE(d.add("\xff\xfe\xfd\xfc!"), QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD!"));  // not held back
    QCOMPARE(d.add("x\xe2\x82"), QStringLiteral("x"));
    const QString rest = d.finish();  // what is left, leniently
    QVERIFY(!rest.isEmpty() && rest.count(QChar(0xFFFD)) == rest.size());
    QCOMPARE(d.finish(), QString());
    QCOMPARE(d.add(QByteArray()), QString());
  }

  void indexOf() {
    QCOMPARE(FileTransferClient::_indexOf("abcabc", "ca"), 2);
    QCOMPARE(FileTransferClient::_indexOf("ab", "abc"), -1);
    QCOMPARE(FileTransferClient::_indexOf("ab", ""), -1);
  }
};

QTEST_GUILESS_MAIN(TestFileTransferClient)
#include "tst_file_transfer_client.moc"
