#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/constants.h"

class DataUsage;
class QProcess;
class QTcpServer;
class QTcpSocket;

// The desktop's audio stream on TCP 52003: answers "/status" requests with a small JSON
// document and every other request with a stream head followed by the raw PCM the capture
// encoder writes. Each phone has its own queue and one write in flight: a phone that lags
// skips audio (at most 8192 queued bytes are written per flush, the rest is dropped) and a
// phone more than 262144 bytes behind is disconnected.
class AudioStreamServer : public QObject {
  Q_OBJECT

 public:
  explicit AudioStreamServer(quint16 port = pd::kAudioPort, QObject* parent = nullptr);
  AudioStreamServer(quint16 port, DataUsage& usage, QObject* parent = nullptr);
  ~AudioStreamServer() override;

  // Binds 0.0.0.0:port (once). False with the reason in `error` when the bind fails.
  bool startServer(QString* error = nullptr);
  void setFormat();
  void setLowLatency(bool on) { _lowLatency = on; }
  bool lowLatency() const { return _lowLatency; }
  // Resets the counters and fans out the process's standard output to every phone.
  void attachFfmpeg(QProcess* process);
  // Stops fanning out, disconnects every phone and closes the listening socket.
  void stop();

  bool isListening() const { return _serverSocket != nullptr; }
  quint16 port() const;
  int clientCount() const { return static_cast<int>(_clients.size()); }
  qint64 chunks() const { return _chunks; }
  qint64 bytes() const { return _bytes; }
  QString _audioContentType() const;

 private:
  struct AudioClient {
    QPointer<QTcpSocket> socket;
    QByteArray queue;
    bool pumping = false;
  };

  void _onConnection();
  void _onRequestData(QTcpSocket* socket);
  void _fanOut(const QByteArray& chunk);
  void _pump(QTcpSocket* socket);
  void _dropClient(QTcpSocket* socket);
  void _dropSocket(QTcpSocket* socket);
  AudioClient* _client(QTcpSocket* socket);
  QByteArray _statusReply() const;
  QByteArray _streamHead() const;

  quint16 _port;
  DataUsage& _usage;
  QTcpServer* _serverSocket = nullptr;
  QList<AudioClient> _clients;
  QHash<QTcpSocket*, QByteArray> _requests;  // request buffers of connections
  QPointer<QProcess> _ffmpeg;
  QMetaObject::Connection _ffmpegSub;
  bool _attached = false;  // an encoder was attached since the last stop
  qint64 _chunks = 0;
  qint64 _bytes = 0;
  int _sampleRate = pd::audio::kSampleRate;
  int _channels = pd::audio::kChannels;
  bool _lowLatency = false;
};
