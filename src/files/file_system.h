#pragma once

#include <QString>
#include <QStringList>

// How the file server sees this PC's file system. Windows: drive roots "A:\" to "Z:\",
// backslash paths, a child path is folder + "\" + name. Elsewhere: "/" and the home
// folder (plus mounted removable volumes) as the drive list, "/" paths, and a child path
// that does not double a trailing "/".
namespace pd::files {

QStringList driveRoots();
QString childPath(const QString& folder, const QString& name);
// The parent folder, or the empty text for a root (a folder whose parent is itself).
QString parentPath(const QString& folder);
// The shell that runs a command text: cmd.exe /C TEXT, or /bin/sh -c TEXT.
QString shellProgram();
QStringList shellArguments(const QString& text);

}  // namespace pd::files
