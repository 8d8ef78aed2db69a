/*
 * Each store is a function-local static created on first use: INI format in user scope under
 * "Palmdeck", with different application names keeping the two files apart.
 */
#include "core/settings_store.h"

namespace pd {
QSettings& phoneSettingsStore() {
  static QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Palmdeck"),
                         QStringLiteral("palmdeck-phone"));
  return store;
}

QSettings& desktopSettingsStore() {
  static QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Palmdeck"),
                         QStringLiteral("palmdeck-desktop"));
  return store;
}
}  // namespace pd
