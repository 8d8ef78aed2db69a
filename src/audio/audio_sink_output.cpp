/*
 * Plays 16-bit PCM through the default output device. configure builds a QAudioSink for the
 * requested rate and channel count, start opens it in push mode, and feed writes sample blocks
 * into the device that start returned. Calls must come in that order. Reconfiguring stops the old
 * sink and clears the device, so start is needed again.
 */
#include "audio/audio_sink_output.h"

#include <QAudioFormat>
#include <QMediaDevices>

AudioSinkOutput::~AudioSinkOutput() {
  if (_sink) _sink->stop();
}

bool AudioSinkOutput::configure(int sampleRate, int channels, QString* error) {
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(format)) {
    // A missing device and an unsupported format are reported apart; either way the previous sink,
    // if any, stays as it was.
    if (error) *error = device.isNull() ? QStringLiteral("no audio output device") : QStringLiteral("format not supported");
    return false;
  }
  if (_sink) _sink->stop();
  _sink = std::make_unique<QAudioSink>(device, format);
  // Room for the drain's 20 ms blocks plus jitter, without adding much delay.
  _sink->setBufferSize(sampleRate * channels * 2 / 10);
  // The old device belonged to the stopped sink; clearing it makes the next start open the new
  // one.
  _device.clear();
  return true;
}

bool AudioSinkOutput::start(QString* error) {
  if (!_sink) {
    if (error) *error = QStringLiteral("not configured");
    return false;
  }
  if (!_device) _device = _sink->start();  // push mode: we write, it plays
  if (!_device && error) *error = QStringLiteral("the audio output did not start");
  return _device != nullptr;
}

bool AudioSinkOutput::feed(const QVector<qint16>& samples, QString* error) {
  if (!_device) {
    if (error) *error = QStringLiteral("not started");
    return false;
  }
  // Only a negative write result counts as an error. The samples go out as host-order bytes, e.g.
  // 320 samples are 640 bytes.
  const qint64 bytes = samples.size() * qint64(sizeof(qint16));
  if (_device->write(reinterpret_cast<const char*>(samples.constData()), bytes) < 0) {
    if (error) *error = _device->errorString();
    return false;
  }
  return true;
}
