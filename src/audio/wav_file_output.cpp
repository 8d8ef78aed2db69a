/*
 * Writes the 16-bit samples it is fed after a 44-byte RIFF/WAVE header whose size fields start at
 * zero. configure opens the file or reuses it, empties it and writes a fresh header. feed appends
 * little-endian samples and counts their bytes. close rewrites the header at offset 0 with the
 * final counts and then closes the file.
 */
#include "audio/wav_file_output.h"

#include <QtEndian>

namespace {
void put32(QByteArray& b, quint32 v) {
  char c[4];
  qToLittleEndian(v, c);
  b.append(c, 4);
}
void put16(QByteArray& b, quint16 v) {
  char c[2];
  qToLittleEndian(v, c);
  b.append(c, 2);
}
}  // namespace

bool WavFileOutput::configure(int sampleRate, int channels, QString* error) {
  _sampleRate = sampleRate;
  _channels = channels;
  if (!_file.isOpen()) {
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      if (error) *error = _file.errorString();
      return false;
    }
  }
  _dataBytes = 0;
  _file.seek(0);
  _file.resize(0);
  _writeHeader();
  return true;
}

void WavFileOutput::_writeHeader() {
  QByteArray h("RIFF");
  // The RIFF size covers everything after its own 8 bytes, which is the 36 header bytes that
  // follow plus the data; for example, 32000 data bytes give 32036.
  put32(h, static_cast<quint32>(36 + _dataBytes));
  h.append("WAVEfmt ");
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, static_cast<quint16>(_channels));
  put32(h, static_cast<quint32>(_sampleRate));
  // Byte rate is rate × channels × 2 bytes, so 16000 Hz mono gives 32000.
  put32(h, static_cast<quint32>(_sampleRate * _channels * 2));
  put16(h, static_cast<quint16>(_channels * 2));
  put16(h, 16);
  h.append("data");
  put32(h, static_cast<quint32>(_dataBytes));
  _file.write(h);
}

bool WavFileOutput::feed(const QVector<qint16>& samples, QString* error) {
  QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < samples.size(); ++i) qToLittleEndian(samples[i], bytes.data() + 2 * i);
  if (_file.write(bytes) != bytes.size()) {
    if (error) *error = _file.errorString();
    return false;
  }
  _dataBytes += bytes.size();
  return true;
}

void WavFileOutput::close() {
  if (!_file.isOpen()) return;
  _file.seek(0);
  _writeHeader();
  _file.close();
}
