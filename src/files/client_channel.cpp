#include "files/client_channel.h"

#include <QTcpSocket>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroSignal>
#include <chrono>

#include "core/utf8.h"

QCoro::Task<std::unique_ptr<ClientChannel>> ClientChannel::open(QString host, quint16 port) {
  auto* socket = new QTcpSocket;
  std::unique_ptr<ClientChannel> channel(new ClientChannel(socket));
  socket->connectToHost(host, port);
  const bool ok = co_await qCoro(socket).waitForConnected(kConnectTimeoutMs);
  if (!ok) {
    const QString reason = socket->error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("Connection timed out")
                                                                                   : socket->errorString();
    throw FileTransferException(QStringLiteral("Cannot connect to %1:%2 — %3").arg(host).arg(port).arg(reason));
  }
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // Bounded memory on big downloads: past this, TCP flow control holds the sender back.
  socket->setReadBufferSize(4 << 20);
  co_return channel;
}

ClientChannel::ClientChannel(QTcpSocket* socket) : _socket(socket) {
  socket->setParent(this);
  connect(socket, &QTcpSocket::readyRead, this, &ClientChannel::activity);
  connect(socket, &QTcpSocket::disconnected, this, &ClientChannel::activity);
  connect(socket, &QTcpSocket::errorOccurred, this, &ClientChannel::activity);
  connect(socket, &QTcpSocket::bytesWritten, this, &ClientChannel::activity);
}

ClientChannel::~ClientChannel() { close(); }

bool ClientChannel::isOpen() const { return _socket && _socket->state() == QAbstractSocket::ConnectedState; }

QCoro::Task<ClientChannel::Read> ClientChannel::next(int timeoutMs) {
  QPointer<ClientChannel> self(this);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!_buffer.isEmpty()) co_return Read{Read::Kind::data, std::exchange(_buffer, {})};
    if (_socket && _socket->bytesAvailable() > 0) co_return Read{Read::Kind::data, _socket->readAll()};
    if (!isOpen()) co_return Read{Read::Kind::end, {}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return Read{Read::Kind::timeout, {}};
    co_await qCoro(this, &ClientChannel::activity, left);
    if (!self) co_return Read{Read::Kind::end, {}};
  }
}

QCoro::Task<std::optional<QString>> ClientChannel::readLine(int timeoutMs) {
  QPointer<ClientChannel> self(this);
  QByteArray pending = takeBuffered();
  for (;;) {
    const qsizetype nl = pending.indexOf('\n');
    if (nl >= 0) {
      pushBuffered(pending.mid(nl + 1));
      const auto text = pd::decodeUtf8Strict(QByteArrayView(pending.constData(), nl));
      if (!text) throw FileTransferException(QStringLiteral("Malformed reply line (not UTF-8)"));
      co_return *text;
    }
    const Read r = co_await next(timeoutMs);
    if (!self) co_return std::nullopt;
    if (r.kind == Read::Kind::timeout) throw FileTransferException(QStringLiteral("Timed out waiting for the PC"));
    if (r.kind == Read::Kind::end) co_return std::nullopt;
    pending.append(r.bytes);
  }
}

QByteArray ClientChannel::takeBuffered() { return std::exchange(_buffer, {}); }

void ClientChannel::pushBuffered(const QByteArray& bytes) {
  if (!bytes.isEmpty()) _buffer.prepend(bytes);
}

void ClientChannel::write(const QByteArray& bytes) {
  if (_socket) _socket->write(bytes);
}

QCoro::Task<> ClientChannel::drain(qint64 maxBacklog, int timeoutMs) {
  QPointer<ClientChannel> self(this);
  while (self && isOpen() && _socket->bytesToWrite() > maxBacklog) {
    const auto result = co_await qCoro(this, &ClientChannel::activity, std::chrono::milliseconds(timeoutMs));
    if (!result) throw FileTransferException(QStringLiteral("Timed out sending to the PC"));
  }
}

void ClientChannel::close() {
  if (QTcpSocket* s = _socket.data()) {
    _socket.clear();
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    emit activity();  // a wait on this channel ends now
  }
}
