#include "core/utf8.h"

#include <QStringDecoder>

namespace pd {
// Stateless keeps no partial sequence between calls. ConvertInitialBom decodes a leading
// byte-order mark to U+FEFF instead of dropping it.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  // Any error fails the whole text instead of yielding replacement characters.
  if (decoder.hasError()) return std::nullopt;
  return text;
}
}  // namespace pd
