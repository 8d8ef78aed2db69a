#pragma once

#include <QString>
#include <QVector>

// The phone's PCM audio output as playback uses it: configure for a rate and channel
// count, start, and accept blocks of signed 16-bit samples at any time (playback feeds it
// from its own timer; the output never asks for data).
class PcmOutput {
 public:
  virtual ~PcmOutput() = default;
  virtual bool configure(int sampleRate, int channels, QString* error) = 0;
  virtual bool start(QString* error) = 0;
  virtual bool feed(const QVector<qint16>& samples, QString* error) = 0;
};
