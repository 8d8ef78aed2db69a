// File transfer throughput on loopback, side by side with a raw TCP copy of the same file
// between two processes, and the peak memory of both ends.
//
//   bench_files SIZE_MB            run everything (spawns the processes below)
//   bench_files serve DIR          file server on ephemeral ports; prints "PORTS file cmd"
//   bench_files get|put PORT FILE DIR   one client transfer; prints seconds
//   bench_files rawsink PORT OUT   raw TCP receiver: writes what arrives to OUT
//   bench_files rawsend PORT FILE  raw TCP sender: streams FILE; prints seconds

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <functional>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

#include "files/file_transfer_client.h"
#include "files/file_transfer_server.h"
#include "input/data_usage.h"
#include "file_server_child.h"

namespace {



// Runs one transfer against the file port, which is passed as both ports: get downloads `file`
// into `dir`, put uploads `file` into `dir` as uploaded.bin. It prints "seconds peakRssKb" for
// main's row to parse and returns 1 when the transfer throws.
int clientTransfer(bool get, quint16 port, const QString& file, const QString& dir) {
  FileTransferClient client(QStringLiteral("127.0.0.1"), port, port);
  QElapsedTimer t;
  t.start();
  int code = 0;
  // Quits on success and on failure alike, so the event loop started below always ends.
  auto run = [&]() -> QCoro::Task<> {
    try {
      if (get)
        co_await client.downloadFile(file, dir);
      else
        co_await client.uploadFile(file, dir, QStringLiteral("uploaded.bin"));
    } catch (const FileTransferException& e) {
      std::fprintf(stderr, "%s\n", qPrintable(e.message()));
      code = 1;
    }
    QCoreApplication::quit();
  };
  // Starting the task runs it up to its first suspension; the rest of the transfer runs inside
  // exec.
  run();
  QCoreApplication::exec();
  std::printf("%.3f %ld\n", t.nsecsElapsed() / 1e9, pd::bench::peakRssKb());
  return code;
}

// The raw receiver. With port 0 it listens on an ephemeral port and reports it as "PORT n"; the
// flush makes the line reach the parent's readLine at once, since stdout into a pipe is otherwise
// held in a buffer.
int rawSink(quint16 port, const QString& out) {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, port);
  std::printf("PORT %d\n", server.serverPort());
  std::fflush(stdout);
  QFile file(out);
  file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = server.nextPendingConnection();
    // `s` is captured by value and `file` by reference, so each read appends whatever has arrived
    // to the one output file.
    QObject::connect(s, &QTcpSocket::readyRead, [&, s] { file.write(s->readAll()); });
    // Quitting on disconnect lets the parent's waitForFinished mark the moment raw.bin is
    // complete.
    QObject::connect(s, &QTcpSocket::disconnected, [&] { QCoreApplication::quit(); });
  });
  QCoreApplication::exec();
  return 0;
}

// The raw sender. The timer starts before connecting, so the connect is part of the measured time,
// as it is for the client transfers.
int rawSend(quint16 port, const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  QTcpSocket s;
  QElapsedTimer t;
  t.start();
  s.connectToHost(QHostAddress::LocalHost, port);
  s.waitForConnected();
  auto feed = [&] {
    // Keeps under about 1 MiB queued in the socket. From an empty queue it adds four 256 KiB
    // chunks (1 MiB), then stops until bytesWritten calls it again.
    while (s.bytesToWrite() < (1 << 20)) {
      const QByteArray chunk = file.read(256 * 1024);
      if (chunk.isEmpty()) {
        // At end of file, disconnectFromHost sends what is still queued before closing; the
        // disconnected signal then ends the loop.
        s.disconnectFromHost();
        return;
      }
      s.write(chunk);
    }
  };
  QObject::connect(&s, &QTcpSocket::bytesWritten, feed);
  QObject::connect(&s, &QTcpSocket::disconnected, [] { QCoreApplication::quit(); });
  feed();
  QCoreApplication::exec();
  std::printf("%.3f %ld\n", t.nsecsElapsed() / 1e9, pd::bench::peakRssKb());
  return 0;
}

