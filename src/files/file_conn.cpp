#include "files/file_conn.h"

#include <QTimer>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include "core/json_text.h"
#include "core/log.h"
#include "core/utf8.h"
#include "files/file_system.h"
#include "files/file_transfer_server.h"
#include "files/pd_transfer.h"
#include "input/data_usage.h"

namespace {

constexpr qint64 kReadChunk = 512 * 1024;      // download chunk
constexpr qint64 kSocketHighWater = 2 << 20;   // stop feeding the socket above this backlog

const QString kOk = QStringLiteral("OK:{\"ok\":true}");

std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(p.toStdU16String()); }

bool isHiddenName(const QString& name) {
  static const QStringList kHidden{"System Volume Information", "pagefile.sys", "hiberfil.sys", "swapfile.sys",
                                   "DumpStack.log.tmp"};
  return kHidden.contains(name) || name.startsWith(QLatin1Char('$'));
}

QString stripTrailingSeparators(const QString& path) {
  qsizetype end = path.size();
  while (end > 1 && (path[end - 1] == QLatin1Char('/') || path[end - 1] == QLatin1Char('\\'))) --end;
  return path.left(end);
}

}  // namespace

FileConn::FileConn(QTcpSocket* socket, DataUsage& usage, QObject* parent)
    : QObject(parent), _socket(socket), _usage(usage) {
  socket->setParent(this);
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket->setReadBufferSize(4 << 20);  // bounded memory on big uploads; TCP holds the phone back
  connect(socket, &QTcpSocket::readyRead, this, &FileConn::_onData);
  connect(socket, &QTcpSocket::disconnected, this, &FileConn::_finish);
  connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::RemoteHostClosedError)
      PD_LOG(lcFiles, "[PD-FILES] conn error: " + (_socket ? _socket->errorString() : QString()));
    _finish();
  });
  // Data may have arrived with the connection.
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &FileConn::_onData, Qt::QueuedConnection);
  QTimer::singleShot(headerTimeLimitMs, this, [this] {
    if (_headerDone || _finished) return;
    PD_LOG(lcFiles, QStringLiteral("[PD-FILES] request header not complete after %1 s — closing").arg(headerTimeLimitMs / 1000.0));
    _finish();
  });
}

FileConn::~FileConn() { _killCommand(); }

// ---- reading the request ----

void FileConn::_onData() {
  if (!_socket || _finished) return;
  const QByteArray chunk = _socket->readAll();
  _usage.addReceived(chunk.size());
  if (_done) return;  // a dispatched request reads nothing more
  _buffer.append(chunk);
  _pump();
}

void FileConn::_pump() {
  while (!_done) {
    if (_phase != Phase::data) {
      switch (_reader.read(_buffer)) {
        case RequestReader::Status::needMore:
          return;
        case RequestReader::Status::refused:
          return _replyAndClose(_reader.error());
        case RequestReader::Status::broken:
          PD_LOG(lcFiles, QStringLiteral("[PD-FILES] handler error: ") + _reader.error());
          return _finish();
        case RequestReader::Status::complete:
          break;
      }
      const FileRequest& request = _reader.request();
      _command = request.command;
      _headerDone = true;
      if (_command == QLatin1StringView("PDCMD")) return _serveCmd(request.path);
      if (_command == QLatin1StringView("PDLIST")) return _sendList(request.path);
      if (_command == QLatin1StringView("PDGET")) return _serveGet(request.path);
      _folder = request.folder;
      _name = request.name;
      if (_command == QLatin1StringView("PDMKDIR")) return _makeDir();
      if (_command == QLatin1StringView("PDRENAME")) return _renameItem();
      // PDSEND: the body follows.
      _expected = request.size;
      if (!QFileInfo(_folder).isDir()) return _replyAndClose(QStringLiteral("ERR:Folder not found"));
      _sink = std::make_unique<QFile>(pd::files::childPath(_folder, _name));
      // Unbuffered: each received chunk goes straight to the file, nothing is held back.
      if (!_sink->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString error = _sink->errorString();
        _sink.reset();
        return _replyAndClose("ERR:Cannot open file for write: " + error);
      }
      _phase = Phase::data;
      if (_expected == 0) {
        _done = true;
        return _finishSend();
      }
      continue;
    }
    // The upload body: never past the declared size (bytes beyond it are not part of the file).
    if (_buffer.isEmpty()) return;
    const qint64 take = std::min<qint64>(_buffer.size(), _expected - _received);
    if (_sink->write(_buffer.constData(), take) != take) return _replyAndClose("ERR:Write failed: " + _sink->errorString());
    _received += take;
    _buffer.clear();
    if (_received >= _expected) {
      _done = true;
      return _finishSend();
    }
    return;
  }
}

