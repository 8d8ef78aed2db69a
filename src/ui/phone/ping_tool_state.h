#pragma once

#include <QStringList>
#include <memory>

#include "ui/phone/remote_tool_state.h"

class StreamCommandHandle;

// The ping panel. The connected PC's own address is probed from the phone by timing the
// discovery exchange once a second; any other address is pinged by the PC, whose output
// streams in until the user stops it (closing the stream ends the PC's ping).
class PingToolState : public RemoteToolState {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
  Q_PROPERTY(QString output READ output NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool usesMobile READ usesMobile NOTIFY changed)
  Q_PROPERTY(QStringList presets READ presets NOTIFY changed)

 public:
  explicit PingToolState(QObject* parent = nullptr);
  ~PingToolState() override;

  QString target() const { return _target; }
  void setTarget(const QString& target);
  bool running() const { return _running; }
  bool stopping() const { return _stopping; }
  QString output() const { return _output; }
  QString error() const { return _error; }
  bool usesMobile() const;
  QStringList presets() const;

  static QString gatewayGuess(const QString& address);
  // A host name or an IP address: letters, digits, ".", "-", ":" and "_", not starting
  // with "-". The PC runs the target inside a shell command line, so nothing else passes.
  static bool isPlainHost(const QString& target);
  // The PC's command: Windows needs "-t" to ping until stopped; elsewhere that is the default.
  static QString pingCommand(const QString& target, bool windows);

  Q_INVOKABLE void toggle();
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void startWith(const QString& address);
  Q_INVOKABLE void clear();

 signals:
  void changed();
  void scrollToEnd();
  void hideKeyboard();

 private:
  QCoro::Task<> _start(QString target);
  QCoro::Task<> _mobileLoop(QString target);
  void _append(const QString& text, bool scroll = true);
  void _ended(const QString& line);

  QString _target;
  bool _running = false;
  bool _stopping = false;
  bool _stopRequested = false;
  bool _mobile = false;
  QString _output;
  QString _error;
  std::shared_ptr<StreamCommandHandle> _handle;
};
