// The audio stream server over loopback, fed by a real child process standing in for the
// encoder (cat, whose standard input the test writes).

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include "audio/audio_stream_server.h"
#include "input/data_usage.h"

namespace {

// The exact response head sent in the quality profile; the streaming checks compare each phone's
// bytes with this head followed by everything fed to the encoder.
const QByteArray kQualityHead =
    "HTTP/1.1 200 OK\r\nContent-Type: audio/L16;rate=16000;channels=1\r\nX-PD-Profile: quality\r\n"
    "Cache-Control: no-cache, no-store\r\nConnection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

// A test client on loopback. With reads false it shrinks its receive buffer and never drains its
// socket, so the server's writes to it back up. An empty request sends nothing, leaving the test
// to write the head itself.
struct Phone {
  QTcpSocket socket;
  QByteArray received;
  explicit Phone(quint16 port, const QByteArray& request = "GET /audio.pcm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                 bool reads = true) {
    if (!reads) socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    if (reads) QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    else socket.setReadBufferSize(1);  // reads nothing: the kernel buffers fill up
    if (!request.isEmpty()) socket.write(request);
  }
};

}  // namespace

class TestAudioStreamServer : public QObject {
  Q_OBJECT

  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<AudioStreamServer> server;
  std::unique_ptr<QProcess> encoder;

  // Replaces any earlier encoder with cat, which echoes its standard input, so each byte fed comes
  // out as encoder output for the server to stream.
  void attachEncoder() {
    if (encoder) {
      encoder->kill();
      encoder->waitForFinished();
    }
    encoder = std::make_unique<QProcess>();
    encoder->start(QStringLiteral("cat"), {});
    QVERIFY(encoder->waitForStarted());
    server->attachFfmpeg(encoder.get());
  }
  void feed(const QByteArray& chunk) {
    encoder->write(chunk);
    encoder->waitForBytesWritten();
  }

 private slots:
  void init() {
    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<AudioStreamServer>(0, *usage);
    QVERIFY(server->startServer());
  }
  void cleanup() {
    // The server is destroyed first, while the encoder process it was handed is still running.
    server.reset();
    if (encoder) {
      encoder->kill();
      encoder->waitForFinished();
      encoder.reset();
    }
  }

  void heads() {
    Phone phone(server->port());
    QTRY_COMPARE(phone.received, kQualityHead);
    QTRY_COMPARE(server->clientCount(), 1);
    // The same socket asking again gets no second head and is not counted as a second client.
    phone.socket.write("GET /audio.pcm HTTP/1.1\r\n\r\n");  // a second request: no second head
    QTest::qWait(100);
    QCOMPARE(phone.received, kQualityHead);
    QCOMPARE(server->clientCount(), 1);

    server->setLowLatency(true);
    // After switching to low latency, new heads carry the lowlatency profile; an unusual method
    // and path still get the stream head.
    Phone fast(server->port(), "POST /x HTTP/1.0\r\n\r\n");
    QTRY_VERIFY(fast.received.contains("X-PD-Profile: lowlatency\r\n"));

    // A head in one-byte pieces is answered once its blank line is in.
    Phone split(server->port(), {});
    const QByteArray request("GET / HTTP/1.1\r\n\r\n");
    // Each byte goes out alone, and nothing may have come back before it, so the reply can only
    // follow the final blank line.
    for (const char c : request) {
      QVERIFY(split.received.isEmpty());
      split.socket.write(QByteArray(1, c));
      split.socket.flush();
      QTest::qWait(5);
    }
    QTRY_VERIFY(split.received.startsWith("HTTP/1.1 200 OK\r\n"));
  }

