#pragma once

#include <QSettings>

namespace pd {
// The key-value preferences stores. The phone's and the desktop's options live in separate
// stores (INI files in the user's configuration folder) so they never mix.
QSettings& phoneSettingsStore();
QSettings& desktopSettingsStore();
}  // namespace pd
