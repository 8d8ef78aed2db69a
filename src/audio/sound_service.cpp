/*
 * Plays the desktop's stream on the phone. startPlayback connects to the host and sends a GET, and
 * _onSocketData splits the reply into an HTTP head and raw 16-bit PCM. The head sets rate,
 * channels and prebuffer size and restarts a drain timer. Once the prebuffer fills, the timer
 * feeds 20 ms blocks, with volume applied, to the PcmOutput. A lost connection is torn down in
 * _onSocketGone and retried by _scheduleReconnect up to kMaxReconnects times while a host is set;
 * clearing the host ends the retries.
 */
#include "audio/sound_service.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>

#include "core/log.h"

SoundService::SoundService(PcmOutput& output, pd::Clock& clock, quint16 port, QObject* parent)
    : QObject(parent), _output(output), _clock(clock), _port(port) {}

SoundService::~SoundService() {
  // The host is cleared first: if aborting the socket below emits disconnected, _scheduleReconnect
  // then returns without arming a timer.
  _host.clear();
  if (_reconnectTimer) _clock.stopTimer(_reconnectTimer);
  if (_connectTimer) _clock.stopTimer(_connectTimer);
  _stopDrainTimer();
  if (_socket) _socket->abort();
}

void SoundService::_log(const QString& message) const {
  PD_LOG(lcPhoneAudio, "[PD-AUDIO " + pd::logTimeOfDay() + "] " + message);
}

void SoundService::onConnected(const QString& host) {
  _host = host;
  _ensureSetup(pd::audio::kSampleRate, pd::audio::kChannels);
  startPlayback();
}

QCoro::Task<> SoundService::onDisconnected() {
  _log(QStringLiteral("onDisconnected"));
  _host.clear();
  stopPlayback();
  co_return;
}

void SoundService::setVolume(double volume) {
  _volume = std::clamp(volume, 0.0, 1.0);
  _log(QStringLiteral("Volume set to %1").arg(_volume));
}

void SoundService::startPlayback() {
  // One socket at a time, and only with a host; a reconnect firing while a socket is open does
  // nothing.
  if (_isPlaying || _host.isEmpty() || _socket) return;
  if (_reconnectTimer) {
    _clock.stopTimer(_reconnectTimer);
    _reconnectTimer = 0;
  }
  _log(QStringLiteral("Connecting to raw PCM stream at %1:%2").arg(_host).arg(_port));
  auto* socket = new QTcpSocket(this);
  _socket = socket;
  // Each new connection parses its own head.
  _headerDone = false;
  _head.clear();
  connect(socket, &QTcpSocket::connected, this, [this, socket] {
    if (_connectTimer) _clock.stopTimer(std::exchange(_connectTimer, 0));
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _isPlaying = true;
    _reconnectAttempts = 0;
    _log(QStringLiteral("Socket connected"));
    socket->write("GET /audio.pcm HTTP/1.1\r\nHost: " + _host.toLatin1() + "\r\n\r\n");
  });
  connect(socket, &QTcpSocket::readyRead, this, &SoundService::_onSocketData);
  connect(socket, &QTcpSocket::disconnected, this, [this] { _onSocketGone(QStringLiteral("Stream ended")); });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // reported as the end
    _onSocketGone((_isPlaying ? "Stream error: " : "startPlayback error: ") + socket->errorString());
  });
  // If the socket has not connected within kConnectTimeoutMs, it is torn down and a reconnect is
  // scheduled. The socket check ignores a timer that belonged to an earlier socket.
  _connectTimer = _clock.startTimer(kConnectTimeoutMs, false, [this, socket] {
    _connectTimer = 0;
    if (_socket == socket && !_isPlaying) _onSocketGone(QStringLiteral("startPlayback error: connect timed out"));
  });
  socket->connectToHost(_host, _port);
}

void SoundService::_onSocketGone(const QString& logLine) {
  // Returns when the socket is already torn down, so a disconnected signal and an error for the
  // same loss log and reconnect only once.
  QTcpSocket* socket = _socket.data();
  if (!socket) return;
  _log(logLine);
  if (_connectTimer) _clock.stopTimer(std::exchange(_connectTimer, 0));
  _isPlaying = false;
  _socket.clear();
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  _scheduleReconnect();
}

