#include "files/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace pd::files {

#ifdef _WIN32

QStringList driveRoots() {
  QStringList roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const QString root = QString(QLatin1Char(letter)) + QStringLiteral(":\\");
    if (QFileInfo(root).isDir()) roots.append(root);
  }
  return roots;
}

QString childPath(const QString& folder, const QString& name) { return folder + QLatin1Char('\\') + name; }

QString shellProgram() { return QStringLiteral("cmd.exe"); }
QStringList shellArguments(const QString& text) { return {QStringLiteral("/C"), text}; }

#else

QStringList driveRoots() {
  QStringList roots{QStringLiteral("/")};
  const QString home = QDir::homePath();
  if (home != QLatin1StringView("/") && QFileInfo(home).isDir()) roots.append(home);
  // Removable media as desktops mount them.
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady()) continue;
    if ((root.startsWith(QLatin1StringView("/media/")) || root.startsWith(QLatin1StringView("/run/media/")) ||
         root.startsWith(QLatin1StringView("/mnt/"))) &&
        !roots.contains(root))
      roots.append(root);
  }
  return roots;
}

QString childPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString shellProgram() { return QStringLiteral("/bin/sh"); }
QStringList shellArguments(const QString& text) { return {QStringLiteral("-c"), text}; }

#endif

QString parentPath(const QString& folder) {
  QDir dir(folder);
  if (dir.isRoot()) return {};
  const QString self = dir.absolutePath();
  if (!dir.cdUp() || dir.absolutePath() == self) return {};
  return QDir::toNativeSeparators(dir.absolutePath());
}

}  // namespace pd::files
