#pragma once

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "core/constants.h"

// The real palmdeck binary as a child process: its own HOME, its window off screen
// (QT_QPA_PLATFORM=offscreen) while injection goes to $DISPLAY, logs on our stderr.
class DesktopProcess {
 public:
  ~DesktopProcess() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
  }

  // Starts it and waits until it accepts control connections.
  bool start() {
    _process.setProcessEnvironment(environment());
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(PALMDECK_BIN), {});
    if (!_process.waitForStarted()) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, pd::kControlPort);
      if (probe.waitForConnected(500)) {
        probe.abort();
        return true;
      }
      QTest::qWait(100);
    }
    return false;
  }

  bool running() const { return _process.state() == QProcess::Running; }

  // The environment of this instance's session (its HOME and runtime folder).
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), _home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("palmdeck.*=true"));
    return env;
  }

 private:
  QTemporaryDir _home;
  QProcess _process;
};
