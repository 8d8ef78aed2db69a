// The custom cursor: the arrow image pixel by pixel, and the apply/restore guards.

#include <QtTest>

#include "desktop/cursor_service.h"

using namespace pd::desktop;

namespace {
struct FakeCursor final : CursorBackend {
  int sets = 0, restores = 0;
  bool fail = false;
  int hotspotX = -1, hotspotY = -1;
  bool setCursor(const CursorImage&, int hx, int hy, std::string* log) override {
    ++sets;
    hotspotX = hx;
    hotspotY = hy;
    *log = fail ? "CreateIconIndirect returned null" : "SetSystemCursor result=1";
    return !fail;
  }
  void restore() override { ++restores; }
};

std::uint32_t at(const CursorImage& img, int x, int y) { return img[y * 32 + x]; }
}  // namespace

class TestCursor : public QObject {
  Q_OBJECT

 private slots:
  void arrowImage() {
    const CursorImage img = buildPDCursorBitmap();
    int set = 0;
    for (std::uint32_t p : img) set += p != 0;
    QCOMPARE(set, 248);
    QCOMPARE(at(img, 6, 5), 0xFF825CF2u);    // the tip: R 130, G 92, B 242
    QCOMPARE(at(img, 12, 26), 0xFFE343BBu);  // the lowest row drawn: R 227, G 67, B 187
    QCOMPARE(at(img, 5, 5), 0u);
    QCOMPARE(at(img, 0, 0), 0u);
    QVERIFY(at(img, 26, 12) != 0);  // corners count as inside
    QVERIFY(at(img, 28, 18) != 0);  // the tail's far corner
    for (int x = 0; x < 32; ++x) {
      QCOMPARE(at(img, x, 27), 0u);  // nothing below row 26
      QCOMPARE(at(img, x, 4), 0u);   // nothing above the tip
    }
    for (std::uint32_t p : img) QVERIFY(p == 0 || (p >> 24) == 0xFF);  // opaque or clear
  }

  void guards() {
    auto backend = std::make_unique<FakeCursor>();
    FakeCursor* fake = backend.get();
    CursorService cursor(std::move(backend));
    cursor.restoreDefaultCursor();  // not applied: nothing
    QCOMPARE(fake->restores, 0);
    cursor.applyPDCursor();
    cursor.applyPDCursor();  // once only
    QCOMPARE(fake->sets, 1);
    QCOMPARE(fake->hotspotX, 6);
    QCOMPARE(fake->hotspotY, 5);
    QVERIFY(cursor.isApplied());
    cursor.restoreDefaultCursor();
    cursor.restoreDefaultCursor();
    QCOMPARE(fake->restores, 1);
    fake->fail = true;
    cursor.applyPDCursor();
    QVERIFY(!cursor.isApplied());  // a failed install leaves it clear

    CursorService none(nullptr);  // no system support: no-ops
    none.applyPDCursor();
    QVERIFY(!none.isApplied());
  }
};

QTEST_GUILESS_MAIN(TestCursor)
#include "tst_cursor.moc"
