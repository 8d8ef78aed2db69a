/*
 * Scoped collector of log output: construction points a file-level pointer at the object and
 * installs the message handler and a category filter that turns debug on for every category; the
 * destructor restores both and clears the pointer.
 */
#include "support/log_capture.h"

namespace pd::test {
namespace {
LogCapture* gActive = nullptr;

void enableAll(QLoggingCategory* category) { category->setEnabled(QtDebugMsg, true); }
}  // namespace

LogCapture::LogCapture() {
  gActive = this;
  _previous = qInstallMessageHandler(&LogCapture::handler);
  _previousFilter = QLoggingCategory::installFilter(enableAll);
}

LogCapture::~LogCapture() {
  QLoggingCategory::installFilter(_previousFilter);
  qInstallMessageHandler(_previous);
  gActive = nullptr;
}

int LogCapture::countStartingWith(const QString& prefix) const {
  int n = 0;
  for (const QString& l : _lines) n += l.startsWith(prefix) ? 1 : 0;
  return n;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (gActive) gActive->_lines.append(message);
}

}  // namespace pd::test
