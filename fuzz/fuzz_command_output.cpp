// The phone's reading of the PC's replies, through real sockets: a scripted server on
// loopback answers each request with the fuzzed bytes (cut into fuzzed chunks, each written
// on its own turn of the event loop) and closes; the client runs a command, streams one, or
// lists a folder. Whatever arrives, the client ends (no hang), throws nothing but its own
// FileTransferException, and a streamed command ends with exactly one exit or error call.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstddef>
#include <cstdint>

#include "files/file_transfer_client.h"
#include "support/coro_wait.h"

namespace {

QTcpServer* server = nullptr;
QByteArray reply;
int chunk = 1;

void writeChunks(QPointer<QTcpSocket> socket, qsizetype from) {
  if (!socket) return;
  if (from >= reply.size()) {
    socket->disconnectFromHost();
    return;
  }
  socket->write(reply.mid(from, chunk));
  socket->flush();
  QTimer::singleShot(0, socket, [socket, from] { writeChunks(socket, from + chunk); });
}

void onConnection() {
  while (QTcpSocket* s = server->nextPendingConnection()) {
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // Every request the client makes here is two lines: the word and its argument.
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
      if (s->property("answered").toBool()) return;
      const QByteArray seen = s->peek(1 << 16);
      if (seen.count('\n') < 2) return;
      s->readAll();
      s->setProperty("answered", true);
      writeChunks(s, 0);
    });
  }
}

bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 15000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  server = new QTcpServer;
  if (!server->listen(QHostAddress::LocalHost, 0)) __builtin_trap();
  QObject::connect(server, &QTcpServer::newConnection, onConnection);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = data[0] % 3;
  chunk = 1 + data[1] % 48;
  reply = QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
  FileTransferClient client(QStringLiteral("127.0.0.1"), server->serverPort(), server->serverPort());
  if (mode == 0) {
    try {
      (void)pd::test::waitFor(client.runCommand(QStringLiteral("dir")));
    } catch (const FileTransferException&) {
    }
  } else if (mode == 1) {
    int ends = 0;
    bool outputAfterEnd = false;
    auto handle = client.streamCommand(
        QStringLiteral("ping -t 1.1.1.1"), [&](const QString&) { outputAfterEnd |= ends > 0; },
        [&](int) { ++ends; }, [&](const QString&) { ++ends; });
    if (!waitUntil([&] { return ends > 0; })) __builtin_trap();  // the stream never ended
    QCoreApplication::processEvents();
    if (ends != 1 || outputAfterEnd) __builtin_trap();
  } else {
    try {
      (void)pd::test::waitFor(client.listFiles(QStringLiteral("C:\\")));
    } catch (const FileTransferException&) {
    }
  }
  return 0;
}
