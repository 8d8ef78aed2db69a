#pragma once

#include <QSettings>
#include <QCoro/QCoroTask>

// The desktop's four user options, kept in the desktop preferences store.
struct ServerSettings {
  bool usePDCursor = true;
  bool audioEnabled = false;
  bool audioLowLatency = false;
  bool startAtLogin = false;

  static constexpr char kUsePDCursor[] = "server_use_pd_cursor";
  static constexpr char kAudioEnabled[] = "server_audio_enabled";
  static constexpr char kAudioLowLatency[] = "server_audio_low_latency";
  static constexpr char kStartAtLogin[] = "server_start_at_login";

  // Reads the record; a missing key, or one that does not hold a boolean, gives its default.
  static QCoro::Task<ServerSettings> load(QSettings& store);
  static QCoro::Task<ServerSettings> load();
  // Writes all four fields in the order above; throws std::runtime_error when the store
  // cannot be written.
  QCoro::Task<> save(QSettings& store) const;
  QCoro::Task<> save() const;

  bool operator==(const ServerSettings&) const = default;
};