  void status_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("status") << QByteArray("GET /status HTTP/1.1\r\n\r\n");
    // A status segment anywhere in the path is answered as a status request.
    QTest::newRow("status inside a path") << QByteArray("GET /foo/status/bar HTTP/1.0\r\nX: y\r\n\r\n");
  }
  void status() {
    QFETCH(QByteArray, request);
    // The two streaming phones make clients 2 in the reply; the asker itself is not counted.
    Phone a(server->port()), b(server->port());
    QTRY_COMPARE(server->clientCount(), 2);
    attachEncoder();
    feed(QByteArray(960, 'x'));
    QTRY_COMPARE(server->bytes(), 960);
    Phone asker(server->port(), request);
    QTRY_COMPARE(asker.socket.state(), QAbstractSocket::UnconnectedState);  // closed after the reply
    // The chunk count is read from the server rather than fixed, while the byte count must be
    // exactly the 960 fed.
    const QByteArray body = QByteArray(R"({"server":"running","clients":2,"chunks":)") +
                            QByteArray::number(server->chunks()) + R"(,"bytes":960,"ffmpeg":true})";
    QCOMPARE(asker.received, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    attachEncoder();  // a restarted encoder starts the counts again
    QCOMPARE(server->chunks(), 0);
    QCOMPARE(server->bytes(), 0);
  }

  void everyPhoneGetsEveryByte() {
    Phone a(server->port()), b(server->port());
    QTRY_COMPARE(server->clientCount(), 2);
    attachEncoder();
    QByteArray sent;
    // Twenty 1000-byte chunks, each of its own letter, so a lost, repeated or reordered chunk
    // changes the compared bytes.
    for (int i = 0; i < 20; ++i) {
      const QByteArray chunk(1000, char('a' + i));
      sent += chunk;
      feed(chunk);
      QTest::qWait(5);
    }
    QTRY_COMPARE(a.received, kQualityHead + sent);
    QTRY_COMPARE(b.received, kQualityHead + sent);
    // Usage counts at least the head and all 20000 data bytes once per phone.
    QVERIFY(usage->sentBytes() >= 2 * (kQualityHead.size() + sent.size()));
  }

  void backlogBeyondOneBlockIsSkipped() {
    Phone phone(server->port());
    QTRY_COMPARE(server->clientCount(), 1);
    attachEncoder();
    QByteArray chunk(10000, 'p');
    // The tail after byte 8192 is marked with q, so any of it reaching the phone shows in the
    // comparison; the 100 ms wait gives late bytes time to arrive.
    chunk.replace(8192, 1808, QByteArray(1808, 'q'));
    feed(chunk);  // one chunk of 10000: 8192 go out, 1808 are discarded
    QTRY_COMPARE(phone.received.size(), kQualityHead.size() + 8192);
    QTest::qWait(100);
    QCOMPARE(phone.received, kQualityHead + QByteArray(8192, 'p'));
  }

  void stalledPhoneIsDroppedOthersGoOn() {
    Phone reader(server->port());
    Phone stalled(server->port(), "GET /audio.pcm HTTP/1.1\r\n\r\n", false);
    QTRY_COMPARE(server->clientCount(), 2);
    attachEncoder();
    const QByteArray chunk(4096, 's');
    // Up to 2000 chunks of 4096 bytes, about 8 MB, are fed until the server drops the phone that
    // never reads.
    for (int i = 0; i < 2000 && server->clientCount() == 2; ++i) {
      feed(chunk);
      QTest::qWait(1);
    }
    QTRY_COMPARE(server->clientCount(), 1);
    const qsizetype before = reader.received.size();
    feed(chunk);
    QTRY_VERIFY(reader.received.size() > before);  // still streaming
  }

  void endlessHeadIsCutOff() {
    // 9000 bytes with no blank line: the server closes the connection without any reply.
    Phone greedy(server->port(), QByteArray(9000, 'h'));
    QTRY_COMPARE(greedy.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(greedy.received, QByteArray());
  }

  void stopThenRebind() {
    Phone phone(server->port());
    QTRY_COMPARE(server->clientCount(), 1);
    const quint16 port = server->port();
    server->stop();
    QVERIFY(!server->isListening());
    QTRY_COMPARE(phone.socket.state(), QAbstractSocket::UnconnectedState);
    // A new server can take the same port right after stop.
    AudioStreamServer again(port, *usage);
    QVERIFY(again.startServer());
    QCOMPARE(again.port(), port);
  }
};

QTEST_GUILESS_MAIN(TestAudioStreamServer)
#include "tst_audio_stream_server.moc"
