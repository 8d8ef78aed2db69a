// The encoder killed again and again while capture is wanted: each time it is started
// anew, and when capture stops nothing is left (no process, no descriptor). A stand-in
// `ffmpeg` (32 KB of silence a second) and `pactl` (one monitor source) sit first on PATH.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "audio/audio_capture_service.h"
#include "support/coro_wait.h"
#include "support/process_census.h"

namespace {
void script(const QString& path, const QByteArray& body) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n" + body);
  f.close();
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
}  // namespace

class TestCaptureRestarts : public QObject {
  Q_OBJECT
  QTemporaryDir bin;

 private slots:
  void initTestCase() {
    script(bin.filePath("ffmpeg"), "while true; do head -c 3200 /dev/zero; sleep 0.1; done\n");
    script(bin.filePath("pactl"), "printf '1\\tstandin.monitor\\tmodule-null-sink.c\\ts16le 1ch 16000Hz\\tIDLE\\n'\n");
    qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));
  }

  void killedEncoderIsRestartedAndNothingLeaks() {
    const int fdsBefore = pd::test::openDescriptors();
    const QByteArray marker = bin.filePath("ffmpeg").toUtf8();
    {
      AudioCaptureService capture(0);
      pd::test::waitFor(capture.startCapturing());
      QTRY_VERIFY_WITH_TIMEOUT(capture.process() && capture.process()->processId() > 0, 5000);
      for (int i = 0; i < 6; ++i) {
        const qint64 pid = capture.process()->processId();
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        // Started again about a second later, as a new process.
        QTRY_VERIFY_WITH_TIMEOUT(capture.process() && capture.process()->processId() > 0 &&
                                     capture.process()->processId() != pid,
                                 5000);
        QVERIFY(capture.isCapturing());
      }
      QCOMPARE(pd::test::processesWith(marker), 1);
      pd::test::waitFor(capture.stopCapturing());
      QVERIFY(!capture.isCapturing());
    }
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::processesWith(marker), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::childProcesses(), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(pd::test::openDescriptors(), fdsBefore, 3000);
  }
};

QTEST_GUILESS_MAIN(TestCaptureRestarts)
#include "tst_capture_restarts.moc"
