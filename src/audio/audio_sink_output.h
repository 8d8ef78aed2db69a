#pragma once

#include <QAudioSink>
#include <QIODevice>
#include <QPointer>
#include <memory>

#include "audio/pcm_output.h"

// The PCM output of a real device: QAudioSink in push mode on the default output device.
class AudioSinkOutput final : public PcmOutput {
 public:
  AudioSinkOutput() = default;
  ~AudioSinkOutput() override;

  bool configure(int sampleRate, int channels, QString* error) override;
  bool start(QString* error) override;
  bool feed(const QVector<qint16>& samples, QString* error) override;

 private:
  std::unique_ptr<QAudioSink> _sink;
  QPointer<QIODevice> _device;
};
