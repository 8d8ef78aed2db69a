// The one key table and what each backend makes of its codes.

#include <QtTest>

#include "input/injection/key_table.h"
#include "input/injection/x11/xtest_backend.h"

using namespace pd::input;

// Checks the shared key table against the X11 backend's keysym mapping.
class TestKeyBackends : public QObject {
  Q_OBJECT

 private slots:
  // Every virtual-key code of the table means a key on X11.
  void everyCodeHasAnX11Keysym() {
    // QVERIFY2 reports the name of the failing entry.
    for (const auto& [name, code] : keyTableEntries())
      QVERIFY2(XTestBackend::keysymForVK(code) != 0, name);
  }

  void x11KeysymsForCharacters_data() {
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<qulonglong>("keysym");
    QTest::newRow("ascii") << uint('!') << qulonglong(0x21);
    QTest::newRow("latin-1") << uint(0xE9) << qulonglong(0xE9);
    // Above Latin-1 the keysym is 0x01000000 plus the code point, as the euro and emoji rows show.
    QTest::newRow("euro") << uint(0x20AC) << qulonglong(0x010020AC);
    QTest::newRow("emoji") << uint(0x1F600) << qulonglong(0x0101F600);
    QTest::newRow("newline is Return") << uint('\n') << qulonglong(0xFF0D);
    // Control characters other than newline, in both the C0 and C1 ranges, map to 0, meaning no
    // keysym.
    QTest::newRow("other control: none") << uint(0x01) << qulonglong(0);
    QTest::newRow("C1 control: none") << uint(0x85) << qulonglong(0);
  }
  void x11KeysymsForCharacters() {
    QFETCH(uint, codePoint);
    QTEST(qulonglong(XTestBackend::keysymForCharacter(char32_t(codePoint))), "keysym");
  }
};

QTEST_GUILESS_MAIN(TestKeyBackends)
#include "tst_key_backends.moc"
