/*
 * Drives the phone's remote file browser and its transfers to and from the PC. A listing coroutine
 * fills _listing, from which dirs(), files() and rows() build the rows for QML. The transfer
 * coroutines set _busy, _status and the progress fields, and report through the toast signal. Only
 * one transfer or folder operation runs at a time: each request returns early while _busy is set,
 * and _resetTransfer() or _busyOperation() clears it. Every coroutine holds a guarded pointer to
 * itself and stops after an await if the object is gone; failures are caught, kept, and turned
 * into a toast after the state is restored.
 */
#include "ui/phone/files_tool_state.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

namespace {
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
}  // namespace

FilesToolState::FilesToolState(QObject* parent) : RemoteToolState(parent) {
  // Downloads default to a folder under the documents location.
  _downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QDir::separator() +
                    QStringLiteral("PD_Downloads");
}

void FilesToolState::setDownloadFolder(const QString& folder) {
  if (folder == _downloadFolder) return;
  _downloadFolder = folder;
  emit changed();
}

QString FilesToolState::locationText() const {
  // A missing listing means the first load has not finished; an empty path is shown as the top
  // level.
  if (!_listing) return QStringLiteral("Loading…");
  if (_listing->path.isEmpty()) return QStringLiteral("This PC");
  return _listing->path;
}

namespace {
QVariantMap dirRow(const RemoteDir& d) {
  return {{QStringLiteral("kind"), QStringLiteral("dir")}, {QStringLiteral("name"), d.name}, {QStringLiteral("path"), d.path}};
}
QVariantMap fileRow(const RemoteFile& f) {
  return {{QStringLiteral("kind"), QStringLiteral("file")},
          {QStringLiteral("name"), f.name},
          {QStringLiteral("path"), f.path},
          {QStringLiteral("size"), f.size},
          {QStringLiteral("sizeText"), FilesToolState::formatSize(f.size)}};
}
}  // namespace

QVariantList FilesToolState::dirs() const {
  QVariantList list;
  if (_listing)
    for (const RemoteDir& d : _listing->dirs) list << dirRow(d);
  return list;
}

QVariantList FilesToolState::files() const {
  QVariantList list;
  if (_listing)
    for (const RemoteFile& f : _listing->files) list << fileRow(f);
  return list;
}

QVariantList FilesToolState::rows() const {
  QVariantList list = dirs();
  // The separator is added only when both directories and files are present.
  if (!list.isEmpty() && _listing && !_listing->files.isEmpty())
    list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("separator")}};
  return list + files();
}

QString FilesToolState::percentText() const {
  // Progress is clamped before rounding, so 0.456 gives 46%.
  return QString::number(std::lround(std::clamp(progress(), 0.0, 1.0) * 100)) + QLatin1Char('%');
}

QString FilesToolState::amountText() const {
  return formatSize(_done) + QStringLiteral(" of ") + formatSize(_total);
}

