// The gesture engine on replayed timelines: each case is a touch script and the exact
// packets that must reach the connection, in order.

#include <QRandomGenerator>
#include <QtTest>

#include "support/manual_clock.h"
#include "trackpad/gesture_engine.h"

namespace {

// Two decimals make each packet a fixed string, so expected lists compare exactly as text.
QString fmt(double v) { return QString::number(v + 0.0, 'f', 2); }  // + 0.0: no "-0.00"

// Turns each output call into one text line in call order; moveTimes stamps every move with the
// clock's time, but only once clock is set.
struct Recorder final : GestureOutput {
  QStringList packets;
  QList<qint64> moveTimes;
  pd::Clock* clock = nullptr;
  void sendMove(double dx, double dy) override {
    packets << "move " + fmt(dx) + " " + fmt(dy);
    if (clock) moveTimes << clock->nowMs();
  }
  void sendScroll(double dx, double dy) override { packets << "scroll " + fmt(dx) + " " + fmt(dy); }
  void sendScrollEnd(double vx, double vy) override { packets << "scrollend " + fmt(vx) + " " + fmt(vy); }
  void sendZoom(double d) override { packets << "zoom " + fmt(d); }
  void sendClick(const QString& b) override { packets << "click " + b; }
  void sendButtonDown() override { packets << QStringLiteral("down"); }
  void sendButtonUp() override { packets << QStringLiteral("up"); }
};

// One engine wired to a manual clock, the recorder and the rig's settings, with the first hook's
// texts collected in feedback.
struct Rig {
  pd::test::ManualClock clock;
  Recorder out;
  GestureSettings settings;
  QStringList feedback;
  // Declared after clock, out, settings and feedback, so those members are already built when the
  // engine takes them; the settings lambda reads the member on each call, so a change made after
  // construction still reaches the engine.
  GestureEngine engine{out, clock, [this] { return settings; }, [] { return 400.0; },
                       GestureEngine::Hooks{[this](const QString& t) { feedback << t; }, nullptr,
                                            [](const QString&) {}}};
  // Without this, moveTimes stays empty and the spacing checks in fastMovesAreCoalescedWithoutLoss
  // have nothing to test.
  Rig() { out.clock = &clock; }

  // Steps separated by ";": "dID X,Y" down, "mID X,Y" move, "uID" up, "cID" cancel,
  // "wMS" wait, "L" leave, "tOPEN" tool open (1/0), "!N" check that N packets were sent.
  void run(const QString& script) {
    for (QString step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      step = step.trimmed();
      const QChar op = step[0];
      const QString rest = step.mid(1);
      // The id is the first space-separated token and the point is the comma pair after it; for
      // "w50" the id is 50 and unused, and steps without coordinates get (0,0).
      const int id = rest.section(QLatin1Char(' '), 0, 0).toInt();
      const QStringList xy = rest.section(QLatin1Char(' '), 1).split(QLatin1Char(','));
      const QPointF p(xy.value(0).toDouble(), xy.value(1).toDouble());
      if (op == QLatin1Char('d')) engine._onPointerDown(id, p);
      else if (op == QLatin1Char('m')) engine._onPointerMove(id, p);
      else if (op == QLatin1Char('u')) engine._onPointerUp(id, p);
      else if (op == QLatin1Char('c')) engine._onPointerCancel(id);
      else if (op == QLatin1Char('w')) clock.advance(rest.toInt());
      else if (op == QLatin1Char('L')) engine.leave();
      else if (op == QLatin1Char('t')) engine.setToolOpen(rest == QLatin1String("1"));
      else if (op == QLatin1Char('!')) {
        // The count is cumulative from the start of the script, not since the previous check.
        if (out.packets.size() != rest.toInt())
          QFAIL(qPrintable(QStringLiteral("at \"%1\": %2 packets: %3").arg(step).arg(out.packets.size()).arg(out.packets.join(" | "))));
      }
    }
  }
};

// kTap holds one finger still for 50 ms; kTapThenNear puts the same finger back on the same spot
// 100 ms after that lift.
constexpr char kTap[] = "d1 100,100; w50; u1; ";
constexpr char kTapThenNear[] = "d1 100,100; w50; u1; w100; d1 100,100; ";

}  // namespace

