#pragma once

#include <QStringList>

#include "ui/phone/remote_tool_state.h"

// The terminal panel: one shell command at a time on the PC, its whole output shown when
// it has finished, and the recently run commands (newest first, at most 15).
class TerminalToolState : public RemoteToolState {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString output READ output NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QStringList recent READ recent NOTIFY changed)
  Q_PROPERTY(QStringList presets READ presets NOTIFY platformChanged)

 public:
  explicit TerminalToolState(QObject* parent = nullptr);

  QString output() const { return _output; }
  bool running() const { return _running; }
  QString error() const { return _error; }
  QStringList recent() const { return _recent; }
  // The Windows commands for a Windows PC (or one whose platform is not known); their
  // everyday equivalents for Linux and macOS.
  QStringList presets() const;

  // Learns the PC's platform when nobody told the panel.
  Q_INVOKABLE void open() { ensurePlatform(); }
  // Runs the trimmed text; false (nothing happens) when it is empty or a command runs.
  Q_INVOKABLE bool run(const QString& text);
  Q_INVOKABLE void clear();

  static constexpr int kRecentMax = 15;

 signals:
  void changed();
  void scrollToEnd();
  void hideKeyboard();

 private:
  QCoro::Task<> _run(QString command);

  QString _output;
  bool _running = false;
  QString _error;
  QStringList _recent;
};
