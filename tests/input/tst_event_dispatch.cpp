// Each decoded packet type reaches the right controller operation.

#include <QtTest>

#include "input/event_dispatch.h"
#include "input/injection/mouse_controller.h"
#include "input/injection/recording_backend.h"
#include "support/manual_clock.h"

using namespace pd::input;
using R = RecordingBackend;
using Calls = std::vector<R::Call>;
// Registers the call list so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Calls)

class TestEventDispatch : public QObject {
  Q_OBJECT

 private slots:
  void routes_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("advanceMs");  // time allowed for flushes and momentum
    QTest::addColumn<Calls>("expected");
    // A move goes out at once; the 16 ms let its window close with nothing left over.
    QTest::newRow("m") << QByteArray(R"({"t":"m","dx":2,"dy":-3})") << 16 << Calls{R::mouse(MOUSEEVENTF_MOVE, 2, -3)};
    // Vertical scroll is negated: a packet dy of -120 becomes a wheel delta of +120.
    QTest::newRow("s") << QByteArray(R"({"t":"s","dx":0,"dy":-120})") << 0 << Calls{R::mouse(MOUSEEVENTF_WHEEL, 0, 0, 120)};
    // A scroll end starts momentum; at the first 16 ms tick dy 2 decays to 1.86, which emits one
    // wheel step of -1.
    QTest::newRow("se") << QByteArray(R"({"t":"se","dx":0,"dy":2})") << 16 << Calls{R::mouse(MOUSEEVENTF_WHEEL, 0, 0, -1)};
    QTest::newRow("c without btn is left")
        << QByteArray(R"({"t":"c"})") << 0 << Calls{R::mouse(MOUSEEVENTF_LEFTDOWN), R::mouse(MOUSEEVENTF_LEFTUP)};
    QTest::newRow("d right") << QByteArray(R"({"t":"d","btn":"right"})") << 0 << Calls{R::mouse(MOUSEEVENTF_RIGHTDOWN)};
    QTest::newRow("u default") << QByteArray(R"({"t":"u"})") << 0 << Calls{R::mouse(MOUSEEVENTF_LEFTUP)};
    // Zoom holds Ctrl around a wheel step of delta times 120, here 0.5 × 120 = 60.
    QTest::newRow("z") << QByteArray(R"({"t":"z","delta":0.5})") << 0
                       << Calls{R::key(17, false), R::mouse(MOUSEEVENTF_WHEEL, 0, 0, 60), R::key(17, true)};
    QTest::newRow("k without key: modifiers only")
        << QByteArray(R"({"t":"k","mod":["shift"]})") << 0 << Calls{R::key(16, false), R::key(16, true)};
    QTest::newRow("kd") << QByteArray(R"({"t":"kd","key":"shift"})") << 0 << Calls{R::key(16, false)};
    QTest::newRow("ku") << QByteArray(R"({"t":"ku","key":"shift"})") << 0 << Calls{R::key(16, true)};
    // An unknown type is dropped; 100 ms would expose any delayed output.
    QTest::newRow("unknown type: nothing") << QByteArray(R"({"t":"x","dx":5})") << 100 << Calls{};
  }
  void routes() {
    QFETCH(QByteArray, packet);
    QFETCH(int, advanceMs);
    pd::test::ManualClock clock;
    auto backend = std::make_unique<RecordingBackend>();
    // rec keeps a raw pointer to the backend before ownership moves into the controller, and it
    // stays valid while the controller lives.
    auto* rec = backend.get();
    MouseController controller(std::move(backend), clock);
    const auto event = MouseEvent::fromDatagram(packet);
    QVERIFY(event);
    EventDispatch::dispatch(*event, controller);
    // The clock advances only after dispatch, so timed flushes or momentum ticks fall inside the
    // row's window.
    clock.advance(advanceMs);
    QTEST(rec->calls, "expected");
  }
};

QTEST_GUILESS_MAIN(TestEventDispatch)
#include "tst_event_dispatch.moc"
