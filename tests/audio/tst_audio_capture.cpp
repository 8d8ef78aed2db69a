// Capture device names, listings, choice and the encoder's arguments.

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "audio/audio_capture_service.h"
#include "support/coro_wait.h"

class TestAudioCapture : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs a device name with whether it should count as a loopback source: stereo-mix
  // names in several languages and virtual output cables are loopback, while ordinary microphones
  // and headsets are not.
  void windowsLoopbackNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("stereo mix") << "Stereo Mix (Realtek(R) Audio)" << true;
    QTest::newRow("vb cable") << "CABLE Output (VB-Audio Virtual Cable)" << true;
    QTest::newRow("stereomix") << "Stereomix" << true;
    QTest::newRow("french") << "Mixage stéréo" << true;
    QTest::newRow("russian") << "Стерео микшер (Realtek)" << true;
    QTest::newRow("japanese") << "ステレオ ミキサー" << true;
    QTest::newRow("voicemeeter") << "VoiceMeeter Output" << true;
    QTest::newRow("microphone") << "Microphone (USB Audio)" << false;
    QTest::newRow("headset") << "Headset (Jabra)" << false;
  }
  void windowsLoopbackNames() {
    QFETCH(QString, name);
    QTEST(AudioCaptureService::_isWindowsLoopbackDevice(name), "loopback");
  }

  void directShowListing() {
    // Text in the shape of the DirectShow device listing the encoder prints on standard error.
    // Only quoted names tagged (audio) become devices, so the camera and the Alternative name line
    // are skipped. A count of three means the entry named dummy is left out, while both Stereo Mix
    // lines, with and without a space before (audio), are kept.
    const QString stderrText = QStringLiteral(
        "[dshow @ 0x1] DirectShow video devices\n"
        "[dshow @ 0x1]  \"Integrated Camera\" (video)\n"
        "[dshow @ 0x1]  \"Microphone (USB Audio)\" (audio)\n"
        "[dshow @ 0x1]     Alternative name \"@device_cm_{33D9A762}\\wave_{1}\"\n"
        "[dshow @ 0x1]  \"Stereo Mix (Realtek(R) Audio)\"(audio)\n"
        "[dshow @ 0x1]  \"Stereo Mix (Realtek(R) Audio)\" (audio)\n"
        "[dshow @ 0x1]  \"dummy\" (audio)\n"
        "dummy: Immediate exit requested\n");
    const QList<AudioDevice> devices = AudioCaptureService::parseDirectShowDevices(stderrText);
    QCOMPARE(devices.size(), 3);  // the same name twice stays twice here; listDevices keeps one
    QCOMPARE(devices[0].name, QStringLiteral("Microphone (USB Audio)"));
    QVERIFY(!devices[0].isLoopback);
    QVERIFY(devices[1].isLoopback);
  }

  void pulseListing() {
    // Tab-separated source lines in the shape pactl prints: the monitor source comes back as
    // loopback, the input source does not, and the trailing empty line adds no device.
    const QList<AudioDevice> devices = AudioCaptureService::parsePulseSources(QStringLiteral(
        "0\talsa_output.pci-0000_00_1f.3.analog-stereo.monitor\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tSUSPENDED\n"
        "1\talsa_input.pci-0000_00_1f.3.analog-stereo\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tSUSPENDED\n\n"));
    QCOMPARE(devices.size(), 2);
    QVERIFY(devices[0].isLoopback);
    QVERIFY(!devices[1].isLoopback);
  }

  void deviceChoice() {
    // dshow[1] is the only loopback entry, so getting it back with no preference shows the choice
    // passes over the non-loopback entry listed before it.
    const QList<AudioDevice> dshow{{"Microphone (USB Audio)", false}, {"Stereo Mix (Realtek(R) Audio)", true}};
    QCOMPARE(AudioCaptureService::chooseDevice(dshow, std::nullopt).name, dshow[1].name);  // first loopback
    // A registry name maps onto the DirectShow name by containment, either way round.
    QCOMPARE(AudioCaptureService::chooseDevice(dshow, AudioDevice{"Stereo Mix", true}).name, dshow[1].name);
    QCOMPARE(AudioCaptureService::chooseDevice(dshow, AudioDevice{"Microphone (USB Audio) #2", false}).name, dshow[0].name);
    QCOMPARE(AudioCaptureService::chooseDevice(dshow, AudioDevice{"Line In", false}).name, dshow[0].name);  // fallback
    QCOMPARE(AudioCaptureService::chooseDevice({{"Mic", false}}, std::nullopt).name, QStringLiteral("Mic"));
    QVERIFY((AudioDevice{"a", true} == AudioDevice{"a", false}));  // equal by name
  }

  // The stream port taken by another program: the start is reported failed and capture
  // returns to idle, so a later start can try again.
  void busyStreamPortFailsTheStart() {
    // Listening on port 0 takes a free port, and the service is built on that same occupied port,
    // so its stream server cannot bind it.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    AudioCaptureService capture(squatter.serverPort());
    QSignalSpy failed(&capture, &AudioCaptureService::startFailed);
    pd::test::waitFor(capture.startCapturing());
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("unavailable")));
    QVERIFY(!capture.isCapturing() && !capture.isStarting() && !capture.process());
  }

  void encoderArguments() {
    // In low-latency mode the output is mono 16-bit little-endian PCM at the given rate on
    // standard output with a 4k buffer; index 9 is the -bufsize value, which doubles to 8k for
    // quality.
    QCOMPARE(AudioCaptureService::outputArguments(true, 16000),
             (QStringList{"-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", "-f", "s16le", "-bufsize", "4k",
                          "-max_delay", "0", "pipe:1"}));
    QCOMPARE(AudioCaptureService::outputArguments(false, 16000).at(9), QStringLiteral("8k"));
#ifdef _WIN32
    // On Windows input comes from DirectShow, with the device name given after audio= as one
    // argument.
    QCOMPARE(AudioCaptureService::inputArguments("Stereo Mix", true),
             (QStringList{"-fflags", "nobuffer", "-flags", "low_delay", "-f", "dshow", "-rtbufsize", "8k",
                          "-audio_buffer_size", "10", "-thread_queue_size", "128", "-i", "audio=Stereo Mix"}));
#else
    // Elsewhere input comes from PulseAudio; the profile changes only the sizes, a smaller
    // fragment and a 128-entry thread queue for low latency against 512 for quality.
    const QStringList low = AudioCaptureService::inputArguments("sink.monitor", true);
    const QStringList quality = AudioCaptureService::inputArguments("sink.monitor", false);
    QCOMPARE(low.mid(0, 6), (QStringList{"-fflags", "nobuffer", "-flags", "low_delay", "-f", "pulse"}));
    QCOMPARE(low.mid(low.size() - 2), (QStringList{"-i", "sink.monitor"}));  // one argument, unquoted
    QVERIFY(low.at(low.indexOf("-fragment_size") + 1).toInt() < quality.at(quality.indexOf("-fragment_size") + 1).toInt());
    QCOMPARE(low.at(low.indexOf("-thread_queue_size") + 1), QStringLiteral("128"));
    QCOMPARE(quality.at(quality.indexOf("-thread_queue_size") + 1), QStringLiteral("512"));
#endif
  }
};

// Runs the tests with a core application only, no GUI.
QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audio_capture.moc"
