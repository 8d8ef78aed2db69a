#include "files/file_transfer_server.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

#include "core/log.h"
#include "files/file_conn.h"
#include "input/data_usage.h"

FileTransferServer::FileTransferServer(QObject* parent)
    : FileTransferServer(pd::kFilePort, pd::kCommandPort, DataUsage::instance(), parent) {}

FileTransferServer::FileTransferServer(quint16 filePort, quint16 commandPort, DataUsage& usage, QObject* parent)
    : QObject(parent), _filePort(filePort), _commandPort(commandPort), _usage(usage) {}

FileTransferServer::~FileTransferServer() {
  for (QTcpServer* l : std::exchange(_listeners, {})) l->close();
}

quint16 FileTransferServer::filePort() const { return _listeners.size() > 0 ? _listeners[0]->serverPort() : 0; }
quint16 FileTransferServer::commandPort() const { return _listeners.size() > 1 ? _listeners[1]->serverPort() : 0; }

void FileTransferServer::allowClient(const QString& ip) {
  _restricted = true;
  _allowed = ip.isEmpty() ? std::nullopt : std::optional<QString>(ip);
}

void FileTransferServer::_bind(quint16 port) {
  auto* listener = new QTcpServer(this);
  // Room for a burst of connections (a phone opens one per operation): with Qt's default
  // of 50, connections beyond it wait for the peer's SYN retry, a second later.
  listener->setListenBacklogSize(256);
  listener->setMaxPendingConnections(256);
  if (!listener->listen(QHostAddress::AnyIPv4, port)) {
    const QString error = listener->errorString();
    delete listener;
    throw std::runtime_error(QStringLiteral("cannot listen on :%1: %2").arg(port).arg(error).toStdString());
  }
  connect(listener, &QTcpServer::newConnection, this, [this, listener] { _onConnection(listener); });
  connect(listener, &QTcpServer::acceptError, this, [listener] {
    PD_LOG(lcFiles, "[PD-FILES] server error: " + listener->errorString());
  });
  _listeners.append(listener);
}

QCoro::Task<> FileTransferServer::start() {
  if (!_listeners.isEmpty()) co_return;
  try {
    _bind(_filePort);
    _bind(_commandPort);
  } catch (...) {
    for (QTcpServer* l : std::exchange(_listeners, {})) l->deleteLater();
    throw;
  }
  PD_LOG(lcFiles, QStringLiteral("[PD-FILES] Listening on :%1 and cmd :%2").arg(filePort()).arg(commandPort()));
}

QCoro::Task<> FileTransferServer::stop() {
  for (QTcpServer* l : std::exchange(_listeners, {})) {
    l->close();
    l->deleteLater();
  }
  co_return;
}

void FileTransferServer::_onConnection(QTcpServer* listener) {
  while (QTcpSocket* socket = listener->nextPendingConnection()) {
    const QString peer = socket->peerAddress().toString();
    if (_restricted && (!_allowed || *_allowed != peer)) {
      PD_LOG(lcFiles, "[PD-FILES] Rejected " + peer + " (allowed: " + _allowed.value_or(QStringLiteral("null")) + ")");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Accepted connections run to their end even when the server stops; the application
    // owns them so that a running command is still ended when the process quits.
    new FileConn(socket, _usage, QCoreApplication::instance());
  }
}

QByteArray FileTransferServer::_randomToken() {
  QByteArray token(8, Qt::Uninitialized);
  for (char& c : token) c = static_cast<char>(32 + QRandomGenerator::system()->bounded(95));
  return token;
}
