// Latency on the phone: from a touch move event to the move datagram leaving the phone.
// The real gesture engine runs on the real clock and event loop; its output builds the
// move packet and writes it to a loopback UDP socket, as the connection does. Touch moves
// come from a precise timer at 120 Hz (a finger sliding) and, separately, one every 50 ms
// after a pause (isolated moves). The latency of a touch event is the time until the first
// datagram that carries its movement. Prints p50/p99 per pattern as a Markdown table.
//
//   bench_touch_latency [SECONDS]   each pattern for SECONDS (default 3)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <vector>

#include "input/pd_protocol.h"
#include "trackpad/gesture_engine.h"
#include "bench_support.h"

namespace {

struct SocketOutput final : GestureOutput {
  QUdpSocket socket;
  QHostAddress to{QHostAddress::LocalHost};
  quint16 port = 0;
  QElapsedTimer* clock = nullptr;
  std::vector<qint64> waiting;  // touch events whose movement has not left yet (ns)
  std::vector<double> latenciesUs;
  void sendMove(double dx, double dy) override {
    socket.writeDatagram(PDProtocol::movePacket(dx, dy), to, port);
    const qint64 now = clock->nsecsElapsed();
    for (qint64 t : waiting) latenciesUs.push_back((now - t) / 1000.0);
    waiting.clear();
  }
  void sendScroll(double, double) override {}
  void sendScrollEnd(double, double) override {}
  void sendZoom(double) override {}
  void sendClick(const QString&) override {}
  void sendButtonDown() override {}
  void sendButtonUp() override {}
};


}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3;
  QUdpSocket sink;  // bound so the datagrams have somewhere to go; never read
  sink.bind(QHostAddress::LocalHost, 0);
  QElapsedTimer clock;
  clock.start();

  struct Pattern {
    const char* label;
    int intervalMs;
  };
  const Pattern patterns[] = {{"isolated (one per 50 ms)", 50}, {"120 Hz finger slide", 8}};
  QTextStream out(stdout);
  out << "| touch moves | measured | p50 µs | p99 µs |\n|---|---|---|---|\n";
  for (const Pattern& pattern : patterns) {
    SocketOutput output;
    output.port = sink.localPort();
    output.clock = &clock;
    GestureEngine engine(output, pd::Clock::system(), [] { return GestureSettings{}; }, [] { return 1000.0; },
                         GestureEngine::Hooks{nullptr, nullptr, [](const QString&) {}});
    engine._onPointerDown(1, {100, 100});
    double x = 100;
    engine._onPointerMove(1, {x += 20, 100});  // past the drag threshold
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    int step = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      // 120 Hz alternates 8 and 9 ms steps (8.33 ms on average).
      if (pattern.intervalMs == 8) ticker.setInterval(++step % 3 == 0 ? 9 : 8);
      x += (x > 800) ? -700 : 1.5;
      output.waiting.push_back(clock.nsecsElapsed());
      engine._onPointerMove(1, {x, 100});
    });
    QTimer::singleShot(60, [&] { output.latenciesUs.clear(); ticker.start(pattern.intervalMs); });
    QTimer::singleShot(static_cast<int>(60 + seconds * 1000), [&] {
      ticker.stop();
      QCoreApplication::quit();
    });
    app.exec();
    engine._onPointerUp(1, {x, 100});
    out << "| " << pattern.label << " | " << output.latenciesUs.size() << " | "
        << QString::number(pd::bench::percentile(output.latenciesUs, 0.5), 'f', 0) << " | "
        << QString::number(pd::bench::percentile(output.latenciesUs, 0.99), 'f', 0) << " |\n";
    out.flush();
  }
  return 0;
}
