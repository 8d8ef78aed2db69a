// MouseController against the recording backend, on a replayed timeline.

#include <QtTest>

#include "input/injection/key_table.h"
#include "input/injection/mouse_controller.h"
#include "input/injection/recording_backend.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

using namespace pd::input;
using Call = RecordingBackend::Call;
using Calls = std::vector<Call>;
Q_DECLARE_METATYPE(Calls)

namespace {
// Shorthands for the expected backend calls; wheel and hwheel carry their delta in the data field.
Call wheel(int delta) { return RecordingBackend::mouse(MOUSEEVENTF_WHEEL, 0, 0, delta); }
Call hwheel(int delta) { return RecordingBackend::mouse(MOUSEEVENTF_HWHEEL, 0, 0, delta); }
Call down(std::uint8_t vk) { return RecordingBackend::key(vk, false); }
Call up(std::uint8_t vk) { return RecordingBackend::key(vk, true); }
Call moveBy(int dx, int dy) { return RecordingBackend::mouse(MOUSEEVENTF_MOVE, dx, dy); }
constexpr std::uint8_t kCtrl = 17, kShift = 16, kAlt = 18;
}  // namespace

namespace QTest {
// Lets QCOMPARE print a call list as kind:flags,dx,dy,data entries; data is shown as signed 32-bit
// so negative wheel deltas read as negative, and qstrdup gives QTest a heap copy it frees.
template <>
char* toString(const Calls& calls) {
  QByteArray s;
  for (const Call& c : calls)
    s += QByteArray::number(int(c.kind)) + ":" + QByteArray::number(c.flags) + "," + QByteArray::number(c.dx) + "," +
         QByteArray::number(c.dy) + "," + QByteArray::number(static_cast<std::int32_t>(c.data)) + " ";
  return qstrdup(s.constData());
}
}  // namespace QTest

// Every test drives the controller with a manual clock, so windows, gates and momentum advance
// only through advance calls.
class TestMouseController : public QObject {
  Q_OBJECT

  pd::test::ManualClock* clock = nullptr;
  RecordingBackend* rec = nullptr;
  std::unique_ptr<MouseController> mc;

 private slots:
  // Each test gets a fresh manual clock and a controller over a new recording backend; rec points
  // into the backend the controller now owns.
  void init() {
    clock = new pd::test::ManualClock;
    auto backend = std::make_unique<RecordingBackend>();
    rec = backend.get();
    mc = std::make_unique<MouseController>(std::move(backend), *clock);
  }
  void cleanup() {
    // The controller goes first because it holds a reference to the clock and may still have
    // timers on it.
    mc.reset();
    delete clock;
  }

  void quarterPixelsCoalesceIntoOneMove() {
    // Three quarter-pixel moves sum to 0.75, so nothing is sent and the fractions are kept.
    for (int i = 0; i < 3; ++i) {  // at 0, 3 and 6 ms: still below one pixel
      if (i) clock->advance(3);
      mc->move(0.25, 0);
    }
    QVERIFY(rec->calls.empty());
    clock->advance(3);
    mc->move(0.25, 0);  // the first whole pixel goes out at once
    QCOMPARE(rec->calls, Calls{moveBy(1, 0)});
    // Sending the whole pixel leaves 0.0, so the window's end has nothing to flush.
    clock->advance(100);  // nothing left over
    QCOMPARE(rec->calls.size(), size_t(1));
  }

  void negativeFractionsCarry() {
    // Together -1.2: the whole pixel -1 goes out at once and -0.2 is carried.
    mc->move(-0.6, 0);
    mc->move(-0.6, 0);
    QCOMPARE(rec->calls, Calls{moveBy(-1, 0)});
    clock->advance(16);
    mc->move(-0.2, 0);  // -0.2 kept + -0.2 = -0.4: still nothing
    mc->move(-0.5, 0);  // -0.9
    clock->advance(16);
    QCOMPARE(rec->calls.size(), size_t(1));
    mc->move(-0.1, 0);  // reaches -1.0 (within rounding: -0.99999... stays 0)
    mc->move(-0.05, 0);
    clock->advance(16);
    QCOMPARE(rec->calls.back(), moveBy(-1, 0));
    QCOMPARE(rec->calls.size(), size_t(2));
  }

