// Time from starting the searcher to its first listed server, on loopback against the
// real responder (one process, one event loop): the median and spread of 20 starts.
// It should be one round trip, not a probe period.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>

#include "discovery/discovery_service.h"
#include "discovery/server_discovery_service.h"
#include "support/network_guard.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("palmdeck.*.debug=false"));
  // The searcher also broadcasts: only where nothing can leave the machine.
  if (!pd::test::onlyLoopback()) {
    std::fprintf(stderr, "run inside a private network namespace: unshare --net (with lo up)\n");
    return 2;
  }
  QUdpSocket free;
  free.bind(QHostAddress::LocalHost, 0);
  const quint16 port = free.localPort();
  free.close();

  DiscoveryService responder(port);
  responder.start([] { return true; });
  std::vector<double> micros;
  for (int run = 0; run < 20; ++run) {
    ServerDiscoveryService::Options options;
    options.probePort = port;
    options.localAddresses = [] { return QList<QHostAddress>{}; };
    ServerDiscoveryService discovery(pd::Clock::system(), options);
    QEventLoop loop;
    QObject::connect(&discovery, &ServerDiscoveryService::changed, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    discovery.start();
    discovery.applyKnownServers({QStringLiteral("127.0.0.1")});
    loop.exec();
    const qint64 ns = t.nsecsElapsed();
    if (discovery.servers().isEmpty()) {
      std::fprintf(stderr, "run %d: no server listed\n", run);
      return 1;
    }
    micros.push_back(ns / 1000.0);
  }
  std::sort(micros.begin(), micros.end());
  std::printf("discover start -> first listed server (loopback, 20 runs): median %.0f us, min %.0f us, max %.0f us\n",
              micros[micros.size() / 2], micros.front(), micros.back());
  return 0;
}
