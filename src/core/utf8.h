#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pd {
// Decodes strict UTF-8: any malformed, overlong or surrogate sequence fails the whole
// text. A leading byte-order mark is kept as a character, not swallowed.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
}  // namespace pd
