#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// Start at login. Windows: the scheduled task "Palmdeck" run at every sign-in (schtasks).
// Elsewhere: the XDG autostart entry ~/.config/autostart/palmdeck.desktop whose Exec line
// is the quoted absolute path of the running executable.
class AutoStartService {
 public:
  // True exactly when the task (or autostart entry) exists.
  static QCoro::Task<bool> isEnabled();
  // Creates or replaces it for `executablePath` (default: the running executable).
  // Throws std::runtime_error when it cannot be written (or schtasks cannot start).
  static QCoro::Task<> enable(QString executablePath = QString());
  static QCoro::Task<> disable();

  // The autostart entry's path and text (desktop systems other than Windows).
  static QString autostartFile();
  static QString desktopEntry(const QString& executablePath);
};
