/*
 * Switches start-at-login on and off. On Windows each operation runs schtasks with arguments from
 * the schtasks helpers. Elsewhere it writes, reads or deletes a desktop entry at the path from
 * autostartFile. enable and disable report failures as std::runtime_error, while isEnabled answers
 * false instead.
 */
#include "desktop/auto_start_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QCoro/QCoroProcess>
#include <stdexcept>

#include "core/process_wait.h"
#include "desktop/windows/schtasks_args.h"

namespace {

// An empty argument selects the absolute path of the running executable.
QString runningExecutable(const QString& given) {
  return given.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath() : given;
}

// Exec= quoting of the desktop entry format: the path in double quotes, with ", `, $ and
// \ escaped by a backslash, and that backslash itself escaped by the string rule.
QString quotedExec(const QString& path) {
  QString out = QStringLiteral("\"");
  for (const QChar c : path) {
    // A quote, backtick or dollar gets two backslashes in front, so a"b becomes a\\"b. A backslash
    // becomes four: three added here plus itself.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) out += QStringLiteral("\\\\");
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\\\");
    out += c;
  }
  return out + QLatin1Char('"');
}

#ifdef _WIN32
QStringList toQt(const std::vector<std::string>& args) {
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  return list;
}

// Runs schtasks to its end; throws when it cannot be started; returns its exit code.
QCoro::Task<int> schtasks(QStringList args) {
  // Throws when schtasks cannot be started; otherwise waits up to 30 s for it to finish and
  // returns its exit code.
  QProcess p;
  p.start(QStringLiteral("schtasks"), args);
  if (!co_await pd::processStarted(p)) throw std::runtime_error("schtasks could not be started");
  co_await qCoro(p).waitForFinished(30000);
  co_return p.exitCode();
}
#endif

}  // namespace

// Lives in the user's generic configuration folder, under autostart.
QString AutoStartService::autostartFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("autostart/palmdeck.desktop"));
}

// The path is substituted already quoted, so spaces in it survive.
QString AutoStartService::desktopEntry(const QString& executablePath) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Palmdeck\n"
             "Comment=Phone as trackpad and keyboard: the desktop server\n"
             "Exec=%1\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(quotedExec(executablePath));
}

QCoro::Task<bool> AutoStartService::isEnabled() {
#ifdef _WIN32
  try {
    // Exit code 0 from the query means the task exists; failing to start schtasks counts as
    // disabled.
    co_return co_await schtasks(toQt(pd::desktop::schtasks::queryArguments())) == 0;
  } catch (const std::exception&) {
    co_return false;
  }
#else
  QFile file(autostartFile());
  // A missing or unreadable entry counts as disabled.
  if (!file.open(QIODevice::ReadOnly)) co_return false;
  const QByteArray text = file.readAll();
  // Requires an Exec line that is not the first line and no Hidden=true line; desktopEntry always
  // puts the header first.
  co_return text.contains("\nExec=") && !text.contains("\nHidden=true");
#endif
}

QCoro::Task<> AutoStartService::enable(QString executablePath) {
  const QString path = runningExecutable(executablePath);
#ifdef _WIN32
  co_await schtasks(toQt(pd::desktop::schtasks::createArguments(path.toStdString())));
#else
  const QString target = autostartFile();
  // Creates the autostart folder if needed; Truncate replaces any older entry.
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(desktopEntry(path).toUtf8()) < 0)
    throw std::runtime_error(("cannot write " + target + ": " + file.errorString()).toStdString());
  co_return;
#endif
}

QCoro::Task<> AutoStartService::disable() {
#ifdef _WIN32
  co_await schtasks(toQt(pd::desktop::schtasks::deleteArguments()));
#else
  const QString target = autostartFile();
  // A missing entry is already disabled; only a failing remove throws.
  if (QFile::exists(target) && !QFile::remove(target)) throw std::runtime_error(("cannot remove " + target).toStdString());
  co_return;
#endif
}
