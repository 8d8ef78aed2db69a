#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// A desktop server found on the network, as the phone keeps it.
struct DiscoveredServer {
  QString id;        // name + "@" + address ("null" stands in for a missing name)
  QString name;      // "Palmdeck" when the answer has none
  QString address;   // the IPv4 address the answer came from
  QString platform;  // "unknown" when absent
  bool running = true;
  qint64 lastSeen = 0;  // the phone's clock (ms since the epoch) when the answer was read

  // Builds the record from an answer's JSON object. Fails (with the reason in `error`)
  // when "name", "platform" or "version" is present but not a string, "port" is present
  // but not an integer, or "running" is present but not a boolean. Null counts as absent.
  static std::optional<DiscoveredServer> fromJson(const QJsonObject& json, const QString& address,
                                                  qint64 lastSeen, QString* error = nullptr);

  // Reads a whole answer datagram: strict UTF-8, "PD_SERVER:" then a JSON object.
  // nullopt with an empty `error` for a datagram that is simply not an answer.
  static std::optional<DiscoveredServer> fromDatagram(const QByteArray& payload, const QString& address,
                                                      qint64 lastSeen, QString* error = nullptr);

  bool operator==(const DiscoveredServer&) const = default;
};

namespace pd::discovery {
// "windows", "linux" or "macos": the operating system this build runs on.
QString hostPlatform();
// The answer datagram: "PD_SERVER:" + {"name","platform","port","version","running"} in order.
QByteArray answerPayload(const QString& name, const QString& platform, bool running);
}  // namespace pd::discovery
