// The PC's sound end to end with real components: a PulseAudio server of the test's own
// with a null sink, a tone played into it, the real ffmpeg capturing the sink's monitor,
// the real stream server, and the phone's real playback feeding a recording output. Plus
// curl and ffmpeg as stream clients nobody here wrote.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "audio/audio_capture_service.h"
#include "audio/desktop_audio.h"
#include "audio/sound_service.h"
#include "support/coro_wait.h"
#include "support/log_capture.h"

namespace {

struct TimedOutput final : PcmOutput {
  QVector<qint16> samples;
  qint64 firstLoudMs = -1;  // on `clock` when the first loud sample was fed
  QElapsedTimer* clock = nullptr;
  bool configure(int, int, QString*) override { return true; }
  bool start(QString*) override { return true; }
  bool feed(const QVector<qint16>& block, QString*) override {
    for (qint16 s : block)
      if (firstLoudMs < 0 && std::abs(s) > 1000 && clock && clock->isValid()) firstLoudMs = clock->elapsed();
    samples += block;
    return true;
  }
};

// Frequency of the strongest tone in `s` (16 kHz) by counting rising zero crossings.
double dominantFrequency(const QVector<qint16>& s) {
  int crossings = 0;
  for (qsizetype i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
  return crossings * 16000.0 / s.size();
}

double rms(const QVector<qint16>& s) {
  double sum = 0;
  for (qint16 v : s) sum += double(v) * v;
  return s.isEmpty() ? 0 : std::sqrt(sum / s.size());
}

}  // namespace

class TestAudioE2E : public QObject {
  Q_OBJECT

  QTemporaryDir runtime;
  QProcess pulse;

  // Plays a 1 kHz tone of `seconds` into the null sink (pacat; ffmpeg's own pulse output
  // does not play into a null sink here).
  QProcess* playTone(int seconds) {
    const QString file = runtime.filePath(QStringLiteral("tone%1.raw").arg(seconds));
    if (!QFile::exists(file)) {
      QProcess gen;
      gen.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=1000:sample_rate=16000:duration=%1").arg(seconds), "-f", "s16le", "-ac", "1", "-ar", "16000", "-y", file});
      gen.waitForFinished(10000);
    }
    auto* p = new QProcess(this);
    p->start("pacat", {"-d", "pdtest", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=20", file});
    return p;
  }

  // Capture + playback in one profile; gives the delay from tone start to first loud feed.
  void roundTrip(bool lowLatency, qint64* delayOut) {
    AudioCaptureService capture(0);
    capture.lowLatency = lowLatency;
    capture.preferredDevice = AudioDevice{QStringLiteral("pdtest.monitor"), true};
    pd::test::waitFor(capture.startCapturing());
    QVERIFY(capture.process());
    const quint16 port = capture.streamServer().port();

    QElapsedTimer clock;
    TimedOutput output;
    output.clock = &clock;
    SoundService sound(output, pd::Clock::system(), port);
    sound.onConnected(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(sound.isPlaying() && capture.streamServer().clientCount() == 1, 5000);
    QTest::qWait(3000);  // the start-up burst of the sound server drains (at twice real time) first
    output.samples.clear();

    clock.start();
    std::unique_ptr<QProcess> tone(playTone(3));
    QTRY_VERIFY_WITH_TIMEOUT(output.firstLoudMs >= 0, 5000);
    QTest::qWait(1500);
    const qint64 delay = output.firstLoudMs;

    // The last second of what was fed is the tone.
    const QVector<qint16> tail = output.samples.mid(output.samples.size() - 16000);
    const double f = dominantFrequency(tail);
    QVERIFY2(std::abs(f - 1000) <= 20, qPrintable(QString::number(f)));
    QVERIFY2(rms(tail) > 1000, qPrintable(QString::number(rms(tail))));
    qInfo().noquote() << QStringLiteral("%1 profile: tone start -> first fed samples %2 ms, %3 Hz, rms %4")
                             .arg(lowLatency ? "low-latency" : "quality")
                             .arg(delay)
                             .arg(f)
                             .arg(rms(tail), 0, 'f', 0);
    tone->waitForFinished(5000);
    pd::test::waitFor(sound.onDisconnected());
    pd::test::waitFor(capture.stopCapturing());
    *delayOut = delay;
  }

 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
      QSKIP("needs pulseaudio and ffmpeg (scripts/install-deps installs them)");
    const QString socket = runtime.filePath("native");
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", runtime.path());
    pulse.setProcessEnvironment(env);
    pulse.setProcessChannelMode(QProcess::MergedChannels);
    pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--disable-shm=yes", "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                               "--load=module-null-sink sink_name=pdtest"});
    QVERIFY(pulse.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
  }
  void cleanupTestCase() {
    pulse.kill();
    pulse.waitForFinished();
  }

  void toneReachesThePhone() {
    qint64 low = -1, quality = -1;
    roundTrip(true, &low);
    QVERIFY(low >= 0);
    roundTrip(false, &quality);
    QVERIFY(quality >= 0);
  }

  void encoderRestartsAfterItIsKilled() {
    pd::test::LogCapture log;
    AudioCaptureService capture(0);
    capture.preferredDevice = AudioDevice{QStringLiteral("pdtest.monitor"), true};
    pd::test::waitFor(capture.startCapturing());
    QVERIFY(capture.process());
    QTRY_VERIFY(capture.streamServer().bytes() > 0);
    const qint64 firstPid = capture.process()->processId();
    QElapsedTimer t;
    t.start();
    capture.process()->kill();
    QTRY_VERIFY_WITH_TIMEOUT(capture.process() && capture.process()->processId() != firstPid, 5000);
    QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));  // 1 s later
    QVERIFY(capture.streamServer().chunks() < 20);  // counted again from zero
    QVERIFY(log.countStartingWith("[PD-DESKTOP-AUDIO ") > 0);
    pd::test::waitFor(capture.stopCapturing());
    QVERIFY(!capture.process());
  }

