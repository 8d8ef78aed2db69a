#pragma once

#include <QString>
#include <optional>

// Name and path encoding shared by the file server and the file client. Paths, names and
// command texts travel as base64url (with padding) of their UTF-8 bytes.
namespace PDTransfer {

QString encodeName(const QString& text);
// nullopt when the text is not padded base64url or its bytes are not UTF-8.
std::optional<QString> decodeName(const QString& text);
// What follows the last "/" or "\" (the whole text when there is none).
QString baseName(const QString& path);
// The name to show: trailing separators removed, then baseName; a path made only of
// separators (a root) is shown as it is. "C:\" shows as "C:".
QString displayName(const QString& path);
// The last component of a decoded name, or nullopt when that is empty, "." or "..":
// a name can never lead out of the folder it is meant for.
std::optional<QString> safeName(const QString& name);

}  // namespace PDTransfer
