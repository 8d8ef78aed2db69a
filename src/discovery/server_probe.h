#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

#include "core/constants.h"

namespace pd::discovery {

struct ProbeReply {
  qint64 elapsedMs = 0;  // from sending the probe to reading the answer
  QByteArray payload;    // the whole answer datagram
};

// Sends one "PD_DISCOVER" to `address`:`port` from a fresh socket and waits at most
// `timeoutMs` for a datagram whose text (read leniently as UTF-8) begins with "PD_SERVER:";
// anything else that arrives is ignored. No answer, an address that is not numeric or a
// socket error give nullopt.
QCoro::Task<std::optional<ProbeReply>> probeServer(QString address, quint16 port = kDiscoveryPort,
                                                   int timeoutMs = 2000);

// The platform a server names in its answer ("windows", "linux", "macos"), or an empty text
// when it does not answer or the answer cannot be read.
QCoro::Task<QString> probePlatform(QString address, quint16 port = kDiscoveryPort, int timeoutMs = 2000);

}  // namespace pd::discovery
