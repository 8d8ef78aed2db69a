// Phone playback against a scripted stream server, on a replayed clock, with an output
// that records what it is fed.

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "audio/sound_service.h"
#include "support/log_capture.h"
#include "support/coro_wait.h"
#include "support/manual_clock.h"

namespace {

// A PCM output that accepts every call and keeps a record: the format of each configure, the
// number of starts, and each block of samples fed.
struct RecordingOutput final : PcmOutput {
  QList<QPair<int, int>> configured;
  int starts = 0;
  QList<QVector<qint16>> fed;
  bool configure(int rate, int channels, QString*) override {
    configured.append({rate, channels});
    return true;
  }
  bool start(QString*) override {
    ++starts;
    return true;
  }
  bool feed(const QVector<qint16>& samples, QString*) override {
    fed.append(samples);
    return true;
  }
  // Total samples fed, summed over all blocks.
  qsizetype fedSamples() const {
    qsizetype n = 0;
    for (const auto& f : fed) n += f.size();
    return n;
  }
};

// A desktop stream end: accepts, reads the request head, then the test writes.
struct StreamServer {
  QTcpServer server;
  QPointer<QTcpSocket> phone;
  QByteArray request;
  int connections = 0;
  // Keeps only the latest accepted socket and appends whatever it sends to request, so the test
  // can check the request head and then write the response itself.
  StreamServer() {
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      phone = server.nextPendingConnection();
      ++connections;
      QObject::connect(phone, &QTcpSocket::readyRead, [this] { request += phone->readAll(); });
    });
  }
  void send(const QByteArray& bytes) {
    phone->write(bytes);
    phone->flush();
  }
};

// A minimal response head: status line, content type, profile, and the blank line that ends it.
QByteArray head(const char* profile, const char* type = "audio/L16;rate=16000;channels=1") {
  return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: ") + type + "\r\nX-PD-Profile: " + profile + "\r\n\r\n";
}

// Little-endian 16-bit samples, two bytes each; value 100 gives 0x64 then 0x00, and -3 gives 0xFD
// then 0xFF.
QByteArray pcm(int samples, qint16 value = 100) {
  QByteArray b;
  for (int i = 0; i < samples; ++i) {
    b.append(char(value & 0xFF));
    b.append(char((value >> 8) & 0xFF));
  }
  return b;
}

}  // namespace

class TestSoundService : public QObject {
  Q_OBJECT

  pd::test::ManualClock clock;
  RecordingOutput output;
  std::unique_ptr<StreamServer> pc;
  std::unique_ptr<SoundService> sound;