  // The first movement goes out at once and opens a 16 ms window; what arrives inside the
  // window goes out summed at its end and opens the next; a quiet window closes.
  void movesAreSentAtTheLeadingEdgeAndCoalescedInsideTheWindow() {
    mc->move(3, -2);
    QCOMPARE(rec->calls, Calls{moveBy(3, -2)});
    clock->advance(5);
    // Inside the window 4.5 + 1 and 1 + 1 gather to 5.5 and 2; at its end the whole 5 and 2 go out
    // and 0.5 is carried.
    mc->move(4.5, 1);
    clock->advance(5);
    mc->move(1, 1);
    QCOMPARE(rec->calls.size(), size_t(1));
    clock->advance(6);  // 16 ms: the window's end
    QCOMPARE(rec->calls, (Calls{moveBy(3, -2), moveBy(5, 2)}));
    mc->move(10, 10);  // inside the next window
    clock->advance(15);
    QCOMPARE(rec->calls.size(), size_t(2));
    clock->advance(1);  // 32 ms
    QCOMPARE(rec->calls, (Calls{moveBy(3, -2), moveBy(5, 2), moveBy(10, 10)}));
    clock->advance(16);  // 48 ms: nothing gathered, the window closes
    clock->advance(4);
    mc->move(0.5, 0);
    mc->move(1, 0);  // 1.5 → one pixel at once, half a pixel carried
    QCOMPARE(rec->calls.back(), moveBy(1, 0));
    QCOMPARE(rec->calls.size(), size_t(4));
  }

  // A steady stream: never more than one injected move per 16 ms, and every whole pixel
  // arrives.
  void aButtonLandsAfterTheGatheredMovement() {
    // A button first flushes the movement gathered in the open window, so the release lands at the
    // final position and nothing is left for the window's end.
    mc->move(5, 0);
    clock->advance(4);
    mc->move(3, 1);  // waiting for the window's end
    mc->buttonUp(QStringLiteral("left"));
    QCOMPARE(rec->calls, (Calls{moveBy(5, 0), moveBy(3, 1), RecordingBackend::mouse(MOUSEEVENTF_LEFTUP, 0, 0)}));
    clock->advance(50);
    QCOMPARE(rec->calls.size(), size_t(3));
  }

  void aStreamKeepsTheBoundAndLosesNothing() {
    std::vector<qint64> at;  // when each move was injected (ms)
    // note stamps each newly recorded call with the given time, so at holds one injection time per
    // call.
    auto note = [&](qint64 now) {
      while (at.size() < rec->calls.size()) at.push_back(now);
    };
    // 400 packets give 300 px right and 100 px up in total.
    for (int ms = 0; ms < 400; ++ms) {  // one packet per millisecond, 0.75 px right, 0.25 px up
      mc->move(0.75, -0.25);
      note(ms);
      clock->advance(1);
      note(ms + 1);
    }
    // The extra 100 ms let the last window flush whatever whole pixels remain.
    clock->advance(100);
    note(500);
    int sumX = 0, sumY = 0;
    for (const auto& c : rec->calls) sumX += c.dx, sumY += c.dy;
    QCOMPARE(sumX, 300);
    QCOMPARE(sumY, -100);
    // The first packet gives 0.75 and the second reaches 1.5, so one pixel goes out at 1 ms.
    QCOMPARE(at.front(), qint64(1));  // the first whole pixel: the second packet, sent at once
    // Every later injection comes at least 16 ms after the previous one.
    for (size_t i = 1; i < at.size(); ++i) QVERIFY2(at[i] - at[i - 1] >= 16, qPrintable(QString::number(i)));
  }

  void scrollSteps_data() {
    QTest::addColumn<QList<double>>("dys");  // one scroll packet each, 20 ms apart
    QTest::addColumn<Calls>("expected");
    // Packets 20 ms apart each clear the 16 ms scroll gate, and vertical deltas are negated.
    QTest::newRow("one notch down") << QList<double>{120} << Calls{wheel(-120)};
    // A step is clamped to 120 and the excess is discarded rather than carried, so the later 0.4
    // stays below one unit.
    QTest::newRow("500 clamps and drops the rest") << QList<double>{500, 0.4} << Calls{wheel(-120)};
    // 0.6 + 0.6 = 1.2 gives one unit, -1 after negation, with 0.2 kept.
    QTest::newRow("fractions accumulate") << QList<double>{0.6, 0.6} << Calls{wheel(-1)};
    // -30.5 gives 30 with 0.5 carried; the next -30.5 plus the carry gives 31.
    QTest::newRow("up") << QList<double>{-30.5, -30.5} << Calls{wheel(30), wheel(31)};
  }
  void scrollSteps() {
    QFETCH(QList<double>, dys);
    for (double dy : dys) {
      mc->scroll(0, dy);
      clock->advance(20);
    }
    QTEST(rec->calls, "expected");
  }

  void horizontalScrollIsNegated() {
    mc->scroll(40, 0);
    QCOMPARE(rec->calls, Calls{hwheel(-40)});
  }

