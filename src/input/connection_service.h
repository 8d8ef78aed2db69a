#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "core/constants.h"
#include "input/connection_sound_hooks.h"

class HandshakeReply;
class QTcpSocket;
class QUdpSocket;

enum class ConnectionState { disconnected, connecting, connected, error };

// "ConnectionState.connected" and so on, for log lines.
QString connectionStateText(ConnectionState state);

// The phone's link to one desktop server: the TCP control connection with its text
// handshake (kept open only to notice the server going away) and the UDP socket that
// carries every input packet. Listeners hear `changed` on every state change.
class ConnectionService : public QObject {
  Q_OBJECT

 public:
  struct Ports {
    quint16 control = pd::kControlPort;
    quint16 input = pd::kInputPort;
  };

  explicit ConnectionService(QObject* parent = nullptr);
  explicit ConnectionService(Ports ports, QObject* parent = nullptr);
  ~ConnectionService() override;

  ConnectionState state() const { return _state; }
  QString serverName() const { return _serverName; }
  QString errorMessage() const { return _errorMessage; }
  QString serverIp() const { return _serverIp; }

  // Sound playback, told of each connection while sound is on in the phone settings.
  void setSoundHooks(ConnectionSoundHooks* hooks) { _sound = hooks; }
  // Whether sound is on; reads the phone settings by default.
  void setSoundEnabledSource(std::function<bool()> source) { _soundEnabled = std::move(source); }

  // Connects and completes the handshake. True only when the state became connected.
  // Never throws. A call while another connect runs or while connected is refused (false)
  // and changes nothing.
  QCoro::Task<bool> connect(QString ip);
  // Polite close: sends "PD_BYE", releases everything, ends in disconnected.
  QCoro::Task<> disconnect();
  void dispose();

  void sendMove(double dx, double dy);
  void sendScroll(double dx, double dy);
  void sendScrollEnd(double vx, double vy);
  void sendZoom(double delta);
  void sendClick(const QString& button);
  void sendButtonDown();
  void sendButtonUp();
  void sendKey(const QString& key, const QStringList& modifiers = {});
  void sendKeyDown();
  void sendKeyUp();

  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr int kReplyTimeoutMs = 5000;

 signals:
  void changed();

 private:
  void _setState(ConnectionState state);
  void _sendUDP(const QByteArray& packet);
  void _onServerDisconnected();
  void _cleanup();
  void _log(const QString& message) const;
  bool _fail(const QString& errorMessage, const QString& logLine);

  Ports _ports;
  ConnectionState _state = ConnectionState::disconnected;
  QString _serverName;
  QString _errorMessage;
  QString _serverIp;
  QHostAddress _serverAddress;
  QPointer<QTcpSocket> _socket;
  bool _tcpReader = false;  // the single reader is attached to _socket
  QUdpSocket* _udp = nullptr;
  QPointer<HandshakeReply> _reply;  // the reply slot of the running handshake
  quint64 _attempt = 0;
  ConnectionSoundHooks* _sound = nullptr;
  std::function<bool()> _soundEnabled;
};
