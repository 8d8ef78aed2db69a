#pragma once
// The PC's file/command server as a child process of a benchmark: ephemeral ports,
// loopback admitted, "PORTS <file> <cmd>" on stdout, running until stdin closes; then
// "RSS <peak KB>" on stdout.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "files/file_transfer_server.h"
#include "input/data_usage.h"

namespace pd::bench {

inline long peakRssKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

inline int serveFilesUntilStdinCloses() {
  DataUsage usage(pd::Clock::system());
  FileTransferServer server(0, 0, usage);
  server.start();
  server.allowClient(QStringLiteral("127.0.0.1"));
  std::printf("PORTS %d %d\n", server.filePort(), server.commandPort());
  std::fflush(stdout);
  QSocketNotifier n(0, QSocketNotifier::Read);
  QObject::connect(&n, &QSocketNotifier::activated, [&] {
    char b[64];
    if (::read(0, b, sizeof b) <= 0) QCoreApplication::quit();
  });
  QCoreApplication::exec();
  std::fprintf(stderr, "server peak RSS %ld KB\n", peakRssKb());
  std::printf("RSS %ld\n", peakRssKb());
  return 0;
}

}  // namespace pd::bench