// ---- handlers ----

void FileConn::_sendList(const QString& path) {
  _done = true;
  QStringList dirs;
  struct File {
    QString name, path;
    qint64 size, modified;
  };
  QList<File> files;
  QString parent;
  if (path.isEmpty()) {
    dirs = pd::files::driveRoots();
  } else {
    const QFileInfo info(path);
    if (!info.isDir()) return _replyAndClose(QStringLiteral("ERR:Folder not found"));
    if (!info.isReadable()) return _replyAndClose(QStringLiteral("ERR:List failed: Permission denied"));
    parent = pd::files::parentPath(path);
    const QDir dir(path);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : names) {
      const QString full = pd::files::childPath(path, entry);
      const QString display = PDTransfer::displayName(full);
      if (isHiddenName(display)) continue;
      const QFileInfo e(full);  // follows links
      if (e.isDir()) {
        dirs.append(full);
      } else if (e.isFile()) {
        files.append({display, full, e.size(), e.lastModified().toMSecsSinceEpoch()});
      }
    }
    std::stable_sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) {
      return PDTransfer::displayName(a).toLower() < PDTransfer::displayName(b).toLower();
    });
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.name.toLower() < b.name.toLower(); });
  }
  QByteArray json("OK:{\"path\":");
  pd::json::appendString(json, path);
  json.append(",\"parent\":");
  if (parent.isEmpty())
    json.append("null");
  else
    pd::json::appendString(json, parent);
  json.append(",\"dirs\":[");
  for (qsizetype i = 0; i < dirs.size(); ++i) {
    if (i) json.append(',');
    pd::json::appendString(json, dirs[i]);
  }
  json.append("],\"files\":[");
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (i) json.append(',');
    json.append("{\"name\":");
    pd::json::appendString(json, files[i].name);
    json.append(",\"path\":");
    pd::json::appendString(json, files[i].path);
    json.append(",\"size\":" + QByteArray::number(files[i].size));
    json.append(",\"modified\":" + QByteArray::number(files[i].modified) + '}');
  }
  json.append("]}");
  _replyAndClose(QString::fromUtf8(json));
}

void FileConn::_serveGet(const QString& path) {
  _done = true;
  if (!QFileInfo(path).isFile()) return _replyAndClose(QStringLiteral("ERR:File not found"));
  _source = std::make_unique<QFile>(path);
  if (!_source->open(QIODevice::ReadOnly)) {
    PD_LOG(lcFiles, "[PD-FILES] serve error: " + _source->errorString());
    return _finish();
  }
  _write("OK:{\"size\":" + QByteArray::number(_source->size()) + "}\n");
  connect(_socket, &QTcpSocket::bytesWritten, this, &FileConn::_sendNextChunk);
  _sendNextChunk();
}

// Feeds the socket while its backlog is small; bytesWritten brings us back for more.
void FileConn::_sendNextChunk() {
  if (!_source || !_socket || _finished) return;
  while (_socket->bytesToWrite() < kSocketHighWater) {
    const QByteArray chunk = _source->read(kReadChunk);
    if (chunk.isEmpty()) {
      if (_source->error() != QFileDevice::NoError)
        PD_LOG(lcFiles, "[PD-FILES] serve error: " + _source->errorString());
      _source.reset();
      _socket->disconnectFromHost();  // after the last byte is out; then _finish
      return;
    }
    _write(chunk);
  }
}

void FileConn::_finishSend() {
  _sink->flush();
  const bool ok = _sink->error() == QFileDevice::NoError;
  const QString error = _sink->errorString();
  _sink->close();
  _sink.reset();
  _replyAndClose(ok ? kOk : "ERR:Save failed: " + error);
}

void FileConn::_makeDir() {
  _done = true;
  if (!QFileInfo(_folder).isDir()) return _replyAndClose(QStringLiteral("ERR:Folder not found"));
  const QString target = pd::files::childPath(_folder, _name);
  if (QFileInfo(target).isDir()) return _replyAndClose(QStringLiteral("ERR:Already exists"));
  std::error_code ec;
  if (!std::filesystem::create_directory(fsPath(target), ec))
    return _replyAndClose("ERR:Create failed: " +
                          (ec ? QString::fromLocal8Bit(ec.message()) : QStringLiteral("File exists")));
  _replyAndClose(kOk);
}

