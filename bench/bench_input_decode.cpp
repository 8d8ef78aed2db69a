// In-process cost of the input path: decoding one move datagram, and decoding plus
// dispatching it into the controller (with a backend that only counts the calls).

#include <benchmark/benchmark.h>

#include "input/event_dispatch.h"
#include "input/injection/mouse_controller.h"
#include "input/pd_protocol.h"
#include "support/manual_clock.h"

namespace {

class CountingBackend final : public pd::input::InputBackend {
 public:
  const char* name() const override { return "counting"; }
  void mouseEvent(std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uintptr_t) override { ++calls; }
  void keybdEvent(std::uint8_t, std::uint8_t, std::uint32_t, std::uintptr_t) override { ++calls; }
  void typeCharacter(char32_t) override { ++calls; }
  long calls = 0;
};

void BM_BuildMovePacket(benchmark::State& state) {
  double x = 0.37;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PDProtocol::movePacket(x, -x));
    x += 0.01;
  }
}
BENCHMARK(BM_BuildMovePacket);

void BM_DecodeMove(benchmark::State& state) {
  const QByteArray packet = PDProtocol::movePacket(3.25, -1.5);
  for (auto _ : state) benchmark::DoNotOptimize(MouseEvent::fromDatagram(packet));
}
BENCHMARK(BM_DecodeMove);

void BM_DecodeAndDispatchMove(benchmark::State& state) {
  pd::test::ManualClock clock;
  auto backend = std::make_unique<CountingBackend>();
  auto* counting = backend.get();
  MouseController controller(std::move(backend), clock);
  const QByteArray packet = PDProtocol::movePacket(3.25, -1.5);
  for (auto _ : state) {
    const auto event = MouseEvent::fromDatagram(packet);
    EventDispatch::dispatch(*event, controller);
    clock.advance(1);  // 1 ms per packet: the 16 ms flush runs as it would at 1,000 moves/s
  }
  state.counters["injections"] = static_cast<double>(counting->calls);
}
BENCHMARK(BM_DecodeAndDispatchMove);

void BM_DecodeKey(benchmark::State& state) {
  const QByteArray packet = PDProtocol::keyPacket(u"tab", {"alt", "shift"});
  for (auto _ : state) benchmark::DoNotOptimize(MouseEvent::fromDatagram(packet));
}
BENCHMARK(BM_DecodeKey);

}  // namespace

BENCHMARK_MAIN();
