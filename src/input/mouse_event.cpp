/*
 * Decodes an input datagram into a MouseEvent. fromDatagram rejects non-strict UTF-8, parses a
 * JSON object and passes it to fromJson. fromJson reads each known key through readNumber or
 * readString, then the "mod" array. A helper reports a wrong type by filling the optional error
 * text and returning false, so the first bad key ends the decode.
 */
#include "input/mouse_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "core/json_text.h"
#include "core/utf8.h"

namespace {

// Returns false so callers can write return fail(...). A null error pointer just drops the
// message.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

bool readNumber(const QJsonObject& json, QLatin1StringView key, double& out, QString* error) {
  const QJsonValue v = json.value(key);
  // A missing or null key leaves `out` at its default and still counts as success.
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isDouble()) return fail(error, QStringLiteral("\"%1\" is not a number").arg(key));
  out = v.toDouble();
  return true;
}

bool readString(const QJsonObject& json, QLatin1StringView key, std::optional<QString>& out,
                QString* error) {
  const QJsonValue v = json.value(key);
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isString()) return fail(error, QStringLiteral("\"%1\" is not a string").arg(key));
  out = v.toString();
  return true;
}

}  // namespace

std::optional<MouseEvent> MouseEvent::fromJson(const QJsonObject& json, QString* error) {
  MouseEvent e;
  const QJsonValue t = json.value(QLatin1StringView("t"));
  if (!t.isString()) {
    fail(error, QStringLiteral("\"t\" is missing or not a string"));
    return std::nullopt;
  }
  e.t = t.toString();
  // The || chain stops at the first failed read, so `error` holds that key's reason and later keys
  // are never looked at.
  if (!readNumber(json, QLatin1StringView("dx"), e.dx, error) ||
      !readNumber(json, QLatin1StringView("dy"), e.dy, error) ||
      !readNumber(json, QLatin1StringView("delta"), e.delta, error) ||
      !readString(json, QLatin1StringView("btn"), e.btn, error) ||
      !readString(json, QLatin1StringView("key"), e.key, error)) {
    return std::nullopt;
  }
  const QJsonValue mod = json.value(QLatin1StringView("mod"));
  if (!mod.isUndefined() && !mod.isNull()) {
    if (!mod.isArray()) {
      fail(error, QStringLiteral("\"mod\" is not an array"));
      return std::nullopt;
    }
    const QJsonArray names = mod.toArray();
    e.mod.reserve(names.size());
    // One non-string entry rejects the whole event rather than being skipped.
    for (const QJsonValue& name : names) {
      if (!name.isString()) {
        fail(error, QStringLiteral("\"mod\" holds a value that is not a string"));
        return std::nullopt;
      }
      e.mod.append(name.toString());
    }
  }
  return e;
}

std::optional<MouseEvent> MouseEvent::fromDatagram(QByteArrayView payload, QString* error) {
  // QJsonDocument would accept some malformed UTF-8 (replacing it); the protocol rejects it.
  if (!pd::decodeUtf8Strict(payload)) {
    fail(error, QStringLiteral("invalid UTF-8"));
    return std::nullopt;
  }
  const auto object = pd::json::parseObject(payload, error);
  if (!object) return std::nullopt;
  return fromJson(*object, error);
}
