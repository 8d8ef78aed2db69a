#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

#include "audio/audio_stream_server.h"

// A capture device as the encoder names it. Equal by name.
struct AudioDevice {
  QString name;
  bool isLoopback = false;
  bool operator==(const AudioDevice& o) const { return name == o.name; }
};

// Records what the PC plays with the external encoder ffmpeg (16 kHz mono s16le on its
// standard output) and hands that output to the stream server, which it owns. On Windows
// the source is a DirectShow device; elsewhere a PulseAudio source (PipeWire's pulse
// server serves too), where a ".monitor" source records the PC's own output. An encoder
// that exits while capture is wanted is started again after 1 s (3 s after a start error).
class AudioCaptureService : public QObject {
  Q_OBJECT

 public:
  explicit AudioCaptureService(quint16 streamPort = pd::kAudioPort, QObject* parent = nullptr);
  ~AudioCaptureService() override;

  QCoro::Task<QList<AudioDevice>> listDevices();
  QCoro::Task<std::optional<AudioDevice>> autoSelectDevice();
  QCoro::Task<> startCapturing();
  QCoro::Task<> stopCapturing();

  bool lowLatency = false;
  std::optional<AudioDevice> preferredDevice;

  bool isCapturing() const { return _isCapturing; }
  bool isStarting() const { return _isStarting; }
  QProcess* process() const { return _process; }
  AudioStreamServer& streamServer() { return _streamServer; }

  // The search order for ffmpeg; the first existing file wins (then PATH, then the
  // application-support folder).
  static QStringList ffmpegCandidates();
  static bool _isWindowsLoopbackDevice(const QString& name);
  // Whether a device of this platform records the PC's own output.
  static bool isLoopbackDevice(const QString& name);
  static QStringList inputArguments(const QString& deviceName, bool lowLatency);
  static QStringList outputArguments(bool lowLatency, int sampleRate);
  // Devices from the encoder's (or the sound server's) listing output.
  static QList<AudioDevice> parseDirectShowDevices(const QString& ffmpegStderr);
  static QList<AudioDevice> parsePulseSources(const QString& pactlOutput);
  // The device a start uses: without a preference the first loopback device (else the
  // first); with one, the first whose name contains it or is contained in it (else the first).
  static AudioDevice chooseDevice(const QList<AudioDevice>& devices, const std::optional<AudioDevice>& preferred);

 signals:
  // The start could not bind the stream port (the message says why); capture is idle.
  void startFailed(const QString& message);

 private:
  QCoro::Task<std::optional<QString>> _resolveFfmpegPath();
  QCoro::Task<QList<AudioDevice>> _enumerateDevices();
  QCoro::Task<QList<AudioDevice>> _enumerateViaDirectRegistry();
  void _startFfmpeg(const QString& path, const QStringList& inputArgs);
  void _restartLater(int ms, const QString& path, const QStringList& inputArgs);
  void _log(const QString& message) const;
  QList<AudioDevice> _logFound(const QList<AudioDevice>& devices) const;
  void _logListingFailed(bool started, const QString& error) const;

  QPointer<QProcess> _process;
  bool _isCapturing = false;
  bool _isStarting = false;
  bool _isStopping = false;
  std::optional<QString> _ffmpegPath;
  int _sampleRate = pd::audio::kSampleRate;
  AudioStreamServer _streamServer;
};
