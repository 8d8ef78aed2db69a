#pragma once

#include <QLoggingCategory>
#include <QStringList>

namespace pd::test {

// Collects the debug lines logged while it exists (all categories enabled), in order.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const { return _lines; }
  int count(const QString& line) const { return static_cast<int>(_lines.count(line)); }
  int countStartingWith(const QString& prefix) const;
  void clear() { _lines.clear(); }

 private:
  static void handler(QtMsgType, const QMessageLogContext&, const QString&);
  QStringList _lines;
  QtMessageHandler _previous;
  QLoggingCategory::CategoryFilter _previousFilter;
};

}  // namespace pd::test