class TestGestureEngine : public QObject {
  Q_OBJECT

 private slots:
  void timelines_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QStringList>("packets");
    QTest::addColumn<QStringList>("feedback");

    // kTap then w259 leaves the lift 259 ms behind with nothing sent; w1 reaches 260 ms and the
    // click appears.
    QTest::newRow("single tap clicks 260 ms after the lift")
        << QString(kTap) + "w259; !0; w1; !1; w500" << false << QStringList{"click left"} << QStringList{"Left Click"};
    QTest::newRow("quick double tap: two clicks, no deferred one")
        << QString(kTapThenNear) + "w50; u1; w600" << false << QStringList{"click left", "click left"}
        << QStringList{"Double Click"};
    QTest::newRow("second touch after the window: deferred click, then a fresh tap")
        << QString(kTap) + "w300; d1 100,100; w50; u1; w300" << false << QStringList{"click left", "click left"}
        << QStringList{"Left Click", "Left Click"};
    QTest::newRow("9 px and a quick lift is a tap")
        << "d1 100,100; w20; m1 109,100; w20; u1; w300" << false << QStringList{"click left"} << QStringList{"Left Click"};
    // 27.50 is the whole 11 px of travel × 2.5, while the 9 px in the row above stays under the
    // threshold.
    QTest::newRow("11 px moves and does not click")
        << "d1 100,100; w20; m1 111,100; w20; u1; w300" << false << QStringList{"move 27.50 0.00"} << QStringList{};
    QTest::newRow("slow lift is no tap") << "d1 100,100; w200; u1; w300" << false << QStringList{} << QStringList{};
    QTest::newRow("tap + hold 150 ms: button down at the lift, drag, button up")
        << QString(kTapThenNear) + "w150; u1; !1; d1 100,100; w20; m1 120,100; w20; u1" << false
        << QStringList{"down", "move 50.00 0.00", "up"} << QStringList{"Drag Lock ✊", "Drag Released"};
    // The move to 105 sends nothing; the move to 112 crosses and sends down plus 17.50, which is
    // only that event's 7 px × 2.5.
    QTest::newRow("tap + move: button down at the threshold")
        << QString(kTapThenNear) + "w20; m1 105,100; !0; m1 112,100; !2; w20; u1" << false
        << QStringList{"down", "move 17.50 0.00", "up"} << QStringList{"Drag Lock ✊", "Drag Released"};
    QTest::newRow("two-finger tap: right click")
        << "d1 100,100; d2 150,100; w50; u1; u2; w300" << false << QStringList{"click right"} << QStringList{"Right Click"};
    // The !1 and !2 checks pin the click to the first lift and the scroll end to the second.
    QTest::newRow("three-finger tap: middle click, then a scroll end with no start time")
        << "d1 100,100; d2 150,100; d3 200,100; w50; u1; !1; u2; !2; u3; w300" << false
        << QStringList{"click middle", "scrollend 0.00 0.00"} << QStringList{"Middle Click"};
    // Both fingers travel 10 px down: 10 × 2.72 = 27.20 with the sign flipped, and the scroll end
    // carries half of that.
    QTest::newRow("two fingers down: negative vertical scroll")
        << "d1 100,100; d2 150,100; w10; m1 100,110; m2 150,110; w40; u1; u2" << false
        << QStringList{"scroll 0.00 -27.20", "scrollend 0.00 -13.60"} << QStringList{};
    QTest::newRow("two fingers down, inverted: positive")
        << "d1 100,100; d2 150,100; w10; m1 100,110; m2 150,110; w40; u1; u2" << true
        << QStringList{"scroll 0.00 27.20", "scrollend 0.00 13.60"} << QStringList{};
    // The gap grows 100 → 110 → 120 px, one 0.10 zoom per step; the midpoint moves 150 → 160, and
    // those 10 px surface at the lift as 27.20, the same 10 × 2.72 as in the vertical rows.
    QTest::newRow("pinch: zoom of the accumulated distance / 100, left-over scroll at the lift")
        << "d1 100,100; d2 200,100; w10; m2 210,100; m2 220,100; w10; u1; u2" << false
        << QStringList{"zoom 0.10", "zoom 0.10", "scroll 27.20 0.00", "scrollend 13.60 0.00"} << QStringList{};
    QTest::newRow("right-edge strip scrolls without moving the pointer")
        << "d1 390,100; w10; m1 390,110; w40; u1; w300" << false << QStringList{"scroll 0.00 -69.36"}
        << QStringList{"Edge Scroll"};
    // 5.00 is the remaining finger's 2 px × 2.5, sent without waiting for a threshold.
    QTest::newRow("after a scroll, the remaining finger moves at once")
        << "d1 100,100; d2 150,100; w10; m1 100,110; m2 150,110; w10; u2; m1 102,110; w20; u1; w300" << false
        << QStringList{"scroll 0.00 -27.20", "scrollend 0.00 -13.60", "move 5.00 0.00"} << QStringList{};
    QTest::newRow("cancel while drag-locked releases the button")
        << QString(kTapThenNear) + "w150; u1; d1 100,100; w10; c1; w300" << false << QStringList{"down", "up"}
        << QStringList{"Drag Lock ✊"};
    QTest::newRow("leaving while a tap is pending sends its click")
        << QString(kTap) + "w100; L; w300" << false << QStringList{"click left"} << QStringList{};
    QTest::newRow("leaving while drag-locked releases the button")
        << QString(kTapThenNear) + "w150; u1; L; w300" << false << QStringList{"down", "up"} << QStringList{"Drag Lock ✊"};
    QTest::newRow("touches under an open tool do nothing")
        << "t1; d1 100,100; w20; m1 150,100; w20; u1; d1 100,100; w50; u1; w300" << false << QStringList{}
        << QStringList{};
  }

  void timelines() {
    QFETCH(QString, script);
    QFETCH(bool, invert);
    QFETCH(QStringList, packets);
    QFETCH(QStringList, feedback);
    Rig rig;
    // Set before the first event; the engine sees it through the settings lambda.
    rig.settings.invertScroll = invert;
    rig.run(script);
    QCOMPARE(rig.out.packets, packets);
    QCOMPARE(rig.feedback, feedback);
  }

  // Under an open tool no packets go out (the last timeline row), yet a touch at x 390 still
  // raises the edge flag, and the lift clears it.
  void edgeFlagFollowsTouchesUnderATool() {
    Rig rig;
    rig.run("t1; d1 390,100");
    QVERIFY(rig.engine.edgeScrolling());
    rig.run("u1");
    QVERIFY(!rig.engine.edgeScrolling());
  }

  // 120 Hz finger movement: at most one move per 16 ms and no movement lost from the event
  // that crosses the threshold on (sent total = that travel × speed).
  void fastMovesAreCoalescedWithoutLoss() {
    Rig rig;
    rig.engine._onPointerDown(1, {0, 0});
    double x = 0;
    double counted = 0;
    bool crossed = false;
    // Steps of 8, 8 and 9 ms give 25 ms per three events; x first exceeds 10 at 10.5 on the
    // seventh event, so counted = 360 − 9 = 351 px and the sent total must be 877.5.
    for (int i = 1; i <= 240; ++i) {  // 2 s at 120 Hz, 1.5 px per event
      rig.clock.advance(i % 3 == 0 ? 9 : 8);
      const double before = x;
      x += 1.5;
      rig.engine._onPointerMove(1, {x, 0});
      if (x > 10) crossed = true;  // the event that crosses the threshold moves too
      if (crossed) counted += x - before;
    }
    rig.engine._onPointerUp(1, {x, 0});
    double sent = 0;
    for (const QString& p : rig.out.packets) sent += p.section(' ', 1, 1).toDouble();
    // Comparing hundredths absorbs rounding in the two-decimal packets and in the float sums.
    QCOMPARE(qRound(sent * 100), qRound(counted * 2.5 * 100));
    // Ticks are 16 ms apart; only the lift flushes what is left at once.
    QVERIFY(rig.out.moveTimes.size() > 100);
    // The loop stops one short of the end, so the gap before the final lift-flushed move goes
    // unchecked.
    for (int i = 1; i + 1 < rig.out.moveTimes.size(); ++i)
      QVERIFY(rig.out.moveTimes[i] - rig.out.moveTimes[i - 1] >= 16);
  }

  // A movement goes out at once when no move was sent in the last 16 ms; inside that
  // window it waits for the window's end.
  void movesLeaveAtTheLeadingEdge() {
    // At t=10 the 12 px cross the threshold and leave at once as 30.00; at t=15 the 2 px wait;
    // t=26 is 16 ms after the first send and releases 5.00; after the pause the single pixel
    // leaves at once as 2.50.
    Rig rig;
    rig.engine._onPointerDown(1, {0, 0});
    rig.clock.advance(10);
    rig.engine._onPointerMove(1, {12, 0});  // past the drag threshold
    QCOMPARE(rig.out.packets, QStringList{"move 30.00 0.00"});
    rig.clock.advance(5);
    rig.engine._onPointerMove(1, {14, 0});
    QCOMPARE(rig.out.packets.size(), 1);
    rig.clock.advance(11);  // the window's end
    QCOMPARE(rig.out.packets, (QStringList{"move 30.00 0.00", "move 5.00 0.00"}));
    rig.clock.advance(100);  // a pause
    rig.engine._onPointerMove(1, {15, 0});
    QCOMPARE(rig.out.packets.size(), 3);
    QCOMPARE(rig.out.packets.last(), QStringLiteral("move 2.50 0.00"));
  }

  // Streams that are not well formed never throw and never leave the button held.
  void malformedStreamsReleaseEverything() {
    // Forty fixed seeds make every failure reproducible, and the message names the seed; ids 0–3
    // mix known and unknown pointers, moves get two of the six cases, and waits reach 299 ms so
    // timers fire mid-stream.
    for (quint32 seed = 1; seed <= 40; ++seed) {
      QRandomGenerator rng(seed);
      Rig rig;
      for (int i = 0; i < 2000; ++i) {
        const int id = rng.bounded(4);
        const QPointF p(rng.bounded(400.0), rng.bounded(800.0));
        switch (rng.bounded(6)) {
          case 0: rig.engine._onPointerDown(id, p); break;
          case 1:
          case 2: rig.engine._onPointerMove(id, p); break;
          case 3: rig.engine._onPointerUp(id, p); break;
          case 4: rig.engine._onPointerCancel(id); break;
          case 5: rig.clock.advance(rng.bounded(300)); break;
        }
      }
      // leave() plus a further second lets every pending timer run before the button packets are
      // counted.
      rig.engine.leave();
      rig.clock.advance(1000);
      const auto downs = rig.out.packets.count("down");
      const auto ups = rig.out.packets.count("up");
      QVERIFY2(ups >= downs, qPrintable(QStringLiteral("seed %1: %2 down, %3 up").arg(seed).arg(downs).arg(ups)));
      QCOMPARE(rig.engine.tapState(), _TapState::idle);
    }
  }
};

QTEST_GUILESS_MAIN(TestGestureEngine)
#include "tst_gesture_engine.moc"
