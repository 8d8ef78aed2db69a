/*
 * Builds JSON text byte by byte so strings and numbers keep a fixed form, and parses text into an
 * object with Qt's parser.
 */
#include "core/json_text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdio>

namespace pd::json {

void appendString(QByteArray& out, QStringView value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append('"');
  const QByteArray utf8 = value.toUtf8();
  // Works on UTF-8 bytes. Bytes of 0x80 and above pass through unchanged, since no multibyte
  // sequence contains a quote, a backslash or a control byte.
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(esc, sizeof esc);
        } else {
          out.append(ch);
        }
    }
  }
  out.append('"');
}

void appendFixed(QByteArray& out, double value, int decimals) {
  // %.*f never uses an exponent; 350 digits cover the largest finite double.
  char buf[400];
  // snprintf returns the length it wanted to write, so the count is clamped to the buffer minus
  // its terminator. A non-positive result appends nothing.
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (n > 0) out.append(buf, qMin(n, static_cast<int>(sizeof buf) - 1));
}

QByteArray quoted(QStringView value) {
  QByteArray out;
  appendString(out, value);
  return out;
}

std::optional<QJsonObject> parseObject(QByteArrayView text, QString* error) {
  QJsonParseError parseError;
  // fromRawData wraps the bytes without copying, so `text` must stay valid for the duration of the
  // parse.
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    if (error) *error = parseError.errorString();
    return std::nullopt;
  }
  // Well-formed JSON that is an array or a scalar is rejected too.
  if (!doc.isObject()) {
    if (error) *error = QStringLiteral("not a JSON object");
    return std::nullopt;
  }
  return doc.object();
}

}  // namespace pd::json
