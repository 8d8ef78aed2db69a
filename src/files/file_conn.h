#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "files/request_reader.h"

class DataUsage;
class QProcess;
class QTcpSocket;

// One request on one accepted connection of the file server: the phased header reader and
// the handler it dispatches to. It deletes itself when the connection is finished.
class FileConn : public QObject {
  Q_OBJECT

 public:
  enum class Phase { header, data };

  FileConn(QTcpSocket* socket, DataUsage& usage, QObject* parent);

  // A connection whose request header is not complete after this long (no matter how
  // slowly it trickles in) is closed, so idle or slow peers cannot hold connections open.
  static inline int headerTimeLimitMs = 30000;
  ~FileConn() override;

 private:
  void _onData();
  void _pump();

  void _sendList(const QString& path);
  void _serveGet(const QString& path);
  void _sendNextChunk();
  void _finishSend();
  void _makeDir();
  void _renameItem();
  void _serveCmd(const QString& text);
  void _endCommand(int exitCode);
  void _killCommand();

  void _write(const QByteArray& bytes);
  void _replyAndClose(const QString& text);
  void _finish();

  QPointer<QTcpSocket> _socket;
  DataUsage& _usage;
  QByteArray _buffer;
  Phase _phase = Phase::header;
  RequestReader _reader;
  bool _done = false;
  bool _headerDone = false;
  bool _finished = false;
  QString _command;
  QString _folder;
  QString _name;
  qint64 _expected = 0;
  qint64 _received = 0;
  std::unique_ptr<QFile> _sink;    // upload destination
  std::unique_ptr<QFile> _source;  // download source
  QProcess* _process = nullptr;    // running command
  qint64 _processGroup = 0;
  QByteArray _token;
};