  void stopWhileStartingLeavesNothingRunning() {
    AudioCaptureService capture(0);
    capture.preferredDevice = AudioDevice{QStringLiteral("pdtest.monitor"), true};
    auto starting = capture.startCapturing();  // suspended while it looks for ffmpeg and devices
    QVERIFY(capture.isStarting());
    pd::test::waitFor(capture.stopCapturing());
    pd::test::waitFor(std::move(starting));
    QVERIFY(!capture.process());
    QVERIFY(!capture.isCapturing() && !capture.isStarting());
    QTest::qWait(1500);
    QVERIFY(!capture.process());
    // And on again.
    pd::test::waitFor(capture.startCapturing());
    QVERIFY(capture.process());
    pd::test::waitFor(capture.stopCapturing());
  }

  void missingFfmpegIsReportedEveryTime() {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", runtime.path().toUtf8());  // no ffmpeg here
    pd::test::LogCapture log;
    AudioCaptureService capture(0);
    for (int i = 0; i < 2; ++i) pd::test::waitFor(capture.startCapturing());
    qputenv("PATH", path);
    QCOMPARE(log.lines().filter("❌ FFmpeg not found!").size(), 2);
    QCOMPARE(log.lines().filter("❌ FFmpeg not available").size(), 2);
    QVERIFY(!capture.isCapturing());
  }

  // The server screen's audio logic: capture runs exactly while a phone is connected and
  // streaming is on.
  void captureFollowsThePhone() {
    QList<QPair<bool, bool>> saved;
    DesktopAudio audio(false, true, [&](bool on, bool low) { saved.append({on, low}); }, 0);
    pd::test::waitFor(audio.loadAudioSourceInfo());
    QVERIFY(!audio.audioLoading());
    QVERIFY(audio.hasLoopback());
    QCOMPARE(audio.selectedDevice()->name, QStringLiteral("pdtest.monitor"));

    audio.onServerStateChanged(ServerState::clientConnected);  // off: nothing starts
    QVERIFY(!audio.capture() || !audio.capture()->isCapturing());
    pd::test::waitFor(audio.toggleAudioStreaming(true));
    QCOMPARE(saved.last(), qMakePair(true, true));
    QTRY_VERIFY(audio.capture() && audio.capture()->process());
    QVERIFY(audio.capture()->streamServer().lowLatency());
    audio.onServerStateChanged(ServerState::waitingForClient);  // the phone left
    QTRY_VERIFY(!audio.capture()->process() && !audio.capture()->isCapturing());
    QTRY_VERIFY(!audio.capture()->streamServer().isListening());

    // Switched off while a start is still running: no ffmpeg is left.
    audio.onServerStateChanged(ServerState::clientConnected);
    QVERIFY(audio.capture()->isStarting());
    pd::test::waitFor(audio.toggleAudioStreaming(false));
    QTest::qWait(1500);
    QVERIFY(!audio.capture()->process());
    pd::test::waitFor(audio.toggleAudioStreaming(true));  // on again with the phone there
    QTRY_VERIFY(audio.capture()->process());
    pd::test::waitFor(audio.shutdown());
    QVERIFY(!audio.capture()->process());
  }

  // Clients nobody here wrote: curl asks for the status, ffmpeg decodes the stream.
  void foreignClients() {
    AudioCaptureService capture(0);
    capture.preferredDevice = AudioDevice{QStringLiteral("pdtest.monitor"), true};
    pd::test::waitFor(capture.startCapturing());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(capture.streamServer().port());
    QProcess curl;
    curl.start("curl", {"-s", base + "/status"});
    QTRY_VERIFY(curl.state() == QProcess::NotRunning);
    QVERIFY(curl.readAllStandardOutput().contains(R"({"server":"running","clients":0,"chunks":)"));

    QTemporaryDir out;
    QProcess decode;
    decode.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                            base + "/audio.pcm", "-t", "1", "-y", out.filePath("got.wav")});
    QTRY_VERIFY_WITH_TIMEOUT(decode.state() == QProcess::NotRunning, 10000);
    QCOMPARE(decode.exitCode(), 0);
    QVERIFY(QFileInfo(out.filePath("got.wav")).size() >= 30000);  // about a second of 16 kHz mono
    pd::test::waitFor(capture.stopCapturing());
  }
};

QTEST_GUILESS_MAIN(TestAudioE2E)
#include "tst_audio_e2e.moc"
