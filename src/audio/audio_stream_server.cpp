/*
 * Serves the captured audio over TCP. startServer listens on all IPv4 addresses, and each
 * connection buffers its request until a blank line. It then gets either a JSON status reply and a
 * close, or a stream head after which it joins the client list. attachFfmpeg subscribes to the
 * encoder's standard output; _fanOut appends every chunk to each client's queue and _pump writes
 * it, one write at a time, resumed by the socket's bytesWritten signal. _dropClient is the one
 * exit for any connection, and stop tears everything down.
 */
#include "audio/audio_stream_server.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/log.h"
#include "input/data_usage.h"

namespace {
void log(const QString& message) { PD_LOG(lcStream, "[PD-STREAM " + pd::logTimeOfDay() + "] " + message); }
}  // namespace

AudioStreamServer::AudioStreamServer(quint16 port, QObject* parent)
    : AudioStreamServer(port, DataUsage::instance(), parent) {}

AudioStreamServer::AudioStreamServer(quint16 port, DataUsage& usage, QObject* parent)
    : QObject(parent), _port(port), _usage(usage) {}

AudioStreamServer::~AudioStreamServer() { stop(); }

// 0 while not listening; with a configured port of 0 the port the system picked is reported.
quint16 AudioStreamServer::port() const { return _serverSocket ? _serverSocket->serverPort() : 0; }

QString AudioStreamServer::_audioContentType() const {
  return QStringLiteral("audio/L16;rate=%1;channels=%2").arg(_sampleRate).arg(_channels);
}

// Resets the rate and channels of the stream head to the fixed constants.
void AudioStreamServer::setFormat() {
  _sampleRate = pd::audio::kSampleRate;
  _channels = pd::audio::kChannels;
}

bool AudioStreamServer::startServer(QString* error) {
  // When already listening, a second call succeeds without rebinding. On a failed bind the server
  // is deleted, so a later call can try again.
  if (_serverSocket) return true;
  auto* server = new QTcpServer(this);
  if (!server->listen(QHostAddress::AnyIPv4, _port)) {
    if (error) *error = server->errorString();
    delete server;
    return false;
  }
  _serverSocket = server;
  connect(server, &QTcpServer::newConnection, this, &AudioStreamServer::_onConnection);
  log(QStringLiteral("Listening on :%1").arg(server->serverPort()));
  return true;
}

void AudioStreamServer::_onConnection() {
  // Takes every pending connection in one signal. Each socket becomes a child of this object and
  // gets an empty request buffer, so _dropClient can find and remove it.
  while (_serverSocket && _serverSocket->hasPendingConnections()) {
    QTcpSocket* socket = _serverSocket->nextPendingConnection();
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _requests.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onRequestData(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _dropSocket(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { _dropSocket(socket); });
    // bytesWritten can fire while data is still buffered. Only an empty send buffer lets _pump
    // send the next block, which keeps one block in flight per phone.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
      if (socket->bytesToWrite() == 0) _pump(socket);  // the flush completed
    });
  }
}

void AudioStreamServer::_onRequestData(QTcpSocket* socket) {
  const QByteArray data = socket->readAll();
  _usage.addReceived(data.size());
  QByteArray& buffer = _requests[socket];
  buffer.append(data);
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    // A head that never ends would grow without bound: cut such a connection off.
    if (buffer.size() > pd::audio::kMaxRequestHead) {
      log(QStringLiteral("Request head over %1 bytes from %2 — closing").arg(pd::audio::kMaxRequestHead).arg(socket->peerAddress().toString()));
      _dropSocket(socket);
    }
    return;
  }
  // Only the first line is inspected and other headers are ignored. The buffer is emptied so a
  // later request on the same socket starts fresh.
  const QString firstLine = QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")));
  buffer.clear();
  log("Client HTTP request: " + firstLine + " from " + socket->peerAddress().toString());
  // Any first line containing /status gets the status reply, e.g. "GET /status HTTP/1.1".
  if (firstLine.contains(QLatin1StringView("/status"))) {
    const QByteArray reply = _statusReply();
    _usage.addSent(reply.size());
    socket->write(reply);
    socket->disconnectFromHost();  // after the reply is out
    return;
  }
  if (_client(socket)) return;  // already streaming: no second head
  const QByteArray head = _streamHead();
  _usage.addSent(head.size());
  socket->write(head);
  // pumping starts false; _fanOut sets it when the next chunk arrives.
  _clients.append({socket, {}, false});
  log("✅ Client " + socket->peerAddress().toString() + QStringLiteral(" added — total: %1").arg(_clients.size()));
}

