// Updates: version comparison, manifest checks and downloads against a small HTTP server
// on loopback, digest verification and the clean-up of failed or cancelled downloads.

#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <map>

#include "desktop/update_service.h"
#include "support/coro_wait.h"
#include "support/log_capture.h"

namespace {

struct Route {
  int status = 200;
  QByteArray body;
  bool contentLength = true;
  // Without a Content-Length the client can only know the body ended when the connection closes.
  bool hold = false;  // send the head and the body, then keep the connection open
};

// Answers GET requests by path; one request per connection.
class HttpServer : public QObject {
 public:
  // Keyed by request path; unknown paths get a 404.
  std::map<QString, Route> routes;
  // Every path asked for, in order, whether routed or not.
  QStringList requested;

  HttpServer() {
    // Listens on a port chosen by the system; base() reads it back.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        // readyRead can bring the request in pieces, so serve gathers them until the head is
        // complete.
        connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
  QString url(const QString& path) const { return base() + path; }

 private:
  void serve(QTcpSocket* s) {
    QByteArray& buffer = pending[s];
    buffer += s->readAll();
    // The blank line ends the request head; nothing is answered before it arrives.
    if (!buffer.contains("\r\n\r\n")) return;
    // The path is the second space-separated word of a line such as "GET /p HTTP/1.1".
    const QString path = QString::fromLatin1(buffer.split(' ').value(1));
    requested << path;
    const auto it = routes.find(path);
    const Route route = it == routes.end() ? Route{404, "not here"} : it->second;
    // Connection: close is sent on every answer, and the reason phrase is always "X"; a client is
    // expected to rely on the status code.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nConnection: close\r\n";
    if (route.contentLength) head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    s->write(head + "\r\n" + route.body);
    // Disconnecting ends the body when no Content-Length was sent; a held route never does, so its
    // download stays open.
    if (!route.hold) s->disconnectFromHost();
  }
  QTcpServer server;
  std::map<QTcpSocket*, QByteArray> pending;
};

QByteArray manifest(const QByteArray& members) { return "{" + members + "}"; }

QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class FakeRunner final : public pd::desktop::ProcessRunner {
 public:
  QStringList started;
  // Returns an empty output at once; startDetached records each launch and always reports success.
  QCoro::Task<pd::desktop::ProcessOutput> run(QString, QStringList, int) override { co_return {}; }
  bool startDetached(const QString& program, const QStringList& args) override {
    started << (QStringList{program} + args).join(QLatin1Char(' '));
    return true;
  }
};

// Tests compare this list before and after a download to find folders left behind in the temporary
// directory.
QStringList updateFolders() {
  return QDir(QDir::tempPath()).entryList({QStringLiteral("pd_update_*")}, QDir::Dirs);
}

}  // namespace

class TestUpdate : public QObject {
  Q_OBJECT

 private slots:
  void versions_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");
    for (const char* v : {"1.0.2", "v1.1", "V 1.1", "1.0.1.1", "2.0-beta", " 1.0.10 "}) QTest::newRow(v) << v << true;
    for (const char* v : {"1.0.1", "1.0.1+7", "1.0", "1.0.1-beta", "", "v", "1.0.0.9", "abc"})
      QTest::newRow(v) << v << false;
  }
  void versions() {
    QFETCH(QString, version);
    QFETCH(bool, newer);
    QCOMPARE(UpdateService::isNewerVersion(version), newer);
  }

  void versionParts() {
    // A part with no digits counts as 0, the "+9" suffix is dropped, and an empty string still
    // yields one part, 0.
    QCOMPARE(UpdateService::_versionParts("v 2.x. 3 +9"), QList<int>({2, 0, 3}));
    QCOMPARE(UpdateService::_versionParts(""), QList<int>({0}));
  }

