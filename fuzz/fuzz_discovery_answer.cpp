// Discovery answers as the phone reads them from anyone on the network.
#include <cstddef>
#include <cstdint>

#include "discovery/discovered_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
  QString error;
  const auto server = DiscoveredServer::fromDatagram(payload, QStringLiteral("192.168.1.20"), 1, &error);
  if (server && server->address != QLatin1String("192.168.1.20")) __builtin_trap();
  return 0;
}
