// Cost of the phone's gesture engine per touch event: one-finger moves (the hot path at
// 120 Hz), two-finger scroll moves, and a whole tap (down + up).

#include <benchmark/benchmark.h>

#include "support/manual_clock.h"
#include "trackpad/gesture_engine.h"

namespace {

// Counts every call the engine makes to send something, so the packets counter shows how many
// moves actually went out rather than being merged or dropped.
struct NullOutput final : GestureOutput {
  long packets = 0;
  void sendMove(double, double) override { ++packets; }
  void sendScroll(double, double) override { ++packets; }
  void sendScrollEnd(double, double) override { ++packets; }
  void sendZoom(double) override { ++packets; }
  void sendClick(const QString&) override { ++packets; }
  void sendButtonDown() override { ++packets; }
  void sendButtonUp() override { ++packets; }
};

// The first two hooks are null, and the third accepts its string and does nothing.
GestureEngine::Hooks quietHooks() { return {nullptr, nullptr, [](const QString&) {}}; }

void BM_OneFingerMove(benchmark::State& state) {
  pd::test::ManualClock clock;
  NullOutput out;
  GestureEngine engine(out, clock, [] { return GestureSettings{}; }, [] { return 400.0; }, quietHooks());
  engine._onPointerDown(1, {100, 100});
  double x = 100;
  int i = 0;
  for (auto _ : state) {
    // x alternates between 98.5 and 100: i=0 gives 100−1.5, and i=1 adds 1.5 back.
    x += (i & 1) ? 1.5 : -1.5;
    engine._onPointerMove(1, {x, 200});
    if (++i % 2 == 0) clock.advance(8);  // 120 Hz: ticks of the 16 ms drain run in between
  }
  // Packets sent over all iterations.
  state.counters["packets"] = double(out.packets);
}
BENCHMARK(BM_OneFingerMove);

// Two fingers 60 px apart.
void BM_TwoFingerScrollMove(benchmark::State& state) {
  pd::test::ManualClock clock;
  NullOutput out;
  GestureEngine engine(out, clock, [] { return GestureSettings{}; }, [] { return 400.0; }, quietHooks());
  engine._onPointerDown(1, {100, 100});
  engine._onPointerDown(2, {160, 100});
  double y = 100;
  int i = 0;
  for (auto _ : state) {
    // Moves alternate between finger 1 and finger 2 (i&1). y changes direction every two events
    // (i&2): i=0 and 1 step down to 99 and 98, i=2 and 3 step back up to 99 and 100.
    y += (i & 2) ? 1.0 : -1.0;
    engine._onPointerMove(1 + (i & 1), {(i & 1) ? 160.0 : 100.0, y});
    if (++i % 2 == 0) clock.advance(8);
  }
}
BENCHMARK(BM_TwoFingerScrollMove);

// Each iteration is a complete tap: down, 40 ms, up. The extra 300 ms lets the deferred click fire
// before the next press.
void BM_Tap(benchmark::State& state) {
  pd::test::ManualClock clock;
  NullOutput out;
  GestureEngine engine(out, clock, [] { return GestureSettings{}; }, [] { return 400.0; }, quietHooks());
  for (auto _ : state) {
    engine._onPointerDown(1, {100, 100});
    clock.advance(40);
    engine._onPointerUp(1, {100, 100});
    clock.advance(300);  // the deferred click
  }
}
BENCHMARK(BM_Tap);

}  // namespace

BENCHMARK_MAIN();
