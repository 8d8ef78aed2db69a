// CPU of the stream server while it fans a live 16 kHz mono stream out to N phones: the
// encoder is the real ffmpeg (a sine from lavfi in real time, standing in for capture);
// the phones are raw TCP readers in a separate process. Prints the server process's CPU
// over 10 s, ffmpeg excluded (it is a child process, not counted in RUSAGE_SELF).
//
//   bench_audio_cpu [CLIENTS]        (default 4)
//   bench_audio_cpu read PORT N      the phones: N stream readers

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include "audio/audio_stream_server.h"
#include "input/data_usage.h"

namespace {
double cpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

int readers(quint16 port, int n) {
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  qint64 total = 0;
  for (int i = 0; i < n; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    s->waitForConnected();
    s->write("GET /audio.pcm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTcpSocket* raw = s.get();
    QObject::connect(raw, &QTcpSocket::readyRead, [raw, &total] { total += raw->readAll().size(); });
    sockets.push_back(std::move(s));
  }
  QTimer::singleShot(11000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  std::printf("%lld\n", total);
  return 0;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("palmdeck.*.debug=false"));
  const QStringList a = app.arguments();
  if (a.size() == 4 && a[1] == QLatin1StringView("read")) return readers(a[2].toUShort(), a[3].toInt());
  const int clients = a.size() > 1 ? a[1].toInt() : 4;

  DataUsage usage(pd::Clock::system());
  AudioStreamServer server(0, usage);
  server.startServer();
  QProcess encoder;
  encoder.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000",
                           "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", "-f", "s16le", "-max_delay", "0", "pipe:1"});
  server.attachFfmpeg(&encoder);
  QProcess phones;
  phones.start(QCoreApplication::applicationFilePath(), {"read", QString::number(server.port()), QString::number(clients)});
  int peakClients = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { peakClients = std::max(peakClients, server.clientCount()); });
  watch.start(100);
  double cpuStart = 0;
  QElapsedTimer wall;
  QTimer::singleShot(500, [&] {  // once the phones are in
    cpuStart = cpuSeconds();
    wall.start();
  });
  QTimer::singleShot(10500, [&] {
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%d phones (%d streaming at once): stream server CPU %.2f %% of one core over %.1f s (%lld bytes sent; ffmpeg not included)\n",
                clients, peakClients, 100.0 * cpu / (wall.elapsed() / 1000.0), wall.elapsed() / 1000.0,
                usage.sentBytes());
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  encoder.kill();
  encoder.waitForFinished();
  phones.waitForFinished(5000);
  return 0;
}
