// Name and path encoding shared by both ends of the file protocol.

#include <QtTest>

#include "files/pd_transfer.h"

// Checks the pure name helpers shared by both transfer ends; no sockets or files are involved.
class TestPDTransfer : public QObject {
  Q_OBJECT

 private slots:
  void encodeDecode() {
    // encodeName gives padded base64 of the UTF-8 bytes, so the two-byte é becomes four characters
    // with padding.
    QCOMPARE(PDTransfer::encodeName(QStringLiteral("C:\\Users")), QStringLiteral("QzpcVXNlcnM="));
    // The literal is split so the three characters cannot form a trigraph; the expected text uses
    // '-' where the standard alphabet uses '+'.
    QCOMPARE(PDTransfer::encodeName(QStringLiteral("?" "?>")), QStringLiteral("Pz8-"));  // url alphabet
    QCOMPARE(PDTransfer::encodeName(QStringLiteral("é")), QStringLiteral("w6k="));
    // The round trip holds for the empty string, characters outside the BMP and embedded line
    // breaks.
    for (const QString& s : {QString(), QStringLiteral("/home/ü/файл 😀.txt"), QStringLiteral("a\nb")})
      QCOMPARE(PDTransfer::decodeName(PDTransfer::encodeName(s)), std::optional<QString>(s));
    // decodeName answers std::nullopt rather than an empty string for each rejected input, so an
    // empty name stays distinguishable from bad input.
    QCOMPARE(PDTransfer::decodeName(QStringLiteral("Pz8+")), std::nullopt);  // standard alphabet
    QCOMPARE(PDTransfer::decodeName(QStringLiteral("w6k")), std::nullopt);   // unpadded
    QCOMPARE(PDTransfer::decodeName(QStringLiteral("_w==")), std::nullopt);  // 0xFF: not UTF-8
    QCOMPARE(PDTransfer::decodeName(QStringLiteral("ab!=")), std::nullopt);
  }

  void names_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("display");
    QTest::newRow("windows file") << "C:\\Users\\a.txt" << "a.txt" << "a.txt";
    // A path ending in a separator has an empty base name; displayName then falls back to the last
    // non-empty component, or to the drive or '/' itself.
    QTest::newRow("drive root") << "C:\\" << "" << "C:";
    QTest::newRow("posix folder") << "/home/user/" << "" << "user";
    QTest::newRow("posix root") << "/" << "" << "/";
    QTest::newRow("plain") << "name" << "name" << "name";
    // Both '/' and '\' count as separators within one path.
    QTest::newRow("mixed") << "a/b\\c" << "c" << "c";
  }
  void names() {
    QFETCH(QString, path);
    QTEST(PDTransfer::baseName(path), "base");
    QTEST(PDTransfer::displayName(path), "display");
  }
};

QTEST_GUILESS_MAIN(TestPDTransfer)
#include "tst_pd_transfer.moc"
