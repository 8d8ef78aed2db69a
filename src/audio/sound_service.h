#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "audio/pcm_output.h"
#include "core/clock.h"
#include "core/constants.h"
#include "input/connection_sound_hooks.h"

class QTcpSocket;

// Plays the PC's sound on the phone: opens the stream on port 52003 of the connected
// desktop, reads the head (rate, channels, profile), queues the PCM and feeds it to the
// output every 10 ms (at most 20 ms of audio per tick) after a short prebuffer, with the
// volume applied to every sample. A stream that ends or fails is reopened after 2 s, up to
// five times in a row.
class SoundService : public QObject, public ConnectionSoundHooks {
  Q_OBJECT

 public:
  SoundService(PcmOutput& output, pd::Clock& clock = pd::Clock::system(), quint16 port = pd::kAudioPort,
               QObject* parent = nullptr);
  ~SoundService() override;

  // What a stream head announces; defaults where a value is missing or not positive.
  struct StreamHead {
    int rate;
    int channels;
    bool lowLatency;
  };
  static StreamHead parseStreamHead(const QByteArray& head);

  void onConnected(const QString& host) override;
  QCoro::Task<> onDisconnected() override;
  void startPlayback();
  void stopPlayback();
  void setVolume(double volume);

  double volume() const { return _volume; }
  bool isPlaying() const { return _isPlaying; }
  int sampleRate() const { return _sampleRate; }
  int channels() const { return _channels; }
  int prebufferBytes() const { return _prebufferBytes; }
  qsizetype queuedBytes() const { return _pcmQueue.size(); }
  int reconnectAttempts() const { return _reconnectAttempts; }

  // The sample after the volume: rounded half away from zero, clamped to 16 bits.
  static qint16 applyVolume(int sample, double volume);

  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kReconnectMs = 2000;
  static constexpr int kDrainMs = 10;
  static constexpr int kMaxReconnects = 5;

 private:
  void _onSocketData();
  void _onSocketGone(const QString& logLine);
  void _configureStreamFromHeader(const QByteArray& head);
  bool _ensureSetup(int sampleRate, int channels);
  void _computePrebuffer();
  void _bufferPcm(const QByteArray& bytes);
  void _startDrainTimer();
  void _stopDrainTimer();
  void _drainOnce();
  void _scheduleReconnect();
  void _log(const QString& message) const;

  PcmOutput& _output;
  pd::Clock& _clock;
  quint16 _port;
  QString _host;
  QPointer<QTcpSocket> _socket;
  bool _isPlaying = false;
  bool _isSetup = false;
  int _sampleRate = pd::audio::kSampleRate;
  int _channels = pd::audio::kChannels;
  int _prebufferMs = 80;
  int _prebufferBytes = 2560;
  QByteArray _pcmQueue;
  bool _prebufferReady = false;
  pd::Clock::TimerId _drainTimer = 0;
  int _drainTicks = 0;
  pd::Clock::TimerId _reconnectTimer = 0;
  pd::Clock::TimerId _connectTimer = 0;
  int _reconnectAttempts = 0;
  double _volume = 1.0;
  bool _headerDone = false;
  QByteArray _head;
};