  // Connects, completes the head and lets the drain start.
  void stream(const QByteArray& streamHead) {
    sound->onConnected(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(pc->phone && pc->request.endsWith("\r\n\r\n"));
    QCOMPARE(pc->request, QByteArray("GET /audio.pcm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    pc->send(streamHead);
    QTRY_VERIFY(sound->isPlaying());
    QTest::qWait(30);
  }
  // Waits until the service has queued at least the bytes just sent.
  void arrive(const QByteArray& bytes) {
    const qsizetype before = sound->queuedBytes();
    pc->send(bytes);
    QTRY_VERIFY(sound->queuedBytes() >= before + bytes.size());
  }

 private slots:
  // A head's rate and channels; values nothing plays (or that overflow the buffer sizes)
  // fall back to the defaults.
  void streamHeads_data() {
    // Each row is a raw head and the values parsed from it. A missing rate, a rate or channel
    // count too large, digits past the integer range and zeros all give 16000 Hz mono, and only a
    // lowlatency profile sets low latency.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("lowLatency");
    QTest::newRow("normal") << QByteArray("Content-Type: audio/L16;rate=48000;channels=2\r\nX-PD-Profile: lowlatency\r\n")
                            << 48000 << 2 << true;
    QTest::newRow("missing") << QByteArray("HTTP/1.1 200 OK\r\n") << 16000 << 1 << false;
    QTest::newRow("huge rate") << QByteArray("rate=2000000000;channels=200") << 16000 << 1 << false;
    QTest::newRow("overflowing digits") << QByteArray("rate=99999999999999") << 16000 << 1 << false;
    QTest::newRow("zero") << QByteArray("rate=0;channels=0\r\nX-PD-Profile: quality") << 16000 << 1 << false;
  }
  void streamHeads() {
    QFETCH(QByteArray, head);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, lowLatency);
    const SoundService::StreamHead parsed = SoundService::parseStreamHead(head);
    QCOMPARE(parsed.rate, rate);
    QCOMPARE(parsed.channels, channels);
    QCOMPARE(parsed.lowLatency, lowLatency);
  }

  void init() {
    // Each test starts with a fresh record, a fresh stream server on a free port, and a service
    // aimed at that port and driven by the manual clock.
    output = RecordingOutput{};
    pc = std::make_unique<StreamServer>();
    sound = std::make_unique<SoundService>(output, clock, pc->server.serverPort());
  }
  void cleanup() {
    sound.reset();
    pc.reset();
  }

  void qualityPrebufferAndBlockSize() {
    stream(head("quality"));
    // 2560 bytes is 80 ms at 16000 Hz mono: 1280 samples of two bytes.
    QCOMPARE(sound->prebufferBytes(), 2560);
    arrive(pcm(1279));  // 2558 bytes: not yet
    // Even 50 ms later nothing is fed, because the queue is still short of the prebuffer.
    clock.advance(50);
    QVERIFY(output.fed.isEmpty());
    arrive(pcm(1));  // 2560
    clock.advance(10);
    QCOMPARE(output.fed.size(), 1);
    QCOMPARE(output.fed[0].size(), 320);  // 20 ms: 640 bytes
    clock.advance(40);                    // four more ticks drain the rest
    QCOMPARE(output.fedSamples(), 1280);
    // Every block stays within 20 ms, and the output is started only once.
    for (const auto& f : output.fed) QVERIFY(f.size() <= 320);
    QCOMPARE(output.starts, 1);
  }

  void lowLatencyPrebufferEvenWhenAlreadyConfigured() {
    // The profile name matches regardless of case. The head's format equals the default set at
    // connect, so configure is not called again, yet the prebuffer still drops to the low-latency
    // 1280 bytes, which is 40 ms.
    stream(head("LowLatency"));
    QCOMPARE(output.configured, (QList<QPair<int, int>>{{16000, 1}}));  // once, at connect
    QCOMPARE(sound->prebufferBytes(), 1280);
    // 640 samples are 1280 bytes, exactly the prebuffer, so one 10 ms tick feeds a 320-sample
    // block.
    arrive(pcm(640));
    clock.advance(10);
    QCOMPARE(output.fedSamples(), 320);
  }

  void headAnnouncesFormat_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("prebuffer");
    // Format keys match regardless of case; 48000 Hz stereo gives a 15360-byte prebuffer, 80 ms at
    // 48000 × 2 channels × 2 bytes.
    QTest::newRow("stereo 48k") << head("quality", "audio/L16;RATE=48000;Channels=2") << 48000 << 2 << 15360;
    QTest::newRow("no format") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << 16000 << 1 << 2560;
    QTest::newRow("lower-case profile") << head("lowlatency") << 16000 << 1 << 1280;
  }
  void headAnnouncesFormat() {
    QFETCH(QByteArray, head);
    stream(head);
    QTEST(sound->sampleRate(), "rate");
    QTEST(sound->channels(), "channels");
    QTEST(sound->prebufferBytes(), "prebuffer");
  }

  void headInTwoPiecesWithPcm() {
    sound->onConnected(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(pc->phone && pc->request.endsWith("\r\n\r\n"));
    // The head breaks off in the middle of a parameter name.
    pc->send("HTTP/1.1 200 OK\r\nContent-Type: audio/L16;rate=16000;cha");
    QTest::qWait(30);
    // The service counts as playing once connected, before the head is complete.
    QVERIFY(sound->isPlaying());
    QCOMPARE(output.starts, 0);  // the head is not complete yet
    pc->send("nnels=1\r\nX-PD-Profile: quality\r\n\r\n" + pcm(10));
    QTRY_COMPARE(output.starts, 1);
    // The drain starts afresh with the bytes that come after it.
    QCOMPARE(sound->queuedBytes(), 0);
  }

  void oddByteWaitsForItsPartner() {
    stream(head("lowlatency"));
    // 640 samples plus one extra byte that cannot yet form a sample.
    arrive(pcm(640) + QByteArray(1, '\x01'));
    // Two 10 ms ticks feed all 640 whole samples and leave the odd byte queued.
    clock.advance(20);
    QCOMPARE(output.fedSamples(), 640);
    QCOMPARE(sound->queuedBytes(), 1);
    arrive(QByteArray(1, '\x02'));
    clock.advance(10);
    // The held byte is the low half and the new one the high half, so 0x01 and 0x02 make 0x0201.
    QCOMPARE(output.fed.last(), QVector<qint16>{0x0201});
  }

  void volume() {
    QCOMPARE(SoundService::applyVolume(1000, 0.5), qint16(500));
    QCOMPARE(SoundService::applyVolume(-3, 0.5), qint16(-2));  // halves away from zero
    QCOMPARE(SoundService::applyVolume(3, 0.5), qint16(2));
    // At full volume the extremes of the 16-bit range pass unchanged.
    QCOMPARE(SoundService::applyVolume(-32768, 1.0), qint16(-32768));
    QCOMPARE(SoundService::applyVolume(32767, 1.0), qint16(32767));
    // setVolume clamps to the range 0 to 1.
    sound->setVolume(1.7);
    QCOMPARE(sound->volume(), 1.0);
    sound->setVolume(-1);
    QCOMPARE(sound->volume(), 0.0);
    sound->setVolume(0.5);
    stream(head("lowlatency"));
    // Samples of -3 at half volume reach the output as -2.
    arrive(pcm(640, -3));
    clock.advance(10);
    QCOMPARE(output.fed.first().first(), qint16(-2));
  }

  void fiveFailedReconnectsThenGiveUp() {
    pd::test::LogCapture log;
    const quint16 port = pc->server.serverPort();
    // Closing the listener makes every connect fail; retries come 2000 ms apart on the manual
    // clock.
    pc->server.close();  // nobody listens
    sound->onConnected(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(sound->reconnectAttempts(), 1);
    for (int i = 2; i <= 5; ++i) {
      clock.advance(2000);
      QTRY_COMPARE(sound->reconnectAttempts(), i);
    }
    // One more interval after the fifth attempt brings the give-up message; every log line carries
    // the PD-AUDIO prefix, and exactly five attempts were logged.
    clock.advance(2000);
    QTRY_COMPARE(log.countStartingWith(QStringLiteral("[PD-AUDIO ")), log.lines().size());
    QTRY_VERIFY(log.lines().last().endsWith(QStringLiteral("] Max reconnects reached, stopping")));
    QCOMPARE(log.lines().filter(QStringLiteral("Reconnecting... attempt ")).size(), 5);
    // The count resets only on a successful connect: a new attempt that fails gives up at once.
    log.clear();
    sound->onConnected(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(!log.lines().filter(QStringLiteral("Max reconnects reached, stopping")).isEmpty());
    // A desktop that comes back streams on the next connect, which resets the count.
    QVERIFY(pc->server.listen(QHostAddress::LocalHost, port));
    sound->onConnected(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(sound->isPlaying());
    QCOMPARE(sound->reconnectAttempts(), 0);
  }

  void disconnectWithReconnectPending() {
    stream(head("quality"));
    pc->phone->abort();  // the stream ends: a reconnect is scheduled
    QTRY_VERIFY(!sound->isPlaying());
    QCOMPARE(sound->reconnectAttempts(), 1);
    // onDisconnected cancels the pending reconnect: 5000 ms on the clock, well past a 2000 ms
    // retry, opens no new connection.
    pd::test::waitFor(sound->onDisconnected());
    clock.advance(5000);
    QTest::qWait(50);
    QCOMPARE(pc->connections, 1);  // no new connection
  }
};

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_sound_service.moc"
