#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace pd::test {

// Open descriptors of this process.
inline int openDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Live processes whose command line contains `marker` (zombies have an empty one).
inline int processesWith(const QByteArray& marker) {
  int count = 0;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    pid.toInt(&numeric);
    if (!numeric) continue;
    QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QByteArray cmdline = f.readAll();
    cmdline.replace('\0', ' ');
    if (cmdline.contains(marker)) ++count;
  }
  return count;
}

// Children of this process, zombies included.
inline int childProcesses() {
  int count = 0;
  const QByteArray self = QByteArray::number(::getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = f.readAll();
    // pid (comm) state ppid ...: the comm may hold spaces, so read after its last ')'.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (rest.value(1) == self) ++count;
  }
  return count;
}

// Resident memory of this process in KiB.
inline long residentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

}  // namespace pd::test
