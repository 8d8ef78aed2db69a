#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringView>
#include <optional>

// Writers for JSON texts whose key order and number format are fixed by the wire
// protocols. QJsonObject sorts its keys and picks its own number format, so every
// such text is built with these helpers instead.
namespace pd::json {

// Appends `value` as a JSON string (quotes included), escaping quotation marks,
// backslashes and control characters; other characters are written as UTF-8.
void appendString(QByteArray& out, QStringView value);

// Appends `value` in fixed notation with exactly `decimals` decimals: never an exponent,
// a leading minus for negatives, a point as separator.
void appendFixed(QByteArray& out, double value, int decimals);

QByteArray quoted(QStringView value);

// Parses `text` as a JSON object; nullopt with the reason in `error` otherwise.
std::optional<QJsonObject> parseObject(QByteArrayView text, QString* error);

}  // namespace pd::json
