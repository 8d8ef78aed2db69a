// Output streaming of a PC command to the phone: a command that prints 100 MB runs on the
// file/command server (its own process) and streams to the phone's client in this process,
// side by side with the same command writing into a pipe that is simply drained (the
// yardstick: what the command itself costs). Prints a Markdown table.
//
//   bench_commands [MEGABYTES]   default 100
//   bench_commands serve         the server; prints "PORTS file cmd"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <cstdio>


#include "files/file_transfer_client.h"
#include "file_server_child.h"

namespace {


}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() == 2 && a[1] == QLatin1StringView("serve")) return pd::bench::serveFilesUntilStdinCloses();
  const qint64 megabytes = a.size() > 1 ? a[1].toLongLong() : 100;
  const QString command = QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(megabytes * 1000 * 1000);

  // The yardstick: the command into a drained pipe.
  QElapsedTimer watch;
  watch.start();
  QProcess direct;
  direct.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + QStringLiteral(" | cat > /dev/null")});
  direct.waitForFinished(-1);
  const double directSeconds = watch.elapsed() / 1000.0;

  QProcess server;
  server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
  server.waitForReadyRead();
  const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
  FileTransferClient client(QStringLiteral("127.0.0.1"), ports.value(1).toUShort(), ports.value(2).toUShort());

  qint64 chars = 0;
  int exitCode = -2;
  QString error;
  watch.restart();
  auto handle = client.streamCommand(
      command, [&](const QString& text) { chars += text.size(); },
      [&](int code) {
        exitCode = code;
        QCoreApplication::quit();
      },
      [&](const QString& e) {
        error = e;
        QCoreApplication::quit();
      });
  app.exec();
  const double streamSeconds = watch.elapsed() / 1000.0;
  server.closeWriteChannel();
  server.waitForFinished(5000);

  QTextStream out(stdout);
  out << "| " << megabytes << " MB of command output | seconds | MB/s |\n|---|---|---|\n"
      << "| command into a drained pipe | " << QString::number(directSeconds, 'f', 2) << " | "
      << QString::number(megabytes / directSeconds, 'f', 0) << " |\n"
      << "| streamed PC → phone (exit " << exitCode << (error.isEmpty() ? QString() : ", error " + error) << ", "
      << chars << " characters) | " << QString::number(streamSeconds, 'f', 2) << " | "
      << QString::number(megabytes / streamSeconds, 'f', 0) << " |\n";
  return 0;
}
