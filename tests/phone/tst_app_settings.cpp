// The phone's settings in a temporary preferences store.

#include <QTemporaryDir>
#include <QtTest>

#include "phone/app_settings.h"

// Each test function gets the same INI file inside one temporary directory that lives as long as
// the test object, so the file is shared across tests but emptied before each one.
class TestAppSettings : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Held by pointer so a test can destroy it, which writes pending values to disk, and then read
  // the same file through a new QSettings.
  std::unique_ptr<QSettings> store;

 private slots:
  void init() {
    store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("phone.ini")), QSettings::IniFormat);
    // init runs before every test function and reuses the same path, so clearing here removes
    // whatever the previous test saved.
    store->clear();
  }

  void freshInstallHasDefaults() {
    const AppSettings s = AppSettings::load(*store);
    QCOMPARE(s, AppSettings{});
    QCOMPARE(s.mouseSpeed, 2.5);
    QCOMPARE(s.scrollSpeed, 1.7);
    QVERIFY(s.savedIps.isEmpty());
    QVERIFY(s.lastIp.isEmpty());
    QVERIFY(!s.invertScroll && s.showTrail && s.useCursor && !s.soundEnabled);
    QCOMPARE(s.soundVolume, 0.5);
  }

  void saveAndLoadRoundTrip() {
    AppSettings s;
    s.mouseSpeed = 4.25;
    s.scrollSpeed = 0.5;
    s.savedIps = {"10.0.0.2"};
    s.lastIp = "10.0.0.2";
    s.invertScroll = true;
    s.showTrail = false;
    s.useCursor = false;
    s.soundEnabled = true;
    s.soundVolume = 0.8;
    s.save(*store);
    // Dropping the store before reopening makes the comparison read the values back from the file
    // rather than from the first object's memory.
    store.reset();
    QSettings reopened(dir.filePath(QStringLiteral("phone.ini")), QSettings::IniFormat);
    QCOMPARE(AppSettings::load(reopened), s);
    QCOMPARE(reopened.value("mouse_speed").toDouble(), 4.25);  // the keys the other role never touches
    QCOMPARE(reopened.value("sound_enabled").toBool(), true);
  }

  void addIPKeepsFiveMostRecent() {
    AppSettings s;
    for (int i = 1; i <= 6; ++i) s.addIP(QStringLiteral("10.0.0.%1").arg(i), *store);
    QCOMPARE(s.savedIps, (QStringList{"10.0.0.6", "10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.2"}));
    QCOMPARE(s.lastIp, QStringLiteral("10.0.0.6"));
    s.addIP(QStringLiteral("10.0.0.3"), *store);  // moves to the front, no duplicate
    QCOMPARE(s.savedIps, (QStringList{"10.0.0.3", "10.0.0.6", "10.0.0.5", "10.0.0.4", "10.0.0.2"}));
    QCOMPARE(AppSettings::load(*store), s);  // saved
  }

  void removeIPMovesLastIp() {
    AppSettings s;
    s.addIP(QStringLiteral("a"), *store);
    s.addIP(QStringLiteral("b"), *store);
    // Removing the address that is lastIp moves the mark to a remaining saved address, here "a",
    // the only one left.
    s.removeIP(QStringLiteral("b"), *store);
    QCOMPARE(s.savedIps, QStringList{"a"});
    QCOMPARE(s.lastIp, QStringLiteral("a"));
    s.removeIP(QStringLiteral("x"), *store);  // not saved: nothing changes
    QCOMPARE(s.lastIp, QStringLiteral("a"));
    s.removeIP(QStringLiteral("a"), *store);
    QVERIFY(s.savedIps.isEmpty());
    QVERIFY(s.lastIp.isEmpty());
    // Reloading from the store shows that the removal was written, not only applied in memory.
    QCOMPARE(AppSettings::load(*store).lastIp, QString());
  }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
