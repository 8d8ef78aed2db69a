#include "input/data_usage.h"

#include <cmath>

#include "core/constants.h"

DataUsage& DataUsage::instance() {
  static DataUsage usage(pd::Clock::system());
  return usage;
}

DataUsage::DataUsage(pd::Clock& clock, QObject* parent) : QObject(parent), _clock(clock) {}

void DataUsage::addSent(qint64 n) {
  if (n <= 0) return;
  _sentBytes += n;
  _maybeNotify();
}

void DataUsage::addReceived(qint64 n) {
  if (n <= 0) return;
  _receivedBytes += n;
  _maybeNotify();
}

void DataUsage::reset() {
  _sentBytes = 0;
  _receivedBytes = 0;
  _lastNotifyMs = 0;
  emit changed();
}

void DataUsage::_maybeNotify() {
  const qint64 now = _clock.nowMs();
  if (now - _lastNotifyMs < pd::limits::kUsageNotifyMs) return;
  _lastNotifyMs = now;
  emit changed();
}

QString DataUsage::_trim(double x) {
  // Halves round up (1.25 -> "1.3", 100.5 -> "101"), as a reader expects.
  if (x < 100) return QString::number(std::floor(x * 10 + 0.5) / 10, 'f', 1);
  return QString::number(std::floor(x + 0.5), 'f', 0);
}

QString DataUsage::formatBytes(qint64 n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  const double k = static_cast<double>(n) / 1024;
  if (k < 1024) return _trim(k) + QStringLiteral(" KB");
  const double m = k / 1024;
  if (m >= 1024) return _trim(m / 1024) + QStringLiteral(" GB");
  return _trim(m) + QStringLiteral(" MB");
}
