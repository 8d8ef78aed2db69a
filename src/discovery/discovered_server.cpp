/*
 * Turns a discovery answer datagram into a DiscoveredServer record, and builds the answer datagram
 * the desktop sends. fromDatagram checks the UTF-8 and the prefix, parses the JSON object and
 * passes it to fromJson. fromJson checks each field's type before it fills in defaults.
 * answerPayload writes the same field names in a fixed order.
 */
#include "discovery/discovered_server.h"

#include <QJsonDocument>
#include <cmath>

#include "core/constants.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace {
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// A missing key and an explicit JSON null are treated alike, so {"name":null} gets the same
// defaults as {}.
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// JSON numbers arrive as doubles: 52001 and 52001.0 pass, while 52001.5 and non-finite values
// fail.
bool isInteger(const QJsonValue& v) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  return std::isfinite(d) && d == std::floor(d);
}
}  // namespace

std::optional<DiscoveredServer> DiscoveredServer::fromJson(const QJsonObject& json, const QString& address,
                                                           qint64 lastSeen, QString* error) {
  // All type checks run before any field is read, so one bad field rejects the whole answer,
  // reporting the first failing key.
  for (const char* key : {"name", "platform", "version"}) {
    const QJsonValue v = json.value(QLatin1StringView(key));
    if (!absent(v) && !v.isString()) {
      fail(error, QStringLiteral("\"%1\" is not a string").arg(QLatin1StringView(key)));
      return std::nullopt;
    }
  }
  // "port" and "version" are checked for type only; neither value is copied into the record.
  const QJsonValue port = json.value(QLatin1StringView("port"));
  if (!absent(port) && !isInteger(port)) {
    fail(error, QStringLiteral("\"port\" is not an integer"));
    return std::nullopt;
  }
  const QJsonValue running = json.value(QLatin1StringView("running"));
  if (!absent(running) && !running.isBool()) {
    fail(error, QStringLiteral("\"running\" is not a boolean"));
    return std::nullopt;
  }
  const QJsonValue name = json.value(QLatin1StringView("name"));
  const QJsonValue platform = json.value(QLatin1StringView("platform"));
  DiscoveredServer s;
  s.name = absent(name) ? QStringLiteral("Palmdeck") : name.toString();
  s.id = (absent(name) ? QStringLiteral("null") : name.toString()) + QLatin1Char('@') + address;
  s.address = address;
  s.platform = absent(platform) ? QStringLiteral("unknown") : platform.toString();
  // An answer without "running" counts as running.
  s.running = absent(running) ? true : running.toBool();
  s.lastSeen = lastSeen;
  return s;
}

std::optional<DiscoveredServer> DiscoveredServer::fromDatagram(const QByteArray& payload, const QString& address,
                                                               qint64 lastSeen, QString* error) {
  const auto text = pd::decodeUtf8Strict(payload);
  if (!text) {
    fail(error, QStringLiteral("invalid UTF-8"));
    return std::nullopt;
  }
  const QLatin1StringView prefix(pd::proto::kServerPrefix);
  // A datagram without the prefix returns nullopt and leaves error untouched, which tells a
  // foreign packet apart from a broken answer.
  if (!text->startsWith(prefix)) return std::nullopt;
  // The text after the prefix is encoded back to UTF-8 bytes for the JSON parser.
  const auto object = pd::json::parseObject(text->mid(prefix.size()).toUtf8(), error);
  if (!object) return std::nullopt;
  return fromJson(*object, address, lastSeen, error);
}

namespace pd::discovery {

QString hostPlatform() {
#if defined(_WIN32)
  return QStringLiteral("windows");
#elif defined(__APPLE__)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

QByteArray answerPayload(const QString& name, const QString& platform, bool running) {
  // The prefix is copied as raw bytes. String values go through pd::json::appendString, while port
  // and running are written as bare JSON literals.
  QByteArray out(pd::proto::kServerPrefix);
  out.append(R"({"name":)");
  pd::json::appendString(out, name);
  out.append(R"(,"platform":)");
  pd::json::appendString(out, platform);
  out.append(R"(,"port":)");
  out.append(QByteArray::number(pd::kControlPort));
  out.append(R"(,"version":)");
  pd::json::appendString(out, QString::fromLatin1(pd::proto::kProtocolVersion));
  out.append(R"(,"running":)");
  out.append(running ? "true" : "false");
  out.append('}');
  return out;
}

}  // namespace pd::discovery
