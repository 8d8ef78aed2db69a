// Traffic counters: the display text of a byte count and the 500 ms notification throttle.

#include <QSignalSpy>
#include <QtTest>

#include "input/data_usage.h"
#include "support/manual_clock.h"

class TestDataUsage : public QObject {
  Q_OBJECT

 private slots:
  void formatBytes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("under 1 KB") << qint64(1023) << "1023 B";
    QTest::newRow("1 KB") << qint64(1024) << "1.0 KB";
    QTest::newRow("1.5 KB") << qint64(1536) << "1.5 KB";
    // 1280 bytes is exactly 1.25 KB, and the half rounds up to 1.3.
    QTest::newRow("half rounds up") << qint64(1280) << "1.3 KB";
    // 102359 bytes is about 99.96 KB: below 100 one decimal is kept, and rounding then gives 100.0
    // rather than the whole-number form.
    QTest::newRow("99.96 KB") << qint64(102359) << "100.0 KB";
    QTest::newRow("100 KB") << qint64(100 * 1024) << "100 KB";
    // The unit is chosen from the unrounded value, so 1023.5 KB stays in KB and rounds to 1024.
    QTest::newRow("1023.5 KB") << qint64(1023 * 1024 + 512) << "1024 KB";
    QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("250 MB") << qint64(250) * 1048576 << "250 MB";
    QTest::newRow("1 GB") << qint64(1073741824) << "1.0 GB";
    // GB is the largest unit, so five terabytes print as 5120 GB.
    QTest::newRow("5 TB in GB") << qint64(5) * 1024 * 1073741824 << "5120 GB";
  }
  void formatBytes() {
    QFETCH(qint64, bytes);
    QTEST(DataUsage::formatBytes(bytes), "text");
  }

  void throttledNotifications() {
    pd::test::ManualClock clock;
    DataUsage usage(clock);
    QSignalSpy changed(&usage, &DataUsage::changed);

    // Zero and negative amounts are ignored: no count changes and no notification.
    usage.addSent(0);
    usage.addReceived(-5);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(usage.sentBytes(), 0);

    usage.addSent(100);  // the stored time is 0: notifies at once
    QCOMPARE(changed.count(), 1);
    clock.advance(100);
    usage.addReceived(10);
    clock.advance(100);
    usage.addSent(5);
    QCOMPARE(changed.count(), 1);  // within 500 ms of the last notification
    QCOMPARE(usage.sentBytes(), 105);
    QCOMPARE(usage.receivedBytes(), 10);
    QCOMPARE(usage.sent(), QStringLiteral("105 B"));

    // 100 + 100 + 299 ms after the first notification; the 500 ms limit is inclusive, so the
    // addition at 500 notifies.
    clock.advance(299);  // 499 ms after the notification
    usage.addSent(1);
    QCOMPARE(changed.count(), 1);
    clock.advance(1);  // 500 ms
    usage.addSent(1);
    QCOMPARE(changed.count(), 2);

    usage.reset();  // notifies at once, and the next addition does too
    QCOMPARE(changed.count(), 3);
    QCOMPARE(usage.sentBytes(), 0);
    usage.addReceived(1);
    QCOMPARE(changed.count(), 4);
  }
};

QTEST_GUILESS_MAIN(TestDataUsage)
#include "tst_data_usage.moc"