  void manifestResults_data() {
    // The key under which urls and sha256 hold this platform's entry.
    const QByteArray key = UpdateService::platformKey();
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");  // UpdateCheckResultStatus
    QTest::addColumn<QString>("error");
    const int ok = 200;
    const auto up = int(UpdateCheckResultStatus::upToDate), avail = int(UpdateCheckResultStatus::updateAvailable),
               err = int(UpdateCheckResultStatus::error);
    const QString unreachable = "Could not reach the update server";
    // A newer version needs a non-empty URL under this platform's key; otherwise the result is an
    // error, not an update.
    QTest::newRow("newer") << ok << manifest("\"version\":\"1.0.2\",\"urls\":{\"" + key + "\":\"https://x/p\"}") << avail
                           << "";
    QTest::newRow("same") << ok << manifest("\"version\":\"1.0.1\",\"urls\":{\"" + key + "\":\"https://x/p\"}") << up << "";
    QTest::newRow("no version") << ok << manifest("\"urls\":{\"" + key + "\":\"https://x/p\"}") << up << "";
    QTest::newRow("newer, no urls") << ok << manifest("\"version\":\"9.0\"") << err
                                    << "No download available for this platform";
    QTest::newRow("newer, other platform only") << ok << manifest("\"version\":\"9.0\",\"urls\":{\"beos\":\"https://x\"}")
                                                << err << "No download available for this platform";
    QTest::newRow("empty platform url") << ok << manifest("\"version\":\"9.0\",\"urls\":{\"" + key + "\":\"\"}") << err
                                        << "No download available for this platform";
    // A wrong JSON type, a non-object, truncated text or bad UTF-8 gives the same generic message
    // as a network failure.
    QTest::newRow("version as number") << ok << manifest("\"version\":2,\"urls\":{\"" + key + "\":\"https://x\"}") << err
                                       << unreachable;
    QTest::newRow("urls as list") << ok << manifest("\"version\":\"2\",\"urls\":[\"https://x\"]") << err << unreachable;
    QTest::newRow("digest as number") << ok
                                      << manifest("\"version\":\"2\",\"urls\":{\"" + key + "\":\"https://x\"},\"sha256\":{\"" +
                                                  key + "\":5}")
                                      << err << unreachable;
    QTest::newRow("notes as object") << ok << manifest("\"version\":\"2\",\"notes\":{},\"urls\":{\"" + key + "\":\"u\"}")
                                     << err << unreachable;
    QTest::newRow("not an object") << ok << QByteArray("[1,2]") << err << unreachable;
    QTest::newRow("truncated") << ok << QByteArray("{\"version\":\"2") << err << unreachable;
    QTest::newRow("malformed utf-8") << ok << QByteArray("{\"version\":\"2\",\"notes\":\"\xC3\x28\"}") << err << unreachable;
    // A non-200 status is reported with its code.
    QTest::newRow("404") << 404 << QByteArray("nope") << err << "Update server returned 404";
    QTest::newRow("503") << 503 << QByteArray() << err << "Update server returned 503";
  }
  void manifestResults() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    QFETCH(QString, error);
    HttpServer http;
    http.routes["/downloads/palmdeck/manifest.json"] = Route{status, body};
    UpdateService service(http.base());
    const UpdateCheckResult r = pd::test::waitFor(service.checkForUpdate());
    QCOMPARE(int(r.status), expected);
    QCOMPARE(r.errorMessage, error);
    // info is present exactly when an update is available.
    QCOMPARE(r.info.has_value(), expected == int(UpdateCheckResultStatus::updateAvailable));
  }

  void updateInfoFields() {
    const QByteArray key = UpdateService::platformKey();
    HttpServer http;
    http.routes["/downloads/palmdeck/manifest.json"] =
        Route{200, manifest("\"version\":\" v1.2.0 \",\"notes\":\"Faster wheel\",\"urls\":{\"" + key +
                            "\":\"https://dl/p.exe\"},\"sha256\":{\"" + key + "\":\"AB12\"}")};
    UpdateService service(http.base());
    const UpdateCheckResult r = pd::test::waitFor(service.checkForUpdate());
    QVERIFY(r.info);
    // Surrounding spaces are trimmed, but the leading "v" is kept.
    QCOMPARE(r.info->version, QStringLiteral("v1.2.0"));
    QCOMPARE(r.info->notes, QStringLiteral("Faster wheel"));
    QCOMPARE(r.info->downloadUrl, QStringLiteral("https://dl/p.exe"));
    // The digest comes through as written, in upper case.
    QCOMPARE(r.info->sha256.value_or("none"), QStringLiteral("AB12"));
  }

  // No server named by the build, or a plain-http remote host: no request at all.
  void noRequestWithoutASecureServer() {
    HttpServer http;
    // An empty base, plain http to a remote host and a non-http scheme are all refused before any
    // request, so the loopback server below sees nothing.
    for (const QString& base : {QString(), QStringLiteral("http://updates.invalid"), QStringLiteral("ftp://127.0.0.1")}) {
      UpdateService service(base);
      pd::test::LogCapture logs;
      const UpdateCheckResult r = pd::test::waitFor(service.checkForUpdate());
      QCOMPARE(int(r.status), int(UpdateCheckResultStatus::error));
      QCOMPARE(r.errorMessage, QStringLiteral("Could not reach the update server"));
      QCOMPARE(logs.countStartingWith("UpdateService: check failed: "), 1);
    }
    QVERIFY(http.requested.isEmpty());
  }

  void unreachableServer() {
    quint16 port;
    {
      // The probe takes a free port and releases it as the scope ends, so a connection to that
      // port is then refused.
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost));
      port = probe.serverPort();
    }
    UpdateService service(QStringLiteral("http://127.0.0.1:%1").arg(port));
    pd::test::LogCapture logs;
    const UpdateCheckResult r = pd::test::waitFor(service.checkForUpdate());
    QCOMPARE(r.errorMessage, QStringLiteral("Could not reach the update server"));
    QCOMPARE(logs.countStartingWith("UpdateService: check failed: Connection refused"), 1);
  }

  void fileNames() {
    // The last path segment is percent-decoded and the query dropped.
    QCOMPARE(UpdateService::_fileNameFromUrl("https://h/d/Palmdeck%20Setup.exe?x=1"), QStringLiteral("Palmdeck Setup.exe"));
    // A path ending in '/', a bare host, or a name that decodes to parent-directory steps falls
    // back to "PalmdeckUpdate-" plus a millisecond timestamp. mid(15) skips that prefix, and the
    // time must be within a minute of now.
    for (const char* url : {"https://h/d/", "https://h", "https://h/a/..%2F..%2Fevil", "https://h/a/%2E%2E"}) {
      const QString name = UpdateService::_fileNameFromUrl(url);
      QVERIFY2(name.startsWith("PalmdeckUpdate-"), url);
      const qint64 ms = name.mid(15).toLongLong();
      QVERIFY(qAbs(ms - QDateTime::currentMSecsSinceEpoch()) < 60000);
    }
  }

  // A verified download keeps its file and may be installed; the digest matches in upper
  // case too; progress reaches the declared total.
  void verifiedDownloadAndInstall() {
    // 300003 bytes, enough to arrive in several progress callbacks.
    const QByteArray payload = QByteArray(300000, 'p') + "end";
    HttpServer http;
    http.routes["/dl/palmdeck-1.0.2.pkg"] = Route{200, payload};
    FakeRunner runner;
    UpdateService service(http.base(), runner);
    QList<std::pair<qint64, std::optional<qint64>>> seen;
    const QString path = pd::test::waitFor(service.downloadUpdate(
        http.url("/dl/palmdeck-1.0.2.pkg"), [&](qint64 n, std::optional<qint64> total) { seen.append({n, total}); },
        " " + sha256Hex(payload).toUpper() + "\n"));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("palmdeck-1.0.2.pkg"));
    QVERIFY(QFileInfo(path).dir().dirName().startsWith("pd_update"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), payload);
    QVERIFY(!seen.isEmpty());
    // The last count is the whole size, and every callback carries the declared Content-Length as
    // total.
    QCOMPARE(seen.last().first, qint64(payload.size()));
    for (const auto& [n, total] : seen) QCOMPARE(total.value_or(-1), qint64(payload.size()));
    QVERIFY(service.installUpdate(path));
    QCOMPARE(runner.started.size(), 1);
    // One detached launch, whose command line ends with the downloaded file's path.
    QVERIFY(runner.started.first().endsWith(path));
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    // Once the folder is removed, install refuses the missing file.
    QVERIFY(!service.installUpdate(path));  // gone
  }

  // Failed downloads leave no folder behind: a digest differing in one character, HTTP
  // errors. (A body cut short is checked below.)
  void failuresCleanUp_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("wrongDigest");
    QTest::addColumn<QString>("error");
    QTest::newRow("digest differs in one character") << 200 << true << "SHA-256 mismatch";
    QTest::newRow("404") << 404 << false << "Download failed (HTTP 404)";
    QTest::newRow("500") << 500 << false << "Download failed (HTTP 500)";
  }
  void failuresCleanUp() {
    QFETCH(int, status);
    QFETCH(bool, wrongDigest);
    QFETCH(QString, error);
    const QStringList before = updateFolders();
    const QByteArray payload(50000, 'q');
    HttpServer http;
    http.routes["/p.bin"] = Route{status, payload};
    QString digest = sha256Hex(payload);
    // The character is always changed: a '0' becomes '1', anything else becomes '0'.
    if (wrongDigest) digest[10] = digest[10] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    UpdateService service(http.base());
    QString thrown;
    try {
      pd::test::waitFor(service.downloadUpdate(http.url("/p.bin"), {}, digest));
    } catch (const std::exception& e) {
      thrown = QString::fromUtf8(e.what());
    }
    // Compared as a prefix, since the message may carry detail after the expected text.
    QVERIFY2(thrown.startsWith(error), qPrintable(thrown));
    // The pd_update folder created for the download must be removed on every failure.
    QCOMPARE(updateFolders(), before);
  }

  void truncatedBodyFailsAndCleansUp() {
    const QStringList before = updateFolders();
    // A server that promises 100000 bytes, sends 1000 and closes.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
      QTcpSocket* s = server.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [s] {
        s->readAll();
        // Any request gets the same head promising 100000 bytes, then 1000 bytes, then a close.
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(1000, 'x'));
        s->disconnectFromHost();
      });
    });
    // The empty base does not block the download, which goes to the URL it is given.
    UpdateService service(QString{});
    bool failed = false;
    try {
      pd::test::waitFor(service.downloadUpdate(QStringLiteral("http://127.0.0.1:%1/x.pkg").arg(server.serverPort()), {},
                                               std::nullopt));
    } catch (const std::exception&) {
      failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(updateFolders(), before);
  }

  void noDigestNeverInstalls() {
    HttpServer http;
    http.routes["/p.pkg"] = Route{200, "data", false};
    FakeRunner runner;
    UpdateService service(http.base(), runner);
    // lastTotal starts engaged, so the later check proves a callback set it empty.
    std::optional<qint64> lastTotal = 0;
    qint64 lastCount = 0;
    const QString path = pd::test::waitFor(service.downloadUpdate(
        http.url("/p.pkg"), [&](qint64 n, std::optional<qint64> total) { lastCount = n, lastTotal = total; }, std::nullopt));
    QCOMPARE(lastCount, 4);
    QVERIFY(!lastTotal);  // no content length: progress without a total
    pd::test::LogCapture logs;
    // With no digest, install refuses, logs why and launches nothing.
    QVERIFY(!service.installUpdate(path));
    QVERIFY(runner.started.isEmpty());
    QCOMPARE(logs.countStartingWith("UpdateService: install failed: "), 1);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
  }

  void emptyFileIsSaved() {
    HttpServer http;
    // A path ending in '/' gives no file name, so the timestamp name is used; the empty body is
    // saved as a 0-byte file.
    http.routes["/dl/"] = Route{200, QByteArray()};
    UpdateService service(http.base());
    const QString path =
        pd::test::waitFor(service.downloadUpdate(http.url("/dl/"), {}, sha256Hex(QByteArray())));
    QVERIFY(QFileInfo(path).fileName().startsWith("PalmdeckUpdate-"));
    QCOMPARE(QFileInfo(path).size(), 0);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
  }

  // A second download aborts the first, which fails and removes its folder; cancelling
  // the second does the same.
  void secondDownloadAbortsFirst() {
    const QStringList before = updateFolders();
    HttpServer http;
    // The slow route never closes after its 1000 bytes and sends no length, so that download
    // cannot finish on its own.
    http.routes["/slow.pkg"] = Route{200, QByteArray(1000, 's'), false, true};
    http.routes["/fast.pkg"] = Route{200, "fast"};
    UpdateService service(http.base());
    QString firstError;
    bool firstDone = false;
    int firstChunks = 0;
    auto first = [&]() -> QCoro::Task<> {
      try {
        co_await service.downloadUpdate(http.url("/slow.pkg"), [&](qint64, std::optional<qint64>) { ++firstChunks; },
                                        std::nullopt);
      } catch (const std::exception& e) {
        firstError = QString::fromUtf8(e.what());
      }
      firstDone = true;
    };
    // Calling the coroutine runs it up to its first suspension; the references it captures stay
    // alive until firstDone is set.
    first();
    QTRY_VERIFY(firstChunks > 0);
    // Waiting for a chunk ensures the first download has made its folder before the second starts.
    QCOMPARE(updateFolders().size(), before.size() + 1);
    // Starting a second download aborts the first, which fails with "Download cancelled" and
    // removes its folder.
    const QString path = pd::test::waitFor(service.downloadUpdate(http.url("/fast.pkg"), {}, std::nullopt));
    QTRY_VERIFY(firstDone);
    QCOMPARE(firstError, QStringLiteral("Download cancelled"));
    QCOMPARE(updateFolders().size(), before.size() + 1);  // only the second one's
    QDir(QFileInfo(path).absolutePath()).removeRecursively();

    bool cancelledDone = false;
    auto third = [&]() -> QCoro::Task<> {
      try {
        co_await service.downloadUpdate(http.url("/slow.pkg"), {}, std::nullopt);
      } catch (const std::exception&) {
        cancelledDone = true;
      }
    };
    third();
    // The third download's folder must exist before cancelDownload, so the cancel has a running
    // download to abort.
    QTRY_COMPARE(updateFolders().size(), before.size() + 1);
    service.cancelDownload();
    QTRY_VERIFY(cancelledDone);
    // After the cancel, the folder is removed and the list matches the one taken at the start.
    QCOMPARE(updateFolders(), before);
  }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
