#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The phone's settings record, one preferences key per field.
struct AppSettings {
  double mouseSpeed = 2.5;
  double scrollSpeed = 1.7;
  QStringList savedIps;  // most recent first, at most 5
  QString lastIp;
  bool invertScroll = false;
  bool showTrail = true;
  bool useCursor = true;
  bool soundEnabled = false;
  double soundVolume = 0.5;

  // Reads all nine keys; a missing key yields its default.
  static AppSettings load(QSettings& store);
  static AppSettings load();  // from the phone's store
  // Writes all nine keys.
  void save(QSettings& store) const;
  void save() const;

  // Remembers an address being connected to: moved or inserted at the front, at most 5
  // kept, made the last address; then saved.
  void addIP(const QString& ip, QSettings& store);
  void addIP(const QString& ip);
  // Forgets a saved address; when it was the last address, the next saved one (or none)
  // takes its place; then saved.
  void removeIP(const QString& ip, QSettings& store);
  void removeIP(const QString& ip);

  bool operator==(const AppSettings&) const = default;

  static constexpr int kMaxSavedIps = 5;
};