QString FilesToolState::formatSize(qint64 bytes) {
  // The thresholds are powers of 1024, with one decimal above bytes: 1536 gives 1.5 KB and 1048576
  // gives 1.0 MB.
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes < 1073741824) return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(bytes / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

// ---- listing ----

void FilesToolState::goTo(const QString& path) { _goTo(path); }

void FilesToolState::goUp() {
  // Does nothing when canGoUp() is false.
  if (canGoUp()) goTo(*_listing->parent);
}

QCoro::Task<> FilesToolState::_goTo(QString path) {
  // A listing request is dropped while a transfer or operation is busy.
  if (_busy) co_return;
  QPointer<FilesToolState> self(this);
  _loading = true;
  emit changed();
  std::exception_ptr failure;
  try {
    RemoteListing listing = co_await client().listFiles(path);
    if (!self) co_return;
    // On failure, the previous listing stays in place and only the toast reports the error.
    _listing = std::move(listing);
    emit listingChanged();
  } catch (...) {
    // The exception is kept, so the guard and the reset of _loading run once for both outcomes.
    failure = std::current_exception();
  }
  if (!self) co_return;
  _loading = false;
  emit changed();
  if (failure) emit toast(QStringLiteral("Could not reach PC: ") + errorText(failure));
}

// ---- transfers ----

void FilesToolState::_resetTransfer() {
  _busy = false;
  _progress.reset();
  _status.clear();
  _done = 0;
  _total = 0;
  emit changed();
}

void FilesToolState::_setProgress(qint64 done, qint64 total) {
  _done = done;
  _total = total;
  // A zero total counts as complete, so an empty transfer shows 100%.
  _progress = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  emit changed();
}

void FilesToolState::downloadFile(const QString& remotePath, const QString& name, qint64 size) {
  _download(remotePath, name, size);
}

QCoro::Task<> FilesToolState::_download(QString remotePath, QString name, qint64 size) {
  if (_busy) co_return;
  QPointer<FilesToolState> self(this);
  // The folder is copied, so a change made during the download does not move it.
  const QString folder = _downloadFolder;
  QDir().mkpath(folder);  // a failure shows up as the download's own error
  _busy = true;
  _status = QStringLiteral("Downloading ") + name + QStringLiteral("…");
  _progress = size == 0 ? 1.0 : 0.0;  // an empty file is complete at once
  _done = 0;
  _total = 0;
  emit changed();
  // The callback holds a guarded pointer, so progress that arrives after destruction is dropped.
  const FileTransferClient::Progress onProgress = [self](qint64 received, qint64 total) {
    if (self) self->_setProgress(received, total);
  };
  std::exception_ptr failure;
  try {
    co_await client().downloadFile(remotePath, folder, onProgress);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // The transfer state is cleared before the notice, on success and failure alike.
  _resetTransfer();
  if (failure)
    emit toast(QStringLiteral("Download failed: ") + errorText(failure));
  else
    emit toast(QStringLiteral("Saved ") + quoted(name) + QStringLiteral(" to this phone"));
}

void FilesToolState::requestSendFiles() {
  if (_busy) return;
  if (path().isEmpty()) {
    emit toast(QStringLiteral("Open a PC folder first."));
    return;
  }
  emit pickFiles();
}

void FilesToolState::sendFiles(const QStringList& picked) {
  if (_busy || picked.isEmpty()) return;  // a cancelled or empty pick ends silently
  if (path().isEmpty()) {
    emit toast(QStringLiteral("Open a PC folder first."));
    return;
  }
  QStringList paths;
  QList<qint64> sizes;
  for (const QString& entry : picked) {
    const QUrl url(entry);
    // Picked entries may be file URLs or plain paths. A single unreadable entry cancels the whole
    // send.
    const QString local = url.isLocalFile() ? url.toLocalFile() : entry;
    const QFileInfo info(local);
    if (!info.isFile() || !info.isReadable()) {
      emit toast(QStringLiteral("Could not read those files."));
      return;
    }
    paths << local;
    sizes << info.size();
  }
  _send(paths, sizes);
}

QCoro::Task<> FilesToolState::_send(QStringList paths, QList<qint64> sizes) {
  QPointer<FilesToolState> self(this);
  // The target folder is read once at the start and used for every file.
  const QString folder = path();
  qint64 total = 0;
  for (qint64 s : sizes) total += s;
  _busy = true;
  _status = QStringLiteral("Sending files…");
  _progress = 0.0;
  _done = 0;
  _total = total;
  emit changed();
  const qsizetype n = paths.size();
  qint64 before = 0;
  std::exception_ptr failure;
  for (qsizetype i = 0; i < n; ++i) {
    const QString name = QFileInfo(paths[i]).fileName();
    _status = QStringLiteral("Sending (%1/%2) %3…").arg(i + 1).arg(n).arg(name);
    emit changed();
    // Progress is cumulative: before is the size of the files already sent. For example, with
    // files of 100 and 300 bytes and 150 bytes sent of the second, progress is 250 of 400.
    const FileTransferClient::Progress onProgress = [self, before, total](qint64 sent, qint64) {
      if (self) self->_setProgress(before + sent, total);
    };
    try {
      co_await client().uploadFile(paths[i], folder, name, onProgress);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    // The first failure stops the remaining files.
    if (failure) break;
    before += sizes[i];
  }
  _resetTransfer();
  if (failure)
    emit toast(QStringLiteral("Send failed: ") + errorText(failure));
  else
    emit toast(QStringLiteral("Sent %1 file%2 to %3").arg(n).arg(n == 1 ? "" : "s").arg(folder));
  // The listing refreshes after a send, whether or not it succeeded.
  refresh();
}

// ---- new folder and rename ----

void FilesToolState::requestNewFolder() {
  if (_busy) return;
  if (path().isEmpty()) {
    emit toast(QStringLiteral("Open a PC folder first."));
    return;
  }
  emit askText(QStringLiteral("newFolder"), QStringLiteral("New folder"), QStringLiteral("Folder name"), QString(),
               QStringLiteral("New folder"));
}

void FilesToolState::requestRename(const QString& itemPath, const QString& currentName) {
  if (_busy) return;
  // The item is remembered for answer(), which receives only the key and the typed text.
  _renamePath = itemPath;
  _renameCurrent = currentName;
  emit askText(QStringLiteral("rename"), QStringLiteral("Rename"), QStringLiteral("New name"), currentName,
               QString());
}

void FilesToolState::answer(const QString& key, const QString& text, bool accepted) {
  // A cancelled dialog, blank text or a busy state ends quietly.
  if (!accepted || _busy) return;
  const QString name = text.trimmed();
  if (name.isEmpty()) return;
  if (key == QLatin1StringView("newFolder")) {
    if (path().isEmpty()) return;
    _createFolder(text);
  } else if (key == QLatin1StringView("rename")) {
    // Renaming to the same name is skipped.
    if (name == _renameCurrent || _renamePath.isEmpty()) return;
    _rename(_renamePath, name);
  }
}

void FilesToolState::_createFolder(const QString& typed) {
  _busyOperation(client().createFolder(path(), typed.trimmed()), QStringLiteral("Create failed: "),
                 QStringLiteral("Created ") + quoted(typed) + QStringLiteral(" on the PC"));
}

void FilesToolState::_rename(const QString& itemPath, const QString& newName) {
  _busyOperation(client().renameItem(itemPath, newName), QStringLiteral("Rename failed: "),
                 QStringLiteral("Renamed to ") + quoted(newName));
}

// Runs a folder creation or rename: busy while it runs, then the notice and a refresh
// (or the failure notice).
QCoro::Task<> FilesToolState::_busyOperation(QCoro::Task<> operation, QString failedPrefix, QString doneText) {
  QPointer<FilesToolState> self(this);
  _busy = true;
  emit changed();
  std::exception_ptr failure;
  try {
    // Failures of the operation land in the catch, and the busy flag is cleared before any notice.
    co_await std::move(operation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  _busy = false;
  emit changed();
  if (failure) {
    emit toast(failedPrefix + errorText(failure));
    co_return;
  }
  emit toast(doneText);
  // A refresh follows only a success, so the listing shows the new or renamed item.
  refresh();
}