// Runs this same binary in one of its helper modes and waits with no timeout. It returns the
// trimmed stdout, for example "1.234 56789".
QByteArray runTool(const QStringList& args) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(-1);
  return p.readAllStandardOutput().trimmed();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("palmdeck.*.debug=false"));
  const QStringList a = app.arguments();
  // Serve mode lasts until the parent closes its stdin, which main does after the last round.
  if (a.size() >= 3 && a[1] == QLatin1StringView("serve")) return pd::bench::serveFilesUntilStdinCloses();
  if (a.size() == 5 && (a[1] == QLatin1StringView("get") || a[1] == QLatin1StringView("put")))
    return clientTransfer(a[1] == QLatin1StringView("get"), a[2].toUShort(), a[3], a[4]);
  if (a.size() == 4 && a[1] == QLatin1StringView("rawsink")) return rawSink(a[2].toUShort(), a[3]);
  if (a.size() == 4 && a[1] == QLatin1StringView("rawsend")) return rawSend(a[2].toUShort(), a[3]);

  // With no argument the source is 1024 blocks of 1 MiB.
  const qint64 megabytes = a.size() > 1 ? a[1].toLongLong() : 1024;
  // In memory when the machine offers it, so that disk write-back does not blur the
  // comparison: the protocol is measured, not the disk.
  const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  QTemporaryDir dir(base + QStringLiteral("/pd-bench-XXXXXX"));
  const QString source = dir.filePath(QStringLiteral("source.bin"));
  {
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // One 1 MiB block is filled once and written `megabytes` times, so every MB/s figure below
    // divides by MiB.
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) >> 3);
    for (qint64 i = 0; i < megabytes; ++i) f.write(block);
  }
  QDir(dir.path()).mkdir(QStringLiteral("pc"));
  QDir(dir.path()).mkdir(QStringLiteral("phone"));

  QProcess server;
  server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), dir.path()});
  server.waitForReadyRead();
  // The server's line is "PORTS file cmd", so field 1 is the file port.
  const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
  const QString filePort = QString::fromLatin1(ports.value(1));

  QTextStream out(stdout);
  out << "| " << megabytes << " MB on loopback | seconds | MB/s | ratio to raw TCP copy | client peak RSS |\n"
      << "|---|---|---|---|---|\n";
  // Parses "seconds peakRssKb". For example, raw 2.0 s against a download of 2.5 s gives a ratio
  // of 0.80. The raw row itself passes 0 and shows a dash. RSS in kB is divided by 1024 to give
  // MB.
  auto row = [&](const char* name, const QByteArray& result, double rawSeconds) {
    const QList<QByteArray> f = result.split(' ');
    const double s = f.value(0).toDouble();
    out << "| " << name << " | " << QString::number(s, 'f', 2) << " | " << QString::number(megabytes / s, 'f', 0) << " | "
        << (rawSeconds > 0 ? QString::number(rawSeconds / s, 'f', 2) : QStringLiteral("—")) << " | "
        << QString::number(f.value(1).toLong() / 1024.0, 'f', 1) << " MB |\n";
    out.flush();
  };
  QMap<QString, QList<double>> seconds;
  // Records each run's seconds under its name for the summary, and returns them so the raw copy's
  // time can serve as the ratio base for that round's transfers.
  auto timed = [&](const char* name, const QByteArray& result, double raw) {
    row(name, result, raw);
    seconds[QString::fromLatin1(name)].append(result.split(' ').value(0).toDouble());
    return result.split(' ').value(0).toDouble();
  };
  for (int round = 0; round < 5; ++round) {
    // The yardstick: the same bytes through a bare TCP connection between two processes.
    QFile::remove(dir.filePath("raw.bin"));
    QProcess sink;
    sink.start(QCoreApplication::applicationFilePath(), {QStringLiteral("rawsink"), QStringLiteral("0"), dir.filePath("raw.bin")});
    sink.waitForReadyRead();
    const QString rawPort = QString::fromLatin1(sink.readLine().trimmed().split(' ').value(1));
    const QByteArray raw = runTool({QStringLiteral("rawsend"), rawPort, source});
    // The sink exits only once the sender disconnects, so raw.bin is whole before the transfers
    // start.
    sink.waitForFinished(-1);
    const double rawSeconds = timed("raw TCP copy", raw, 0);
    QFile::remove(dir.filePath("phone/source.bin"));
    timed("download (PDGET)", runTool({QStringLiteral("get"), filePort, source, dir.filePath("phone")}), rawSeconds);
    QFile::remove(dir.filePath("pc/uploaded.bin"));
    timed("upload (PDSEND)", runTool({QStringLiteral("put"), filePort, source, dir.filePath("pc")}), rawSeconds);
  }
  // Takes the list by value so that sorting leaves the recorded times untouched. With 5 rounds,
  // index 2 is the middle value.
  auto median = [](QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
  };
  // The fastest of the rounds.
  auto best = [](const QList<double>& v) { return *std::min_element(v.begin(), v.end()); };
  // Prints one summary line for each way of picking: the median, then the best.
  for (const auto& [label, pick] : {std::pair<const char*, std::function<double(QList<double>)>>{"median", median},
                                    {"best", best}}) {
    const double raw = pick(seconds.value(QStringLiteral("raw TCP copy")));
    out << "\n" << label << " of 5 rounds: raw TCP copy " << QString::number(raw, 'f', 2) << " s";
    for (const char* name : {"download (PDGET)", "upload (PDSEND)"}) {
      const double m = pick(seconds.value(QString::fromLatin1(name)));
      out << "; " << name << " " << QString::number(m, 'f', 2) << " s (" << QString::number(megabytes / m, 'f', 0)
          << " MB/s, " << QString::number(raw / m, 'f', 2) << " of raw)";
    }
  }
  out << "\n";
  // Closing the server's stdin ends serve mode. The server then prints its own line, whose field 1
  // is its peak RSS in kB.
  server.closeWriteChannel();
  server.waitForFinished(-1);
  out << "\nfile server peak RSS: " << QString::number(server.readAllStandardOutput().trimmed().split(' ').value(1).toLong() / 1024.0, 'f', 1)
      << " MB\n";
  return 0;
}
