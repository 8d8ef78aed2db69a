#pragma once

#include <QObject>
#include <QString>

#include "core/clock.h"

// The desktop's process-wide traffic counters: bytes sent to and received from phones
// over every channel since the input server's last start. Listeners hear of changes at
// most every 500 ms from additions (and at once on reset), so heavy traffic does not
// rebuild the screen for every packet.
class DataUsage : public QObject {
  Q_OBJECT

 public:
  static DataUsage& instance();

  // A separate instance on its own clock, for code that wants counters of its own.
  explicit DataUsage(pd::Clock& clock, QObject* parent = nullptr);

  void addSent(qint64 n);
  void addReceived(qint64 n);
  void reset();

  qint64 sentBytes() const { return _sentBytes; }
  qint64 receivedBytes() const { return _receivedBytes; }
  QString sent() const { return formatBytes(_sentBytes); }
  QString received() const { return formatBytes(_receivedBytes); }

  // "1023 B", "1.5 KB", "100 KB", "1.0 MB", "1.0 GB".
  static QString formatBytes(qint64 n);

 signals:
  void changed();

 private:
  void _maybeNotify();
  static QString _trim(double x);

  pd::Clock& _clock;
  qint64 _sentBytes = 0;
  qint64 _receivedBytes = 0;
  qint64 _lastNotifyMs = 0;
};