QByteArray AudioStreamServer::_statusReply() const {
  // E.g. two phones, 10 chunks and 40960 bytes since the last attach give
  // {"server":"running","clients":2,"chunks":10,"bytes":40960,"ffmpeg":true}. "ffmpeg" is true
  // when an encoder was attached since the last stop.
  const QByteArray body = QStringLiteral("{\"server\":\"running\",\"clients\":%1,\"chunks\":%2,\"bytes\":%3,\"ffmpeg\":%4}")
                              .arg(_clients.size())
                              .arg(_chunks)
                              .arg(_bytes)
                              .arg(_attached ? QStringLiteral("true") : QStringLiteral("false"))
                              .toLatin1();
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray AudioStreamServer::_streamHead() const {
  // No Content-Length, because the body is an endless PCM stream. The phone reads rate and
  // channels from the content type (e.g. audio/L16;rate=16000;channels=1) and picks its prebuffer
  // from X-PD-Profile.
  return "HTTP/1.1 200 OK\r\nContent-Type: " + _audioContentType().toLatin1() +
         "\r\nX-PD-Profile: " + (_lowLatency ? "lowlatency" : "quality") +
         "\r\nCache-Control: no-cache, no-store\r\nConnection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
}

void AudioStreamServer::attachFfmpeg(QProcess* process) {
  // The counters describe the current encoder; a new attach, or a null process, starts them from
  // zero.
  _chunks = 0;
  _bytes = 0;
  // Only the data connection is kept and undone, so an earlier encoder's output stops reaching the
  // phones. Its readChannelFinished handler stays connected but logs only when its process is the
  // current one.
  if (_ffmpegSub) QObject::disconnect(_ffmpegSub);
  _ffmpegSub = {};
  _ffmpeg = process;
  _attached = process != nullptr;
  if (!process) return;
  _ffmpegSub = connect(process, &QProcess::readyReadStandardOutput, this, [this] {
    if (_ffmpeg) _fanOut(_ffmpeg->readAllStandardOutput());
  });
  connect(process, &QProcess::readChannelFinished, this, [this, process] {
    if (process == _ffmpeg) log(QStringLiteral("FFmpeg stdout closed"));
  });
}

void AudioStreamServer::_fanOut(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  _chunks += 1;
  _bytes += chunk.size();
  // Snapshot first, because _dropClient removes entries from _clients during the loop.
  QList<QTcpSocket*> snapshot;
  for (const AudioClient& c : _clients) snapshot.append(c.socket.data());
  for (QTcpSocket* socket : snapshot) {
    AudioClient* c = _client(socket);
    if (!c) continue;
    c->queue.append(chunk);
    // A phone whose backlog exceeds kMaxQueue is disconnected. A phone not yet pumping gets its
    // first write now; the others send the chunk after their next completed flush.
    if (c->queue.size() > pd::audio::kMaxQueue) {
      _dropClient(socket);
    } else if (!c->pumping) {
      c->pumping = true;
      _pump(socket);
    }
  }
}

void AudioStreamServer::_pump(QTcpSocket* socket) {
  AudioClient* c = _client(socket);
  // Does nothing if the client is gone or no write chain is active, so a late bytesWritten after a
  // drop has no effect.
  if (!c || !c->pumping) return;
  if (c->queue.isEmpty()) {
    c->pumping = false;
    return;
  }
  // One block in flight: at most 8192 bytes; a longer backlog is skipped, not kept.
  const QByteArray block = c->queue.size() <= pd::audio::kWriteBlock ? c->queue : c->queue.left(pd::audio::kWriteBlock);
  // E.g. a 20000-byte queue sends its first 8192 bytes and discards the other 11808; the queue
  // stays empty until the next chunk.
  c->queue.clear();
  _usage.addSent(block.size());
  // A write that accepts fewer bytes than offered ends the connection.
  if (socket->write(block) != block.size()) {
    _dropClient(socket);
    return;
  }
  socket->flush();
}

AudioStreamServer::AudioClient* AudioStreamServer::_client(QTcpSocket* socket) {
  for (AudioClient& c : _clients)
    if (c.socket == socket) return &c;
  return nullptr;
}

void AudioStreamServer::_dropClient(QTcpSocket* socket) {
  // Also serves sockets without a client entry, since both removals ignore missing keys. Signals
  // are disconnected before abort so its disconnected signal does not re-enter here. Deletion is
  // deferred because this can run inside the socket's own signal handler.
  _clients.removeIf([socket](const AudioClient& c) { return c.socket == socket; });
  _requests.remove(socket);
  if (socket) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void AudioStreamServer::_dropSocket(QTcpSocket* socket) { _dropClient(socket); }

void AudioStreamServer::stop() {
  if (_ffmpegSub) QObject::disconnect(_ffmpegSub);
  _ffmpegSub = {};
  _ffmpeg.clear();
  _attached = false;
  QList<QTcpSocket*> snapshot;
  for (const AudioClient& c : _clients) snapshot.append(c.socket.data());
  for (QTcpSocket* s : snapshot) _dropClient(s);
  _clients.clear();
  // Connections that never finished a request head exist only in _requests. keys() returns a copy,
  // so removing entries during the loop does not disturb it.
  for (QTcpSocket* s : _requests.keys()) _dropSocket(s);
  if (_serverSocket) {
    _serverSocket->close();
    _serverSocket->deleteLater();
    _serverSocket = nullptr;
    log(QStringLiteral("Server stopped"));
  }
}
