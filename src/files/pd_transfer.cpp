#include "files/pd_transfer.h"

#include <QByteArray>

#include "core/utf8.h"

namespace PDTransfer {

QString encodeName(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> decodeName(const QString& text) {
  const QByteArray ascii = text.toLatin1();
  // Padding is required: the field is always a multiple of four characters.
  if (ascii.size() % 4 != 0 || text.size() != ascii.size()) return std::nullopt;
  const auto result = QByteArray::fromBase64Encoding(
      ascii, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return pd::decodeUtf8Strict(*result);
}

QString baseName(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? p : p.mid(slash + 1);
}

QString displayName(const QString& path) {
  qsizetype end = path.size();
  while (end > 0 && (path[end - 1] == QLatin1Char('\\') || path[end - 1] == QLatin1Char('/'))) --end;
  if (end == 0) return path;
  return baseName(path.left(end));
}

std::optional<QString> safeName(const QString& name) {
  const QString last = baseName(name);
  if (last.isEmpty() || last == QLatin1StringView(".") || last == QLatin1StringView("..")) return std::nullopt;
  return last;
}

}  // namespace PDTransfer
