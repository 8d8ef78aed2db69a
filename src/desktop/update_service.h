#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/process_runner.h"

class QNetworkAccessManager;
class QNetworkReply;

struct UpdateInfo {
  QString version;
  QString notes;
  QString downloadUrl;
  std::optional<QString> sha256;  // published digest of the download (hex), if any
};

enum class UpdateCheckResultStatus { upToDate, updateAvailable, error };

struct UpdateCheckResult {
  UpdateCheckResultStatus status = UpdateCheckResultStatus::error;
  std::optional<UpdateInfo> info;  // updateAvailable only
  QString errorMessage;            // error only
};

// Checks the product website's manifest for a newer version, downloads the package it
// names into a fresh temporary folder, verifies it against the published SHA-256 and
// starts it. Only files this service downloaded and verified are ever started.
class UpdateService {
 public:
  // The manifest's entry for this system: "windows" or "linux".
  static const char* platformKey();
  static constexpr char kManifestPath[] = "/downloads/palmdeck/manifest.json";

  // `baseUrl`: "https://host[:port]" serving the manifest (a plain http address is accepted
  // only for a loopback test host). Empty: no update server; checks fail without a request.
  explicit UpdateService(QString baseUrl = defaultBaseUrl(),
                         pd::desktop::ProcessRunner& runner = pd::desktop::ProcessRunner::system());
  virtual ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  static QString defaultBaseUrl();

  virtual QCoro::Task<UpdateCheckResult> checkForUpdate();

  static bool isNewerVersion(const QString& version);
  static QList<int> _versionParts(const QString& version);
  // Reads a manifest body; throws std::runtime_error on malformed UTF-8, JSON or value types.
  static UpdateCheckResult parseManifest(const QByteArray& body);

  using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;
  // Downloads `url`; returns the saved file's path. Throws std::runtime_error on any failure
  // (the partial file and its folder are removed first).
  virtual QCoro::Task<QString> downloadUpdate(QString url, Progress progress, std::optional<QString> expectedSha256);
  static QString _fileNameFromUrl(const QString& url);
  virtual void cancelDownload();

  // Starts a downloaded package: the installer on Windows, the system's handler elsewhere.
  // Refuses files that were not verified against a published digest.
  virtual bool installUpdate(const QString& path);

  // Timeouts in milliseconds (tests shorten them).
  int checkTimeoutMs = 10000;
  int downloadTimeoutMs = 15000;

 private:
  QString _baseUrl;
  pd::desktop::ProcessRunner& _runner;
  std::unique_ptr<QNetworkAccessManager> _network;
  QPointer<QNetworkReply> _download;
  QSet<QString> _verified;
};