void SoundService::_onSocketData() {
  if (!_socket) return;
  const QByteArray data = _socket->readAll();
  // After the head, every read is PCM.
  if (_headerDone) return _bufferPcm(data);
  _head.append(data);
  const qsizetype end = _head.indexOf("\r\n\r\n");
  if (end < 0) return;
  _headerDone = true;
  const QByteArray head = std::exchange(_head, {});
  // The bytes after the blank line are the first PCM; configuring the stream then starts
  // the drain afresh, so playback begins with what arrives from then on.
  _bufferPcm(head.mid(end + 4));
  _configureStreamFromHeader(head);
}

SoundService::StreamHead SoundService::parseStreamHead(const QByteArray& headBytes) {
  const QString head = QString::fromLatin1(headBytes);
  static const QRegularExpression rateRe(QStringLiteral("rate=(\\d+)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression channelsRe(QStringLiteral("channels=(\\d+)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression profileRe(QStringLiteral("X-PD-Profile:\\s*(\\w+)"), QRegularExpression::CaseInsensitiveOption);
  // Values no sound device plays (and that would overflow the buffer arithmetic) count as
  // missing.
  auto number = [&](const QRegularExpression& re, int fallback, int maximum) {
    const QRegularExpressionMatch m = re.match(head);
    bool ok = false;
    const int v = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
    // E.g. "rate=16000" gives 16000, while "rate=0" or "rate=999999" give the fallback. Only a
    // profile value of lowlatency, in any letter case, selects low latency.
    return ok && v > 0 && v <= maximum ? v : fallback;
  };
  const QRegularExpressionMatch profile = profileRe.match(head);
  return {number(rateRe, pd::audio::kSampleRate, 384000), number(channelsRe, pd::audio::kChannels, 8),
          profile.hasMatch() && profile.captured(1).toLower() == QLatin1StringView("lowlatency")};
}

void SoundService::_configureStreamFromHeader(const QByteArray& headBytes) {
  const StreamHead parsed = parseStreamHead(headBytes);
  const int rate = parsed.rate;
  const int channels = parsed.channels;
  const bool lowLatency = parsed.lowLatency;
  // Low latency halves the prebuffer delay.
  _prebufferMs = lowLatency ? 40 : 80;
  _ensureSetup(rate, channels);
  // Recomputed here because _ensureSetup skips it when rate and channels are unchanged.
  _computePrebuffer();
  // A head that arrives after playback stopped only configures the output.
  if (!_isPlaying) return;
  QString error;
  // A failed start is only logged; the drain timer still starts.
  if (!_output.start(&error)) _log("Output start error: " + error);
  _startDrainTimer();
  _log(QStringLiteral("Streaming %1 Hz / %2 ch, profile %3 (%4 B prebuffer)")
           .arg(rate)
           .arg(channels)
           .arg(lowLatency ? QStringLiteral("low-latency") : QStringLiteral("quality"))
           .arg(_prebufferBytes));
}

// Milliseconds of 16-bit audio in bytes: 16000 Hz mono gives 2560 bytes at 80 ms and 1280 at 40
// ms.
void SoundService::_computePrebuffer() { _prebufferBytes = _sampleRate * _prebufferMs * _channels * 2 / 1000; }

bool SoundService::_ensureSetup(int sampleRate, int channels) {
  // Same format and already set up: the output is left alone. A failed configure leaves _isSetup
  // false, so _drainOnce does nothing until a later setup succeeds.
  if (_isSetup && sampleRate == _sampleRate && channels == _channels) return true;
  _sampleRate = sampleRate;
  _channels = channels;
  _computePrebuffer();
  QString error;
  if (!_output.configure(sampleRate, channels, &error)) {
    _log("Output setup error: " + error);
    _isSetup = false;
    return false;
  }
  _isSetup = true;
  _log(QStringLiteral("Output set up: %1 Hz, %2 ch, prebuffer %3 B").arg(sampleRate).arg(channels).arg(_prebufferBytes));
  return true;
}

void SoundService::_bufferPcm(const QByteArray& bytes) {
  if (!_isPlaying || bytes.isEmpty()) return;
  _pcmQueue.append(bytes);
  // Readiness flips once and stays set even if the queue later empties.
  if (!_prebufferReady && _pcmQueue.size() >= _prebufferBytes) {
    _prebufferReady = true;
    _log(QStringLiteral("Prebuffer ready — starting drain (%1 bytes)").arg(_pcmQueue.size()));
  }
}

void SoundService::_startDrainTimer() {
  // A restart clears the queue and readiness, so playback begins again after a fresh prebuffer.
  if (_drainTimer) _clock.stopTimer(_drainTimer);
  _pcmQueue.clear();
  _prebufferReady = false;
  _drainTicks = 0;
  _drainTimer = _clock.startTimer(kDrainMs, true, [this] { _drainOnce(); });
  _log(QStringLiteral("Drain timer started (10ms interval)"));
}

void SoundService::_stopDrainTimer() {
  if (_drainTimer) _clock.stopTimer(std::exchange(_drainTimer, 0));
  _pcmQueue.clear();
  _prebufferReady = false;
}

qint16 SoundService::applyVolume(int sample, double volume) {
  // E.g. 3 at volume 0.5 gives 2 and -3 gives -2; the clamp keeps every result in the 16-bit
  // range.
  const double scaled = std::round(sample * volume);  // halves away from zero
  return static_cast<qint16>(std::clamp(scaled, -32768.0, 32767.0));
}

void SoundService::_drainOnce() {
  if (!_isPlaying || !_isSetup || !_prebufferReady || _pcmQueue.isEmpty()) return;
  // 20 ms of samples in bytes: 16000 Hz mono gives 320 samples, 640 bytes.
  const qsizetype block = (_sampleRate * _channels * 20 / 1000) * 2;
  // Rounded down to whole samples; an odd trailing byte waits in the queue for the next read.
  const qsizetype take = std::min(block, _pcmQueue.size()) & ~qsizetype(1);
  if (take < 2) return;
  QVector<qint16> samples(take / 2);
  const auto* b = reinterpret_cast<const unsigned char*>(_pcmQueue.constData());
  for (qsizetype i = 0; i < samples.size(); ++i) {
    // Little-endian: bytes 0x34, 0x12 give 0x1234. Values from 32768 up wrap to negatives, so
    // 0xFF, 0xFF is -1.
    int s = b[2 * i + 1] * 256 + b[2 * i];
    if (s >= 32768) s -= 65536;
    samples[i] = applyVolume(s, _volume);
  }
  _pcmQueue.remove(0, take);
  QString error;
  if (!samples.isEmpty() && !_output.feed(samples, &error)) _log("Feed error: " + error);
  // Logs the queue level every 100 ticks, starting with the first tick.
  if (_drainTicks % 100 == 0) _log(QStringLiteral("Buffer: %1 bytes queued").arg(_pcmQueue.size()));
  ++_drainTicks;
}

void SoundService::_scheduleReconnect() {
  if (_host.isEmpty()) return;
  // Each scheduled attempt counts, and a successful connect resets the count. Past the limit the
  // drain stops but the host stays set, so a later startPlayback call can still connect.
  if (_reconnectAttempts < kMaxReconnects) {
    ++_reconnectAttempts;
    if (_reconnectTimer) _clock.stopTimer(_reconnectTimer);
    _reconnectTimer = _clock.startTimer(kReconnectMs, false, [this] {
      _reconnectTimer = 0;
      _log(QStringLiteral("Reconnecting... attempt %1").arg(_reconnectAttempts));
      startPlayback();
    });
    return;
  }
  _log(QStringLiteral("Max reconnects reached, stopping"));
  _stopDrainTimer();
}

void SoundService::stopPlayback() {
  _log(QStringLiteral("stopPlayback()"));
  // The host is cleared so no reconnect follows; signals are disconnected before the abort so
  // _onSocketGone does not run for this socket.
  _isPlaying = false;
  _host.clear();
  _stopDrainTimer();
  if (QTcpSocket* s = _socket.data()) {
    _socket.clear();
    s->disconnect(this);
    s->abort();
    s->deleteLater();
  }
  if (_connectTimer) _clock.stopTimer(std::exchange(_connectTimer, 0));
}
