/*
 * Checks an update server for a newer build, downloads it and starts the installer. checkForUpdate
 * fetches the manifest from _baseUrl over HTTPS, or plain HTTP from loopback, and parseManifest
 * type-checks it and compares its version with pd::kVersion. downloadUpdate streams the file into
 * a fresh temporary folder while hashing it, and adds the path to _verified only when an expected
 * SHA-256 was given and matched. installUpdate refuses any path not in _verified, so the calls
 * must go check, download with a digest, then install.
 */
#include "desktop/update_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QCoro/QCoroNetworkReply>
#include <stdexcept>

#include "core/build_settings.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/utf8.h"
#include "core/version.h"

namespace {

void log(const QString& line) { PD_LOG(lcApp, line); }

[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

// Optional string member: missing gives `fallback`, any other type than a string fails.
QString stringMember(const QJsonObject& object, const QString& key, const QString& fallback = QString()) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return fallback;
  if (!value.isString()) fail(QStringLiteral("\"%1\" is not a string").arg(key));
  return value.toString();
}

// Optional object of platform → string; missing gives an empty object.
QJsonObject platformTable(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return {};
  if (!value.isObject()) fail(QStringLiteral("\"%1\" is not an object").arg(key));
  const QJsonObject table = value.toObject();
  // Every value must be a string, so later toString() calls on the table cannot silently turn a
  // wrong type into an empty string.
  for (auto it = table.begin(); it != table.end(); ++it)
    if (!it.value().isString()) fail(QStringLiteral("\"%1\" → \"%2\" is not a string").arg(key, it.key()));
  return table;
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

struct ReplyDeleter {
  // deleteLater is used rather than delete because the reply may still be delivering queued
  // signals when its owner goes out of scope.
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Gives 0 when no HTTP status arrived, for example after a connection failure.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

}  // namespace

const char* UpdateService::platformKey() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

QString UpdateService::defaultBaseUrl() { return QString::fromUtf8(pd::build::kUpdateBaseUrl); }

UpdateService::UpdateService(QString baseUrl, pd::desktop::ProcessRunner& runner)
    : _baseUrl(std::move(baseUrl)), _runner(runner), _network(std::make_unique<QNetworkAccessManager>()) {}

UpdateService::~UpdateService() { cancelDownload(); }

// Strips a leading v and everything from '+' on, then splits on dots and maps any non-numeric
// piece to 0; for example, "v1.2.3-beta+7" gives [1, 2, 0], because "3-beta" fails toInt.
QList<int> UpdateService::_versionParts(const QString& version) {
  static const QRegularExpression leadingV(QStringLiteral("^[vV]\\s*"));
  QString text = version.trimmed();
  text.remove(leadingV);
  const qsizetype plus = text.indexOf(QLatin1Char('+'));
  if (plus >= 0) text.truncate(plus);
  QList<int> parts;
  for (const QString& piece : text.split(QLatin1Char('.'))) {
    bool ok = false;
    const int n = piece.trimmed().toInt(&ok, 10);
    parts << (ok ? n : 0);
  }
  return parts;
}

bool UpdateService::isNewerVersion(const QString& version) {
  const QList<int> offered = _versionParts(version);
  const QList<int> running = _versionParts(QString::fromLatin1(pd::kVersion));
  for (qsizetype i = 0; i < std::max(offered.size(), running.size()); ++i) {
    const int a = i < offered.size() ? offered[i] : 0;
    const int b = i < running.size() ? running[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

UpdateCheckResult UpdateService::parseManifest(const QByteArray& body) {
  const std::optional<QString> text = pd::decodeUtf8Strict(body);
  if (!text) fail(QStringLiteral("manifest is not valid UTF-8"));
  QString why;
  const std::optional<QJsonObject> manifest = pd::json::parseObject(text->toUtf8(), &why);
  if (!manifest) fail(QStringLiteral("manifest: ") + why);

  // Every listed key is type-checked before any of them is used.
  const QJsonObject urls = platformTable(*manifest, QStringLiteral("urls"));
  const QJsonObject digests = platformTable(*manifest, QStringLiteral("sha256"));
  const QString version = stringMember(*manifest, QStringLiteral("version")).trimmed();
  const QString notes = stringMember(*manifest, QStringLiteral("notes"));

  const QString platform = QString::fromLatin1(platformKey());
  const QString url = urls.value(platform).toString();
  // A missing platform entry yields an empty URL and is reported as an error, before the version
  // is looked at.
  if (url.isEmpty()) return {UpdateCheckResultStatus::error, std::nullopt, QStringLiteral("No download available for this platform")};
  // An empty version, or one that is not newer, means up to date.
  if (version.isEmpty() || !isNewerVersion(version)) return {UpdateCheckResultStatus::upToDate, std::nullopt, QString()};

  UpdateInfo info{version, notes, url, std::nullopt};
  // The digest is optional; without it, a later download is never marked verified and
  // installUpdate refuses it.
  if (digests.contains(platform)) info.sha256 = digests.value(platform).toString();
  return {UpdateCheckResultStatus::updateAvailable, info, QString()};
}

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdate() {
  const UpdateCheckResult unreachable{UpdateCheckResultStatus::error, std::nullopt,
                                      QStringLiteral("Could not reach the update server")};
  if (_baseUrl.isEmpty()) {
    log(QStringLiteral("UpdateService: check failed: this build names no update server"));
    co_return unreachable;
  }
  // kManifestPath is appended to _baseUrl as plain text, so _baseUrl must supply any separating
  // slash.
  const QUrl manifestUrl(_baseUrl + QLatin1String(kManifestPath));
  // The manifest decides what gets installed, so it must come over HTTPS; plain HTTP is
  // accepted only from this machine (test servers).
  const bool secure = manifestUrl.scheme() == QLatin1String("https") ||
                      (manifestUrl.scheme() == QLatin1String("http") && isLoopbackHost(manifestUrl.host()));
  if (!manifestUrl.isValid() || !secure) {
    log(QStringLiteral("UpdateService: check failed: the manifest address must use HTTPS: ") + manifestUrl.toString());
    co_return unreachable;
  }

  QNetworkRequest request(manifestUrl);
  request.setTransferTimeout(checkTimeoutMs);
  ReplyPtr reply(_network->get(request));
  co_await qCoro(reply.get()).waitForFinished();
  const int status = statusOf(reply.get());
  // Status 0 means no HTTP response arrived at all.
  if (status == 0) {
    log(QStringLiteral("UpdateService: check failed: ") + reply->errorString());
    co_return unreachable;
  }
  // A real HTTP status other than 200 gets its own message instead of the generic unreachable one.
  if (status != 200) {
    co_return UpdateCheckResult{UpdateCheckResultStatus::error, std::nullopt,
                                QStringLiteral("Update server returned ") + QString::number(status)};
  }
  if (reply->error() != QNetworkReply::NoError) {  // the body broke off or timed out
    log(QStringLiteral("UpdateService: check failed: ") + reply->errorString());
    co_return unreachable;
  }
  try {
    // Type and encoding errors thrown by parseManifest are logged and reported as unreachable.
    co_return parseManifest(reply->readAll());
  } catch (const std::exception& e) {
    log(QStringLiteral("UpdateService: check failed: ") + QString::fromUtf8(e.what()));
    co_return unreachable;
  }
}

// Takes the last path segment and percent-decodes it only after splitting, so an encoded %2F
// cannot create a segment but is caught by the slash check; for example, ".../app%201.exe" gives
// "app 1.exe".
QString UpdateService::_fileNameFromUrl(const QString& url) {
  const QString encodedPath = QUrl(url).path(QUrl::FullyEncoded);
  const QString last = encodedPath.section(QLatin1Char('/'), -1);
  const QString name = QUrl::fromPercentEncoding(last.toUtf8());
  // A name that could step out of the download folder is not used either.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
      name.contains(QLatin1Char('\\')))
    return QStringLiteral("PalmdeckUpdate-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  return name;
}

void UpdateService::cancelDownload() {
  // _download is cleared before abort, so the running downloadUpdate sees that _download no longer
  // equals its reply and reports the download as cancelled. The QPointer copy is null if the reply
  // was already destroyed.
  QPointer<QNetworkReply> running = _download;
  _download = nullptr;
  if (running) running->abort();
}

QCoro::Task<QString> UpdateService::downloadUpdate(QString url, Progress progress,
                                                   std::optional<QString> expectedSha256) {
  // Only one download runs at a time; starting a new one cancels the previous one.
  cancelDownload();
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(downloadTimeoutMs);
  ReplyPtr reply(_network->get(request));
  QNetworkReply* const r = reply.get();
  _download = r;

  struct Target {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QFile> file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    std::optional<qint64> total;
    QString error;
  };
  // The state is shared so that the readyRead lambda and the suspended coroutine work on the same
  // file, hash and error.
  auto target = std::make_shared<Target>();

  // Called once the response head is known: checks the status and creates the file.
  auto open = [target, r, url]() {
    const int status = statusOf(r);
    if (status != 200) {
      target->error = QStringLiteral("Download failed (HTTP %1)").arg(status);
      return;
    }
    target->folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pd_update_XXXXXX"));
    if (!target->folder->isValid()) {
      target->error = QStringLiteral("cannot create a temporary folder: ") + target->folder->errorString();
      return;
    }
    target->file = std::make_unique<QFile>(target->folder->filePath(_fileNameFromUrl(url)));
    if (!target->file->open(QIODevice::WriteOnly)) {
      target->error = QStringLiteral("cannot write ") + target->file->fileName() + QStringLiteral(": ") +
                      target->file->errorString();
      return;
    }
    const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // A missing or zero Content-Length leaves total empty, so progress reports an unknown size.
    if (length >= 1) target->total = length;
  };
  QObject::connect(r, &QNetworkReply::readyRead, r, [target, r, open, progress]() {
    // The file is opened lazily on the first chunk, once the status code is known.
    if (!target->file && target->error.isEmpty()) open();
    if (!target->error.isEmpty()) {
      // An error status has already marked the reply failed; only drop what it sends.
      if (r->error() == QNetworkReply::NoError)
        r->abort();
      else
        r->readAll();
      return;
    }
    const QByteArray chunk = r->readAll();
    // A short write aborts the transfer, and the stored error wins over the abort's own error
    // later.
    if (target->file->write(chunk) != chunk.size()) {
      target->error = QStringLiteral("cannot write ") + target->file->fileName() + QStringLiteral(": ") +
                      target->file->errorString();
      r->abort();
      return;
    }
    target->hash.addData(chunk);
    target->received += chunk.size();
    if (progress) progress(target->received, target->total);
  });

  co_await qCoro(r).waitForFinished();
  // If _download no longer points at r, cancelDownload or a newer download has replaced it.
  const bool cancelled = _download != r;
  if (_download == r) _download = nullptr;

  if (target->error.isEmpty()) {
    if (r->error() != QNetworkReply::NoError) {
      // An HTTP error status is reported ahead of Qt's generic error text.
      if (statusOf(r) != 0 && statusOf(r) != 200)
        target->error = QStringLiteral("Download failed (HTTP %1)").arg(statusOf(r));
      else
        target->error = cancelled ? QStringLiteral("Download cancelled") : r->errorString();
    } else if (!target->file) {
      open();  // an empty body never signals readyRead
    }
  }
  if (target->error.isEmpty()) {
    // A failed flush marks the download as failed before the digest is checked.
    if (!target->file->flush()) target->error = QStringLiteral("cannot write: ") + target->file->errorString();
    target->file->close();
  }
  if (target->error.isEmpty() && expectedSha256) {
    const QString got = QString::fromLatin1(target->hash.result().toHex());
    // The expected digest is trimmed and lowercased to match toHex's lowercase output.
    const QString want = expectedSha256->trimmed().toLower();
    if (got != want) target->error = QStringLiteral("SHA-256 mismatch: expected %1, got %2").arg(want, got);
  }
  // On any error, the partial file and its folder are deleted before the exception is thrown.
  if (!target->error.isEmpty()) {
    if (target->file) target->file->close();
    if (target->folder) target->folder->remove();
    fail(target->error);
  }
  // On success, the folder is kept so that the returned path stays valid for installUpdate.
  target->folder->setAutoRemove(false);
  const QString path = target->file->fileName();
  // Only a download whose digest was checked is remembered as installable.
  if (expectedSha256) _verified.insert(path);
  co_return path;
}

bool UpdateService::installUpdate(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  if (!_verified.contains(path)) {
    // Code from the network runs only after its digest matched the one the manifest published.
    log(QStringLiteral("UpdateService: install failed: ") + path + QStringLiteral(" was not verified against a published SHA-256"));
    return false;
  }
#ifdef _WIN32
  const bool started = _runner.startDetached(path, {});
#else
  // xdg-open hands the file to the desktop's default handler for its type.
  const bool started = _runner.startDetached(QStringLiteral("xdg-open"), {path});
#endif
  if (!started) log(QStringLiteral("UpdateService: install failed: could not start ") + path);
  return started;
}