  void scrollWithin16msIsDroppedWhole() {
    mc->scroll(0, 50);
    clock->advance(10);
    mc->scroll(0, 50);  // no effect at all, not even accumulated
    clock->advance(15);
    // This packet, 25 ms after the emitted step, passes; had the dropped 50 been kept, 50.5 would
    // go out now, but 0.5 alone gives nothing.
    mc->scroll(0, 0.5);
    QCOMPARE(rec->calls, Calls{wheel(-50)});
  }

  void flingMomentum() {
    mc->scrollEnd(0, 10);
    // A fling schedules one repeating momentum timer on the clock.
    QCOMPARE(clock->pendingTimers(), 1);
    clock->advance(16 * 6);
    // Each tick multiplies the velocity by 0.93 and emits the whole part of the running total: 9.3
    // gives 9, then 8.649 + 0.3 gives 8, and so on.
    QCOMPARE(rec->calls, (Calls{wheel(-9), wheel(-8), wheel(-8), wheel(-8), wheel(-7), wheel(-6)}));
    clock->advance(16 * 42);  // ticks 7..48 still emit or accumulate
    QCOMPARE(clock->pendingTimers(), 1);
    // At the 48th tick 10 × 0.93^48 ≈ 0.31 still runs; at the 49th, 10 × 0.93^49 ≈ 0.29 is below
    // 0.3.
    clock->advance(16);  // the 49th tick finds the velocity below 0.3 and stops
    QCOMPARE(clock->pendingTimers(), 0);
    int total = 0;
    for (const Call& c : rec->calls) total += static_cast<std::int32_t>(c.data);
    // Sum of 10 x 0.93^k for k = 1..48, minus what stayed below one unit.
    QVERIFY(total <= -126 && total >= -128);
  }

  void slowFlingDoesNotStart() {
    // A velocity of 0.25 starts no timer and emits nothing.
    mc->scrollEnd(0, 0.25);
    QCOMPARE(clock->pendingTimers(), 0);
    clock->advance(100);
    QVERIFY(rec->calls.empty());
  }

  void scrollStopsMomentumButMoveDoesNot() {
    mc->scrollEnd(0, 10);
    clock->advance(16);
    // Moves and clicks leave the momentum timer running; only a new scroll stops it, even one too
    // small to emit.
    mc->move(5, 0);
    mc->click(QStringLiteral("left"));
    clock->advance(16);
    QCOMPARE(clock->pendingTimers(), 1);
    mc->scroll(0, 0.1);
    QCOMPARE(clock->pendingTimers(), 0);
  }

  void zoomSteps() {
    mc->zoom(0.05);  // below 0.1: nothing, the value stays
    clock->advance(40);
    mc->zoom(0.05);  // 0.1: Ctrl + wheel 12
    QCOMPARE(rec->calls, (Calls{down(kCtrl), wheel(12), up(kCtrl)}));
    clock->advance(20);
    mc->zoom(1);  // within 32 ms of the last emitted zoom: dropped whole
    QCOMPARE(rec->calls.size(), size_t(3));
    clock->advance(20);
    mc->zoom(-5);  // clamped to one notch out
    // -5 × 120 is clamped to -120; index 4 is the wheel between the Ctrl press at 3 and its
    // release at 5.
    QCOMPARE(rec->calls.at(4), wheel(-120));
  }

  void buttons() {
    mc->buttonDown(QStringLiteral("right"));
    mc->buttonUp(QStringLiteral("right"));
    mc->click(QStringLiteral("middle"));
    QCOMPARE(rec->calls, (Calls{RecordingBackend::mouse(MOUSEEVENTF_RIGHTDOWN), RecordingBackend::mouse(MOUSEEVENTF_RIGHTUP),
                                RecordingBackend::mouse(MOUSEEVENTF_MIDDLEDOWN), RecordingBackend::mouse(MOUSEEVENTF_MIDDLEUP)}));
  }

  void unknownButtonIsLoggedTwice() {
    pd::test::LogCapture log;
    mc->click(QStringLiteral("back"));
    QVERIFY(rec->calls.empty());
    // The click logs itself once while the unknown name is logged twice, and no call reaches the
    // backend.
    QCOMPARE(log.count(QStringLiteral("[PD-MOUSE] unknown button: back")), 2);
    QCOMPARE(log.count(QStringLiteral("[PD-MOUSE] click button=back")), 1);
  }

