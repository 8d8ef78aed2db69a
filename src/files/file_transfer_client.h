#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "core/constants.h"
#include "files/client_channel.h"

struct RemoteDir {
  QString name;  // display name of the path
  QString path;
};

struct RemoteFile {
  QString name;
  QString path;
  qint64 size = 0;
};

struct RemoteListing {
  QString path;  // empty for the drive list
  std::optional<QString> parent;
  QList<RemoteDir> dirs;
  QList<RemoteFile> files;
};

struct CmdResult {
  QString output;
  int exitCode = -1;
};

// A running streamed command. cancel() closes its connection, which ends the command on
// the PC; the exit callback then reports -1.
class StreamCommandHandle {
 public:
  void cancel();
  bool cancelled() const { return _cancelled; }

 private:
  friend class FileTransferClient;
  bool _cancelled = false;
  QPointer<ClientChannel> _channel;
};

// Decodes a byte stream into text chunk by chunk: a UTF-8 sequence cut between chunks is
// held back and delivered whole; bytes that are not UTF-8 at all become U+FFFD.
class StreamTextDecoder {
 public:
  QString add(const QByteArray& bytes);
  QString finish();

 private:
  QByteArray _pending;
};

// The phone's side of the file and command protocol: every operation opens its own
// connection to the PC, performs one request and closes it.
class FileTransferClient {
 public:
  using Progress = std::function<void(qint64 done, qint64 total)>;

  explicit FileTransferClient(QString serverIp, quint16 filePort = pd::kFilePort,
                              quint16 commandPort = pd::kCommandPort);

  QCoro::Task<RemoteListing> listFiles(QString path);
  // Writes the remote file into `localFolder` (created when missing) under its base name.
  QCoro::Task<> downloadFile(QString remotePath, QString localFolder, Progress progress = {});
  QCoro::Task<> uploadFile(QString localPath, QString remoteFolder, QString remoteName, Progress progress = {});
  QCoro::Task<> createFolder(QString parentPath, QString name);
  QCoro::Task<> renameItem(QString path, QString newName);
  QCoro::Task<CmdResult> runCommand(QString command);
  // Starts the command and returns at once; output arrives in order, then exactly one of
  // onExit (the exit code; -1 when cancelled) or onError.
  std::shared_ptr<StreamCommandHandle> streamCommand(QString command, std::function<void(QString)> onOutput,
                                                     std::function<void(int)> onExit,
                                                     std::function<void(QString)> onError);

  QString serverIp() const { return _serverIp; }

  static qsizetype _indexOf(const QByteArray& data, const QByteArray& pattern);

  static constexpr int kContentTimeoutMs = 30000;
  static constexpr int kStreamPollMs = 2000;
  static constexpr int kStreamExitTimeoutMs = 5000;

 private:
  QCoro::Task<std::unique_ptr<ClientChannel>> _request(quint16 port, QByteArray request);
  static QCoro::Task<QString> _replyLine(ClientChannel& channel);
  static QCoro::Task<QString> _readOutputToMarker(ClientChannel& channel, QByteArray marker);
  static QCoro::Task<> _streamLoop(QString host, quint16 port, QString command,
                                   std::shared_ptr<StreamCommandHandle> handle,
                                   std::function<void(QString)> onOutput, std::function<void(int)> onExit,
                                   std::function<void(QString)> onError);

  QString _serverIp;
  quint16 _filePort;
  quint16 _commandPort;
};
