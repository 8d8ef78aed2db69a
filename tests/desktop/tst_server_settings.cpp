// The desktop options record: defaults, round trip, partial and damaged stores.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop/server_settings.h"
#include "support/coro_wait.h"
#include "support/log_capture.h"

class TestServerSettings : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  // Every test reads and writes this one file; init deletes it first, so each test starts with no
  // stored values.
  QString path() const { return dir.filePath("desktop.ini"); }

 private slots:
  void init() { QFile::remove(path()); }

  void freshInstallDefaults() {
    QSettings store(path(), QSettings::IniFormat);
    const ServerSettings s = pd::test::waitFor(ServerSettings::load(store));
    // Defaults: the custom cursor on; audio, low latency and start at login off.
    QVERIFY(s.usePDCursor && !s.audioEnabled && !s.audioLowLatency && !s.startAtLogin);
  }

  void roundTrip() {
    {
      QSettings store(path(), QSettings::IniFormat);
      pd::test::waitFor(ServerSettings{false, true, true, true}.save(store));
    }
    QSettings store(path(), QSettings::IniFormat);
    // The brace order is usePDCursor, audioEnabled, audioLowLatency, startAtLogin, matching the
    // defaults and the damaged case below.
    QCOMPARE(pd::test::waitFor(ServerSettings::load(store)), (ServerSettings{false, true, true, true}));
    // Booleans are stored as the text "false" or "true".
    QCOMPARE(store.value("server_use_pd_cursor").toString(), QStringLiteral("false"));
  }

  void partialAndDamagedValues() {
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nserver_audio_enabled=true\nserver_use_pd_cursor=maybe\nserver_start_at_login=7\n");
    file.close();
    QSettings store(path(), QSettings::IniFormat);
    pd::test::LogCapture logs;
    const ServerSettings s = pd::test::waitFor(ServerSettings::load(store));
    // Traced: audio reads true; "maybe" falls back to the cursor default true; "7" falls back to
    // false for start at login; low latency is missing and stays false. Each rejected value is
    // logged once.
    QCOMPARE(s, (ServerSettings{true, true, false, false}));
    QCOMPARE(logs.countStartingWith("ServerSettings: \"server_use_pd_cursor\" holds \"maybe\""), 1);
    QCOMPARE(logs.countStartingWith("ServerSettings: \"server_start_at_login\" holds \"7\""), 1);
  }
};

QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_server_settings.moc"
