/*
 * Loads and saves the four ServerSettings booleans in a QSettings store, either one passed in or
 * pd::desktopSettingsStore(). load syncs first so it reads what is on disk, and each key goes
 * through readBool, which falls back to the field's default. save writes every field, syncs, and
 * throws if the store then reports any error.
 */
#include "desktop/server_settings.h"

#include <stdexcept>

#include "core/log.h"
#include "core/settings_store.h"

namespace {

// Accepts true, false, 1 or 0 in any case, ignoring surrounding spaces; " TRUE " gives true, while
// "yes" is logged and gives the fallback.
bool readBool(QSettings& store, const char* key, bool fallback) {
  const QVariant value = store.value(QLatin1String(key));
  if (!value.isValid()) return fallback;
  // INI files hold text: "true"/"false" are what this program writes.
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  PD_LOG(lcApp, QStringLiteral("ServerSettings: \"%1\" holds \"%2\", not a boolean — using the default")
                    .arg(QLatin1String(key), value.toString()));
  return fallback;
}

}  // namespace

QCoro::Task<ServerSettings> ServerSettings::load(QSettings& store) {
  store.sync();
  // A format error is only logged; loading continues and each key that cannot be read falls back
  // to its default.
  if (store.status() == QSettings::FormatError)
    PD_LOG(lcApp, "ServerSettings: the settings file " + store.fileName() + " is unreadable — using the defaults");
  ServerSettings s;
  s.usePDCursor = readBool(store, kUsePDCursor, true);
  s.audioEnabled = readBool(store, kAudioEnabled, false);
  s.audioLowLatency = readBool(store, kAudioLowLatency, false);
  s.startAtLogin = readBool(store, kStartAtLogin, false);
  co_return s;
}

QCoro::Task<ServerSettings> ServerSettings::load() { return load(pd::desktopSettingsStore()); }

QCoro::Task<> ServerSettings::save(QSettings& store) const {
  store.setValue(QLatin1String(kUsePDCursor), usePDCursor);
  store.setValue(QLatin1String(kAudioEnabled), audioEnabled);
  store.setValue(QLatin1String(kAudioLowLatency), audioLowLatency);
  store.setValue(QLatin1String(kStartAtLogin), startAtLogin);
  store.sync();
  // Checking the status after sync() catches failures that setValue alone does not report.
  if (store.status() != QSettings::NoError)
    throw std::runtime_error(("cannot write " + store.fileName()).toStdString());
  co_return;
}

QCoro::Task<> ServerSettings::save() const { return save(pd::desktopSettingsStore()); }
