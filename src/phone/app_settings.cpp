/*
 * Keeps the phone's settings record in a QSettings store, one value per field under the keys
 * below. load starts from a default-constructed record and overwrites only the fields whose key is
 * present and readable; save writes every field and then syncs. The overloads without a store use
 * pd::phoneSettingsStore(). addIP and removeIP edit the address list in memory and then save the
 * whole record, so any other field changed earlier but not yet saved is written too.
 */
#include "phone/app_settings.h"

#include "core/settings_store.h"

namespace {
constexpr char kMouseSpeed[] = "mouse_speed";
constexpr char kScrollSpeed[] = "scroll_speed";
constexpr char kSavedIps[] = "saved_ips";
constexpr char kLastIp[] = "last_ip";
constexpr char kInvertScroll[] = "invert_scroll";
constexpr char kShowTrail[] = "show_trail";
constexpr char kUseCursor[] = "use_cursor";
constexpr char kSoundEnabled[] = "sound_enabled";
constexpr char kSoundVolume[] = "sound_volume";

double readReal(QSettings& s, const char* key, double fallback) {
  bool ok = false;
  const double v = s.value(QLatin1StringView(key)).toDouble(&ok);
  return ok ? v : fallback;
}

// Only a missing key falls back; once any value is stored, toBool decides, so the default applies
// only to keys never written.
bool readFlag(QSettings& s, const char* key, bool fallback) {
  const QVariant v = s.value(QLatin1StringView(key));
  return v.isValid() ? v.toBool() : fallback;
}
}  // namespace

AppSettings AppSettings::load(QSettings& s) {
  AppSettings a;
  a.mouseSpeed = readReal(s, kMouseSpeed, a.mouseSpeed);
  a.scrollSpeed = readReal(s, kScrollSpeed, a.scrollSpeed);
  // A missing key gives an empty list and an empty string, which are also these fields' defaults.
  a.savedIps = s.value(QLatin1StringView(kSavedIps)).toStringList();
  a.lastIp = s.value(QLatin1StringView(kLastIp)).toString();
  a.invertScroll = readFlag(s, kInvertScroll, a.invertScroll);
  a.showTrail = readFlag(s, kShowTrail, a.showTrail);
  a.useCursor = readFlag(s, kUseCursor, a.useCursor);
  a.soundEnabled = readFlag(s, kSoundEnabled, a.soundEnabled);
  a.soundVolume = readReal(s, kSoundVolume, a.soundVolume);
  return a;
}

AppSettings AppSettings::load() { return load(pd::phoneSettingsStore()); }

void AppSettings::save(QSettings& s) const {
  s.setValue(QLatin1StringView(kMouseSpeed), mouseSpeed);
  s.setValue(QLatin1StringView(kScrollSpeed), scrollSpeed);
  s.setValue(QLatin1StringView(kSavedIps), savedIps);
  s.setValue(QLatin1StringView(kLastIp), lastIp);
  s.setValue(QLatin1StringView(kInvertScroll), invertScroll);
  s.setValue(QLatin1StringView(kShowTrail), showTrail);
  s.setValue(QLatin1StringView(kUseCursor), useCursor);
  s.setValue(QLatin1StringView(kSoundEnabled), soundEnabled);
  s.setValue(QLatin1StringView(kSoundVolume), soundVolume);
  s.sync();
}

void AppSettings::save() const { save(pd::phoneSettingsStore()); }

// Example: with ["a","b","c","d","e"], adding "c" gives ["c","a","b","d","e"]; adding "f" gives
// ["f","a","b","c","d"], because the resize drops the oldest entry.
void AppSettings::addIP(const QString& ip, QSettings& store) {
  savedIps.removeOne(ip);
  savedIps.prepend(ip);
  if (savedIps.size() > kMaxSavedIps) savedIps.resize(kMaxSavedIps);
  lastIp = ip;
  save(store);
}

void AppSettings::addIP(const QString& ip) { addIP(ip, pd::phoneSettingsStore()); }

void AppSettings::removeIP(const QString& ip, QSettings& store) {
  savedIps.removeOne(ip);
  // Only when the removed address was the last one does lastIp move, to the new most recent entry.
  // Example: ["a","b"] with lastIp "a", removing "a" leaves lastIp "b"; removing the only entry
  // empties it.
  if (lastIp == ip) lastIp = savedIps.isEmpty() ? QString() : savedIps.first();
  save(store);
}

void AppSettings::removeIP(const QString& ip) { removeIP(ip, pd::phoneSettingsStore()); }
