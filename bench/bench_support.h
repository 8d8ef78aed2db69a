#pragma once
// Small pieces the whole-process benchmarks share.

#include <QTcpSocket>
#include <QUdpSocket>

#include <time.h>

#include <algorithm>
#include <vector>

namespace pd::bench {

// CLOCK_MONOTONIC in ns: comparable between the processes of one benchmark.
inline qint64 monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The value below which the fraction `p` of `v` lies (nearest rank); 0 for no values.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Plays a phone: the handshake on `control`, then `udp` aimed at the input port.
// 0 when admitted; 2 when the server cannot be reached, 3 when it does not answer.
inline int connectAsPhone(QTcpSocket& control, QUdpSocket& udp, quint16 tcpPort, quint16 udpPort) {
  control.connectToHost(QHostAddress::LocalHost, tcpPort);
  if (!control.waitForConnected(5000)) return 2;
  control.write("PD_HELLO:1");
  if (!control.waitForReadyRead(5000)) return 3;
  control.readAll();
  udp.bind(QHostAddress::LocalHost, 0);
  udp.connectToHost(QHostAddress::LocalHost, udpPort);
  return 0;
}

}  // namespace pd::bench
