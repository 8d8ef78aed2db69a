#pragma once

#include <QNetworkInterface>

namespace pd::test {
// True when this process sees no network but loopback: a private namespace, where a
// broadcast cannot leave the machine. Tests that broadcast skip themselves otherwise.
inline bool onlyLoopback() {
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
    if (iface.flags().testFlag(QNetworkInterface::IsUp) && !iface.addressEntries().isEmpty()) return false;
  }
  return true;
}
}  // namespace pd::test

#define PD_REQUIRE_PRIVATE_NETWORK()                                                              \
  do {                                                                                            \
    if (!pd::test::onlyLoopback())                                                                \
      QSKIP("broadcasts: runs only in a private network namespace (scripts/test provides one)"); \
  } while (0)