void FileConn::_renameItem() {
  _done = true;
  const QString item = stripTrailingSeparators(_folder);
  const QFileInfo info(item);
  if (!info.isFile() && !info.isDir()) return _replyAndClose(QStringLiteral("ERR:Not found"));
  const QString target = pd::files::childPath(QDir::toNativeSeparators(info.absolutePath()), _name);
  const QFileInfo existing(target);
  if (existing.exists() || existing.isSymLink()) return _replyAndClose(QStringLiteral("ERR:Already exists"));
  std::error_code ec;
  std::filesystem::rename(fsPath(item), fsPath(target), ec);
  if (ec) return _replyAndClose("ERR:Rename failed: " + QString::fromLocal8Bit(ec.message()));
  _replyAndClose(kOk);
}

void FileConn::_serveCmd(const QString& raw) {
  _done = true;
  const QString text = raw.trimmed();
  if (text.isEmpty()) return _replyAndClose(QStringLiteral("ERR:Empty command"));
  _token = FileTransferServer::_randomToken();
  _write("PD_START:" + _token + '\n');

  _process = new QProcess(this);
  // Both streams through one pipe: chunks reach the phone in the order they were written.
  _process->setProcessChannelMode(QProcess::MergedChannels);
#ifndef _WIN32
  // Its own process group, so that a stop ends everything the command started.
  _process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
  connect(_process, &QProcess::readyReadStandardOutput, this, [this] {
    if (_process) _write(_process->readAllStandardOutput());
  });
  connect(_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    if (!_process) return;
    _write(_process->readAllStandardOutput());
    _endCommand(status == QProcess::NormalExit ? code : -1);
  });
  connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || !_process) return;
    PD_LOG(lcFiles, "[PD-FILES] cmd error: " + _process->errorString());
    _endCommand(-1);
  });
  connect(_process, &QProcess::started, this, [this] { _processGroup = _process ? _process->processId() : 0; });
  _process->start(pd::files::shellProgram(), pd::files::shellArguments(text));
}

void FileConn::_endCommand(int exitCode) {
  if (QProcess* p = std::exchange(_process, nullptr)) {
    p->disconnect(this);
    p->deleteLater();
  }
  _processGroup = 0;
  _write("\nPD_END:" + _token + "EXIT:" + QByteArray::number(exitCode) + '\n');
  if (_socket) _socket->disconnectFromHost();
}

void FileConn::_killCommand() {
  QProcess* p = std::exchange(_process, nullptr);
  if (!p) return;
  p->disconnect(this);
#ifdef _WIN32
  if (p->processId() > 0)
    QProcess::execute(QStringLiteral("taskkill"), {"/T", "/F", "/PID", QString::number(p->processId())});
#else
  // The group is the shell's own process id (it made itself the group leader). The
  // started signal may not have been delivered yet when the phone vanishes right after
  // the start, so the id is taken from the process itself then.
  const qint64 group = _processGroup > 0 ? _processGroup : p->processId();
  if (group > 0) ::kill(-static_cast<pid_t>(group), SIGKILL);
#endif
  p->kill();
  p->waitForFinished(1000);  // reaps the shell at once: it was just killed
  delete p;
  _processGroup = 0;
}

// ---- replies and the end ----

void FileConn::_write(const QByteArray& bytes) {
  if (bytes.isEmpty() || !_socket) return;
  _usage.addSent(bytes.size());
  _socket->write(bytes);
}

void FileConn::_replyAndClose(const QString& text) {
  _done = true;
  QByteArray bytes = text.toUtf8();
  if (!bytes.endsWith('\n')) bytes.append('\n');
  _write(bytes);
  if (_socket) _socket->disconnectFromHost();  // closes once the reply is out; then _finish
}

void FileConn::_finish() {
  if (_finished) return;
  _finished = true;
  _done = true;
  if (_sink) {
    _sink->close();  // a partly received upload stays as far as it was written
    _sink.reset();
  }
  _source.reset();
  _killCommand();
  if (_socket) {
    _socket->disconnect(this);
    _socket->abort();
  }
  deleteLater();
}
