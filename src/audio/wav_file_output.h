#pragma once

#include <QFile>

#include "audio/pcm_output.h"

// A PCM output that writes what it is fed to a WAV file (16-bit PCM), for recording the
// stream from the command line.
class WavFileOutput final : public PcmOutput {
 public:
  explicit WavFileOutput(const QString& path) : _file(path) {}
  ~WavFileOutput() override { close(); }

  bool configure(int sampleRate, int channels, QString* error) override;
  bool start(QString*) override { return true; }
  bool feed(const QVector<qint16>& samples, QString* error) override;
  // Writes the final sizes into the header and closes the file.
  void close();
  qint64 samplesWritten() const { return _dataBytes / 2; }

 private:
  void _writeHeader();
  QFile _file;
  int _sampleRate = 16000;
  int _channels = 1;
  qint64 _dataBytes = 0;
};
