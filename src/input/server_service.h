#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

#include "core/constants.h"
#include "input/file_server_link.h"
#include "input/mouse_event.h"

class DataUsage;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

enum class ServerState { stopped, starting, waitingForClient, clientConnected, error };

QString serverStateName(ServerState state);

// The desktop end of the input channel: listens for phones on TCP, admits one phone at a
// time through the text handshake, reads that phone's UDP input packets, decodes each
// into a MouseEvent and publishes it (mouseEvent signal), and counts the traffic.
class ServerService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
  Q_PROPERTY(QString localIP READ localIP NOTIFY changed)
  Q_PROPERTY(QString clientIP READ clientIP NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

 public:
  struct Ports {
    quint16 tcp = pd::kControlPort;
    quint16 udp = pd::kInputPort;
  };
  using FileServerFactory = std::function<std::unique_ptr<FileServerLink>()>;
  // Decides whether the phone at an address may be admitted; may wait for the user.
  using AdmissionCheck = std::function<QCoro::Task<bool>(QString address)>;

  explicit ServerService(QObject* parent = nullptr);
  ServerService(Ports ports, DataUsage& usage, QObject* parent = nullptr);
  ~ServerService() override;

  ServerState state() const { return _state; }
  QString stateName() const { return serverStateName(_state); }
  QString localIP() const { return _localIP; }
  QString clientIP() const { return _clientIP; }
  QString errorMessage() const { return _errorMessage; }

  // The ports actually bound (useful when constructed with port 0); 0 when not bound.
  quint16 tcpPort() const;
  quint16 udpPort() const;

  // The file and command server created at each successful bind (none when unset).
  void setFileServerFactory(FileServerFactory factory) { _fileServerFactory = std::move(factory); }
  // Without a check every handshake is admitted. With one, the "PD_OK:" reply is held until
  // it answers; a denied phone's connection is closed.
  void setAdmissionCheck(AdmissionCheck check) { _admissionCheck = std::move(check); }

  // (Re)starts listening: stop first, then bind with retries while a port is busy. Never
  // throws; a failure ends in ServerState::error with errorMessage set. A later start or
  // stop abandons an unfinished start.
  QCoro::Task<> start(int retryCount = 0);
  // Drops the phone, closes every socket, stops the file server, ends in stopped.
  QCoro::Task<> stop();
  // Stops without waiting and releases all listeners.
  void dispose();

 signals:
  void changed();
  // One decoded packet of the admitted phone, in the order the datagrams were read.
  void mouseEvent(const MouseEvent& event);
  // The admitted phone was dropped (bye, close, error, replaced or server stop).
  void clientDropped();

 private:
  QCoro::Task<> _stop();
  bool _bind(QString* error);
  void _closeUdp();
  void _closeSockets();  // UDP, listening TCP and every accepted connection
  static QString _getLocalIP();
  void _setState(ServerState state);
  void _onNewConnections();
  void _onClientConnected(QTcpSocket* socket);
  void _onTcpData(QTcpSocket* socket, const QByteArray& data);
  QCoro::Task<> _admitWhenAllowed(QPointer<QTcpSocket> socket);
  void _admit(QTcpSocket* socket);
  void _onClientGone(QTcpSocket* socket);
  void _onSocketClosed(QTcpSocket* socket);
  void _dropClient();
  void _onUDPData();

  Ports _ports;
  DataUsage& _usage;
  ServerState _state = ServerState::stopped;
  QString _localIP;
  QString _clientIP;
  QHostAddress _clientAddress;
  QString _errorMessage;
  QTcpServer* _tcpServer = nullptr;
  QUdpSocket* _udpSocket = nullptr;
  QPointer<QTcpSocket> _clientSocket;
  QList<QPointer<QTcpSocket>> _connections;  // every accepted connection still open
  std::unique_ptr<FileServerLink> _fileServer;
  FileServerFactory _fileServerFactory;
  AdmissionCheck _admissionCheck;
  QList<QPointer<QTcpSocket>> _awaitingAdmission;
  quint64 _generation = 0;
  QByteArray _datagram;  // receive buffer, reused for every datagram
};