  void keyPress_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("mods");
    QTest::addColumn<Calls>("expected");
    // Modifiers go down in list order before the key and come up in reverse after it; letter keys
    // use the upper-case letter's code.
    QTest::newRow("ctrl+c") << "c" << QStringList{"ctrl"} << Calls{down(kCtrl), down(67), up(67), up(kCtrl)};
    QTest::newRow("alt+shift+tab") << "tab" << QStringList{"alt", "shift"}
                                   << Calls{down(kAlt), down(kShift), down(9), up(9), up(kShift), up(kAlt)};
    QTest::newRow("capital ENTER") << "ENTER" << QStringList{} << Calls{down(13), up(13)};
    QTest::newRow("F5") << "F5" << QStringList{} << Calls{down(116), up(116)};
    QTest::newRow("upper-case letter is the same key") << "A" << QStringList{} << Calls{down(65), up(65)};
    QTest::newRow("table punctuation") << ";" << QStringList{} << Calls{down(186), up(186)};
    // cmd is mapped to Control.
    QTest::newRow("cmd holds control") << "v" << QStringList{"cmd"} << Calls{down(kCtrl), down(86), up(86), up(kCtrl)};
    QTest::newRow("unknown modifier skipped") << "x" << QStringList{"hyper", "shift"}
                                              << Calls{down(kShift), down(88), up(88), up(kShift)};
    QTest::newRow("no key: modifiers only") << "" << QStringList{"ctrl"} << Calls{down(kCtrl), up(kCtrl)};
    // An empty key or a name outside the table still presses and releases the modifiers.
    QTest::newRow("word outside the table") << "hello" << QStringList{"ctrl"} << Calls{down(kCtrl), up(kCtrl)};
    // A single character outside the table is typed as one whole code point instead of a key code.
    QTest::newRow("! typed whole") << "!" << QStringList{} << Calls{RecordingBackend::character(U'!')};
    QTest::newRow("é typed whole") << "é" << QStringList{} << Calls{RecordingBackend::character(U'é')};
    QTest::newRow("€ typed whole, not its low 8 bits") << "€" << QStringList{} << Calls{RecordingBackend::character(U'€')};
    // An emoji is two UTF-16 units but one code point, so it is still one character.
    QTest::newRow("emoji: one character of two units") << "😀" << QStringList{}
                                                       << Calls{RecordingBackend::character(U'😀')};
    // Two characters, or a lone surrogate that forms no code point, produce nothing at all.
    QTest::newRow("two emoji: nothing") << "😀😀" << QStringList{} << Calls{};
    QTest::newRow("lone surrogate: nothing") << QString(QChar(0xD83D)) << QStringList{} << Calls{};
  }
  void keyPress() {
    QFETCH(QString, key);
    QFETCH(QStringList, mods);
    mc->keyPress(key, mods);
    QTEST(rec->calls, "expected");
  }

  void keyDownAndUp() {
    mc->keyDown(QStringLiteral("shift"));
    mc->keyDown(QStringLiteral("!"));  // no press-only form for characters outside the table
    // Key names match regardless of case, so Shift releases shift.
    mc->keyUp(QStringLiteral("Shift"));
    QCOMPARE(rec->calls, (Calls{down(kShift), up(kShift)}));
  }

  void releaseHeldLetsGoOfWhatThePhonePressed() {
    mc->buttonDown(QStringLiteral("left"));
    mc->keyDown(QStringLiteral("shift"));
    mc->keyDown(QStringLiteral("ctrl"));
    mc->keyUp(QStringLiteral("ctrl"));
    rec->calls.clear();
    mc->releaseHeld();
    // Only what is still held is released, since ctrl was already let go; the button comes before
    // the keys.
    QCOMPARE(rec->calls, (Calls{RecordingBackend::mouse(MOUSEEVENTF_LEFTUP), up(kShift)}));
    rec->calls.clear();
    mc->releaseHeld();  // nothing held any more
    QVERIFY(rec->calls.empty());
  }

  void uninitialisedIsNoOp() {
    pd::test::LogCapture log;
    // A null backend turns every operation into a no-op that starts no timer, with one
    // not-initialized log line for all five calls.
    MouseController off(nullptr, *clock);
    off.move(10, 10);
    off.scroll(0, 120);
    off.zoom(1);
    off.keyPress(QStringLiteral("a"), {});
    off.click(QStringLiteral("left"));
    clock->advance(100);
    QCOMPARE(clock->pendingTimers(), 0);
    QCOMPARE(log.count(QStringLiteral("[PD-MOUSE] not initialized")), 1);
  }

  void keyTableHas91Names() {
    // The table holds 91 names, lookups ignore case, and f13 is not among them.
    QCOMPARE(keyTableEntries().size(), size_t(91));
    QCOMPARE(winVKCode(u"meta"), std::optional<std::uint8_t>(91));
    QCOMPARE(winVKCode(u"`"), std::optional<std::uint8_t>(192));
    QCOMPARE(winVKCode(u"\\"), std::optional<std::uint8_t>(220));
    QCOMPARE(winVKCode(u"VolumeUp"), std::optional<std::uint8_t>(175));
    QCOMPARE(winVKCode(u"f13"), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(TestMouseController)
#include "tst_mouse_controller.moc"
