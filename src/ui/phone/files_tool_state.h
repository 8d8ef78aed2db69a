#pragma once

#include <QStringList>
#include <QVariantList>
#include <optional>

#include "files/file_transfer_client.h"
#include "ui/phone/remote_tool_state.h"

// The files panel: walks the PC's drives and folders, downloads a file into
// "PD_Downloads" under the documents folder, sends phone files into the open folder,
// creates and renames. One transfer, creation or rename at a time (`busy`).
class FilesToolState : public RemoteToolState {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasListing READ hasListing NOTIFY changed)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(QString locationText READ locationText NOTIFY changed)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
  Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY changed)
  Q_PROPERTY(bool canAct READ canAct NOTIFY changed)
  Q_PROPERTY(QVariantList dirs READ dirs NOTIFY listingChanged)
  Q_PROPERTY(QVariantList files READ files NOTIFY listingChanged)
  // Folder rows, a separator when both groups are present, then file rows; each row has
  // "kind" ("dir", "separator", "file"), "name", "path" and for files "size"/"sizeText".
  Q_PROPERTY(QVariantList rows READ rows NOTIFY listingChanged)
  Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
  Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
  Q_PROPERTY(QString downloadFolder READ downloadFolder WRITE setDownloadFolder NOTIFY changed)

 public:
  explicit FilesToolState(QObject* parent = nullptr);

  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  bool hasListing() const { return _listing.has_value(); }
  QString path() const { return _listing ? _listing->path : QString(); }
  QString locationText() const;
  bool canNavigate() const { return !_busy && !_loading; }
  bool canGoUp() const { return canNavigate() && _listing && _listing->parent.has_value(); }
  bool canAct() const { return canNavigate() && _listing && !_listing->path.isEmpty(); }
  QVariantList dirs() const;
  QVariantList files() const;
  QVariantList rows() const;
  bool showProgress() const { return _busy && _progress.has_value(); }
  double progress() const { return _progress.value_or(0.0); }
  QString status() const { return _status; }
  QString percentText() const;
  QString amountText() const;
  QString downloadFolder() const { return _downloadFolder; }
  void setDownloadFolder(const QString& folder);

  Q_INVOKABLE void open() { goTo(QString()); }
  Q_INVOKABLE void goTo(const QString& path);
  Q_INVOKABLE void goUp();
  Q_INVOKABLE void refresh() { goTo(path()); }
  Q_INVOKABLE void downloadFile(const QString& remotePath, const QString& name, qint64 size);
  // "Send files": asks the panel for a pick (signal pickFiles) when a folder is open.
  Q_INVOKABLE void requestSendFiles();
  // The picker's answer: local paths or file: URLs, in the picked order.
  Q_INVOKABLE void sendFiles(const QStringList& picked);
  Q_INVOKABLE void requestNewFolder();
  Q_INVOKABLE void requestRename(const QString& path, const QString& currentName);
  // The text dialog's answer for `key`; `accepted` false when it was cancelled or dismissed.
  Q_INVOKABLE void answer(const QString& key, const QString& text, bool accepted);

  Q_INVOKABLE static QString formatSize(qint64 bytes);

 signals:
  void changed();
  // Only when another listing is shown: the rows are not rebuilt for each progress step.
  void listingChanged();
  void toast(const QString& text);
  void pickFiles();
  void askText(const QString& key, const QString& title, const QString& label, const QString& initial,
               const QString& hint);

 private:
  QCoro::Task<> _goTo(QString path);
  QCoro::Task<> _download(QString remotePath, QString name, qint64 size);
  QCoro::Task<> _send(QStringList paths, QList<qint64> sizes);
  void _createFolder(const QString& typed);
  void _rename(const QString& path, const QString& newName);
  QCoro::Task<> _busyOperation(QCoro::Task<> operation, QString failedPrefix, QString doneText);
  void _resetTransfer();
  void _setProgress(qint64 done, qint64 total);

  std::optional<RemoteListing> _listing;
  bool _loading = false;
  bool _busy = false;
  std::optional<double> _progress;
  QString _status;
  qint64 _done = 0;
  qint64 _total = 0;
  QString _downloadFolder;
  QString _renamePath;
  QString _renameCurrent;
};
