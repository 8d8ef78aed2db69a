#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpSocket;

// The error every file and command operation raises, with a message for the user.
class FileTransferException : public std::runtime_error {
 public:
  explicit FileTransferException(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  QString message() const { return _message; }

 private:
  QString _message;
};

// One open connection to the file or command port with a read buffer: reads are pulled
// chunk by chunk with a time limit each, and unread bytes can be pushed back.
class ClientChannel : public QObject {
  Q_OBJECT

 public:
  struct Read {
    enum class Kind { data, end, timeout } kind;
    QByteArray bytes;
  };

  static constexpr int kConnectTimeoutMs = 8000;
  static constexpr int kLineTimeoutMs = 20000;

  // Connects (8 s limit) with TCP no-delay; throws FileTransferException on failure.
  static QCoro::Task<std::unique_ptr<ClientChannel>> open(QString host, quint16 port);
  ~ClientChannel() override;

  // The buffered bytes, or else the next chunk from the connection, its end, or a timeout.
  QCoro::Task<Read> next(int timeoutMs);
  // The next line (without its line feed) as strict UTF-8; nullopt when the connection ends
  // first. Throws on a timeout or a malformed line.
  QCoro::Task<std::optional<QString>> readLine(int timeoutMs = kLineTimeoutMs);
  QByteArray takeBuffered();
  void pushBuffered(const QByteArray& bytes);

  void write(const QByteArray& bytes);
  // Waits until the outgoing backlog is below `maxBacklog` bytes (or the connection ends).
  QCoro::Task<> drain(qint64 maxBacklog, int timeoutMs);
  void close();
  bool isOpen() const;

 signals:
  void activity();

 private:
  explicit ClientChannel(QTcpSocket* socket);
  QPointer<QTcpSocket> _socket;
  QByteArray _buffer;
};
