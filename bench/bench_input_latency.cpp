// Latency of the desktop's input path: a sender process plays a phone (handshake, then
// one-pixel move datagrams at a fixed rate, or isolated moves 50 ms apart) and reports
// when it sent each one; this process runs the server, the dispatch and a controller whose
// backend notes when each injection happens. Both sides read CLOCK_MONOTONIC, so the
// latency of datagram i is the time of the first injection that carries its pixel minus
// the time it was sent. Prints p50/p99 per rate as a Markdown table.
//
//   bench_input_latency [SECONDS]              each rate for SECONDS (default 3)
//   bench_input_latency send RATE SECONDS TCPPORT UDPPORT   (the sender)

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <time.h>

#include <cstdio>
#include <vector>

#include "input/data_usage.h"
#include "input/event_dispatch.h"
#include "input/injection/mouse_controller.h"
#include "input/pd_protocol.h"
#include "input/server_service.h"
#include "bench_support.h"

namespace {


// rate 0: isolated moves, one every 50 ms.
int runSender(double rate, double seconds, quint16 tcpPort, quint16 udpPort) {
  QTcpSocket control;
  QUdpSocket udp;
  if (const int failed = pd::bench::connectAsPhone(control, udp, tcpPort, udpPort)) return failed;
  const QByteArray packet = PDProtocol::movePacket(1, 0);
  const double interval = rate > 0 ? 1e9 / rate : 50e6;
  const long count = static_cast<long>(seconds * 1e9 / interval);
  std::vector<qint64> sentAt;
  sentAt.reserve(count);
  const qint64 begin = pd::bench::monotonicNs() + 20'000'000;
  for (long i = 0; i < count; ++i) {
    const qint64 due = begin + static_cast<qint64>(i * interval);
    timespec t{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
    const qint64 now = pd::bench::monotonicNs();
    if (udp.write(packet) == packet.size()) sentAt.push_back(now);
  }
  QThread::msleep(100);
  control.write("PD_BYE");
  control.waitForBytesWritten(1000);
  for (qint64 t : sentAt) std::printf("%lld\n", static_cast<long long>(t));
  return 0;
}

// Notes the time and size of every injected move.
class TimingBackend final : public pd::input::InputBackend {
 public:
  std::vector<std::pair<qint64, int>>* moves = nullptr;
  const char* name() const override { return "timing"; }
  void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t, std::uint32_t, std::uintptr_t) override {
    if (flags & pd::input::MOUSEEVENTF_MOVE) moves->emplace_back(pd::bench::monotonicNs(), dx);
  }
  void keybdEvent(std::uint8_t, std::uint8_t, std::uint32_t, std::uintptr_t) override {}
  void typeCharacter(char32_t) override {}
};

struct Row {
  QString label;
  size_t count;
  double p50us, p99us;
};


}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 6 && args[1] == QLatin1StringView("send"))
    return runSender(args[2].toDouble(), args[3].toDouble(), args[4].toUShort(), args[5].toUShort());
  const double seconds = args.size() > 1 ? args[1].toDouble() : 3;

  std::vector<std::pair<qint64, int>> moves;
  auto backend = std::make_unique<TimingBackend>();
  backend->moves = &moves;
  MouseController controller(std::move(backend), pd::Clock::system());
  DataUsage usage(pd::Clock::system());
  ServerService server(ServerService::Ports{0, 0}, usage);
  EventDispatch dispatch(server, [&]() -> MouseController& { return controller; });

  const QList<std::pair<double, QString>> rates{{0, QStringLiteral("isolated (one per 50 ms)")},
                                                {125, QStringLiteral("125/s")},
                                                {500, QStringLiteral("500/s")},
                                                {2000, QStringLiteral("2000/s")}};
  QList<Row> rows;
  QProcess sender;
  auto runNext = [&] {
    moves.clear();
    sender.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("send"), QString::number(rates[rows.size()].first), QString::number(seconds),
                  QString::number(server.tcpPort()), QString::number(server.udpPort())});
  };
  QObject::connect(&sender, &QProcess::finished, [&] {
    QTimer::singleShot(200, [&] {
      std::vector<qint64> sent;
      for (const QByteArray& line : sender.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) sent.push_back(line.trimmed().toLongLong());
      // Datagram i carries pixel i+1 of the running sum.
      std::vector<double> latencies;
      size_t m = 0;
      long covered = 0;
      for (size_t i = 0; i < sent.size(); ++i) {
        while (m < moves.size() && covered < static_cast<long>(i + 1)) covered += moves[m++].second;
        if (covered < static_cast<long>(i + 1)) break;  // lost
        latencies.push_back((moves[m - 1].first - sent[i]) / 1000.0);
      }
      rows.append({rates[rows.size()].second, latencies.size(), pd::bench::percentile(latencies, 0.5), pd::bench::percentile(latencies, 0.99)});
      if (rows.size() == rates.size())
        QCoreApplication::quit();
      else
        runNext();
    });
  });
  bool begun = false;
  QObject::connect(&server, &ServerService::changed, [&] {
    if (server.state() == ServerState::waitingForClient && !begun) {
      begun = true;
      runNext();
    }
  });
  server.start();
  app.exec();

  QTextStream out(stdout);
  out << "| moves | measured | p50 µs | p99 µs |\n|---|---|---|---|\n";
  for (const Row& r : rows)
    out << "| " << r.label << " | " << r.count << " | " << QString::number(r.p50us, 'f', 0) << " | "
        << QString::number(r.p99us, 'f', 0) << " |\n";
  return 0;
}
