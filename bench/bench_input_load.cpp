// Whole-process load on the input server: a sender process plays a phone (handshake,
// then move datagrams at a fixed rate); this process runs the server, the dispatch and
// the process-wide controller (XTest when a display is reachable) and reports, per rate,
// packets sent and delivered and this process's CPU use while the packets arrived.
//
//   bench_input_load                   run the rates 125, 500, 2000, 20000 moves/s
//   bench_input_load send RATE SECONDS TCPPORT UDPPORT   (the sender, started by the above)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "input/data_usage.h"
#include "input/event_dispatch.h"
#include "input/pd_protocol.h"
#include "input/server_service.h"
#include "bench_support.h"

namespace {

double cpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

int runSender(double rate, double seconds, quint16 tcpPort, quint16 udpPort) {
  QTcpSocket control;
  QUdpSocket udp;
  if (const int failed = pd::bench::connectAsPhone(control, udp, tcpPort, udpPort)) return failed;
  const QByteArray packet = PDProtocol::movePacket(0.5, 0.25);

  // Paced in 1 ms steps against absolute deadlines, so the average rate is exact.
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long steps = static_cast<long>(seconds * 1000);
  double owed = 0;
  long sent = 0;
  for (long i = 0; i < steps; ++i) {
    owed += rate / 1000.0;
    while (owed >= 1) {
      if (udp.write(packet) == packet.size()) ++sent;
      owed -= 1;
    }
    next.tv_nsec += 1'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  control.write("PD_BYE");
  control.waitForBytesWritten(1000);
  std::printf("%ld\n", sent);
  return 0;
}

struct Result {
  double rate;
  long sent;
  long delivered;
  double seconds;
  double cpuPercent;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 6 && args[1] == QLatin1StringView("send"))
    return runSender(args[2].toDouble(), args[3].toDouble(), args[4].toUShort(), args[5].toUShort());

  DataUsage usage(pd::Clock::system());
  ServerService server(ServerService::Ports{0, 0}, usage);
  EventDispatch dispatch(server);
  long delivered = 0;
  double cpuAtFirst = 0;
  QElapsedTimer sinceFirst;
  QObject::connect(&server, &ServerService::mouseEvent, [&](const MouseEvent&) {
    if (delivered++ == 0) {
      cpuAtFirst = cpuSeconds();
      sinceFirst.start();
    }
  });

  QList<Result> results;
  const QList<double> rates{125, 500, 2000, 20000};
  const double seconds = 5;
  QProcess sender;

  auto runNext = [&] {
    const double rate = rates[results.size()];
    delivered = 0;
    sinceFirst.invalidate();
    sender.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("send"), QString::number(rate), QString::number(seconds),
                  QString::number(server.tcpPort()), QString::number(server.udpPort())});
  };
  QObject::connect(&sender, &QProcess::finished, [&] {
    // Let the last datagrams and the BYE arrive before reading the counters.
    QTimer::singleShot(200, [&] {
      const double wall = sinceFirst.isValid() ? sinceFirst.elapsed() / 1000.0 : 0;
      const double cpu = cpuSeconds() - cpuAtFirst;
      const long sent = sender.readAllStandardOutput().trimmed().toLong();
      results.append({rates[results.size()], sent, delivered, wall, wall > 0 ? 100.0 * cpu / wall : 0});
      if (results.size() == rates.size())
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
  out << "| moves/s | sent | delivered | lost | server CPU % |\n|---|---|---|---|---|\n";
  for (const Result& r : results)
    out << "| " << r.rate << " | " << r.sent << " | " << r.delivered << " | " << (r.sent - r.delivered) << " | "
        << QString::number(r.cpuPercent, 'f', 1) << " |\n";
  return 0;
}
