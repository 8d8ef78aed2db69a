// The files, terminal and ping panels' logic against the real file/command server and the
// real discovery responder on loopback.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "discovery/discovery_service.h"
#include "files/file_transfer_server.h"
#include "input/data_usage.h"
#include "support/coro_wait.h"
#include "support/process_census.h"
#include "ui/phone/files_tool_state.h"
#include "ui/phone/ping_tool_state.h"
#include "ui/phone/terminal_tool_state.h"

namespace {

// QVERIFY2 here returns only from this helper; the calling test keeps running and is marked
// failed.
void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(data);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // A missing file yields this marker, so a failing comparison prints readable text instead of an
  // empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Rows arrive as variant maps; this keeps their order and takes only the "name" value.
QStringList names(const QVariantList& rows) {
  QStringList list;
  for (const QVariant& row : rows) list << row.toMap().value("name").toString();
  return list;
}

}  // namespace

// pc holds the folders the server lists, phone holds the local files and the download folder, and
// bin holds the ping script put on PATH. The server and its usage counter are created once and
// shared by every test.
class TestPhoneTools : public QObject {
  Q_OBJECT

  QTemporaryDir pc, phone, bin;
  // Declared before the server, so it is destroyed after the server that was given a reference to
  // it.
  std::unique_ptr<DataUsage> usage;
  std::unique_ptr<FileTransferServer> server;

  template <typename T>
  void aim(T& tool) {
    tool.setServerIp(QStringLiteral("127.0.0.1"));
    tool.setFilePort(server->filePort());
    tool.setCommandPort(server->commandPort());
  }
  // As a non-template exact match, this overload is chosen for FilesToolState ahead of the
  // template, and it also sets the download folder under phone.
  void aim(FilesToolState& tool) {
    aim<FilesToolState>(tool);
    tool.setDownloadFolder(phone.filePath("PD_Downloads"));
  }
  // Waits until the files panel is neither loading nor busy.
  static bool settled(FilesToolState& tool) {
    // Returns false after ten seconds, so each caller wraps it in QVERIFY.
    return QTest::qWaitFor([&] { return !tool.loading() && !tool.busy(); }, 10000);
  }

 private slots:
  void initTestCase() {
    // A stand-in `ping` on the PC's PATH: it prints a line every 100 ms until killed, or
    // fails at once for "nowhere.invalid". It notes its process id for the clean-up check.
    writeFile(bin.filePath("ping"), QByteArray("#!/bin/sh\n"
                                               "echo $$ >> \"") + bin.filePath("pids").toUtf8() +
                                        "\"\n"
                                        "if [ \"$1\" = nowhere.invalid ]; then echo \"ping: $1: Name or service "
                                        "not known\"; exit 2; fi\n"
                                        "while true; do echo \"reply from $1\"; sleep 0.1; done\n");
    // Owner read, write and execute only, enough for the shell to run it.
    QFile::setPermissions(bin.filePath("ping"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepending bin puts the script ahead of any system ping for processes this test starts and
    // for their children.
    qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));

    usage = std::make_unique<DataUsage>(pd::Clock::system());
    server = std::make_unique<FileTransferServer>(0, 0, *usage);
    pd::test::waitFor(server->start());
    // Only loopback may use the server; tests that refuse the client pass an empty address and
    // restore this afterwards.
    server->allowClient(QStringLiteral("127.0.0.1"));
  }

  void formatSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Below 1024 the size is whole bytes; from 1024 on it has one decimal. 1048575 / 1024 =
    // 1023.999, still under the MB step, and rounds to "1024.0 KB".
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("1 MiB - 1") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1 GiB - 1") << qint64(1073741823) << "1024.0 MB";
    QTest::newRow("1 GiB") << qint64(1073741824) << "1.0 GB";
    // 5905580032 = 5.5 × 1073741824.
    QTest::newRow("5.5 GiB") << qint64(5905580032) << "5.5 GB";
  }
  void formatSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FilesToolState::formatSize(bytes), text);
  }

  // Drive list → folder → parent; a failed listing keeps the rows; Up at the root.
  void filesNavigation() {
    QVERIFY(QDir(pc.path()).mkpath("walk/b folder"));
    // Quotes, an apostrophe, a non-ASCII letter and an emoji test that names survive the round
    // trip unchanged.
    QVERIFY(QDir(pc.path()).mkpath("walk/a \"quoted\" 'dir' ü 😀"));
    writeFile(pc.filePath("walk/note.txt"), "hello");

    FilesToolState tool;
    aim(tool);
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    // Before open the location reads "Loading…".
    QCOMPARE(tool.locationText(), QStringLiteral("Loading…"));
    tool.open();
    // open() is asynchronous: loading is already set when it returns, and navigation is blocked
    // until the listing arrives.
    QVERIFY(tool.loading());
    QVERIFY(!tool.canNavigate());
    QVERIFY(settled(tool));
    QVERIFY(tool.hasListing());
    QCOMPARE(tool.locationText(), QStringLiteral("This PC"));
    // On this PC the drive list contains the root "/".
    QVERIFY(names(tool.dirs()).contains("/"));
    QVERIFY(!tool.canGoUp());
    QVERIFY(!tool.canAct());  // nothing to send into on the drive list
    tool.requestSendFiles();
    tool.requestNewFolder();
    // Both requests are refused on the drive list, each with the same toast.
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts[0][0].toString(), QStringLiteral("Open a PC folder first."));
    QCOMPARE(toasts[1][0].toString(), QStringLiteral("Open a PC folder first."));

    tool.goTo(pc.filePath("walk"));
    QVERIFY(settled(tool));
    QCOMPARE(tool.locationText(), pc.filePath("walk"));
    // Folders are listed by name, so the name starting with "a" comes before "b folder".
    QCOMPARE(names(tool.dirs()), (QStringList{"a \"quoted\" 'dir' ü 😀", "b folder"}));
    QCOMPARE(names(tool.files()), QStringList{"note.txt"});
    // "hello" is 5 bytes, shown as "5 B".
    QCOMPARE(tool.files()[0].toMap().value("sizeText").toString(), QStringLiteral("5 B"));
    QVERIFY(tool.canGoUp());
    QVERIFY(tool.canAct());

    // Navigating through the row's "path" value shows that the name with quotes and an emoji
    // survives the round trip.
    tool.goTo(tool.dirs()[0].toMap().value("path").toString());
    QVERIFY(settled(tool));
    QCOMPARE(tool.path(), pc.filePath("walk/a \"quoted\" 'dir' ü 😀"));
    tool.goUp();
    QVERIFY(settled(tool));
    QCOMPARE(tool.path(), pc.filePath("walk"));

    // A missing folder gives a toast and leaves the path and rows of the last good listing.
    tool.goTo(pc.filePath("walk/missing"));
    QVERIFY(settled(tool));
    QCOMPARE(toasts.size(), 3);
    QVERIFY2(toasts[2][0].toString().startsWith("Could not reach PC: "), qPrintable(toasts[2][0].toString()));
    QCOMPARE(tool.path(), pc.filePath("walk"));  // the old rows stay
    QCOMPARE(names(tool.files()), QStringList{"note.txt"});

    tool.goTo(QStringLiteral("/"));
    QVERIFY(settled(tool));
    QCOMPARE(tool.path(), QStringLiteral("/"));
    // The root has no parent, so Up is off.
    QVERIFY(!tool.canGoUp());
  }

  void filesRefusedByThePc() {
    // An empty allowed address refuses loopback, so the first listing fails.
    server->allowClient(QString());
    FilesToolState tool;
    aim(tool);
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    tool.open();
    QVERIFY(settled(tool));
    server->allowClient(QStringLiteral("127.0.0.1"));
    QVERIFY(!tool.hasListing());
    QCOMPARE(toasts.size(), 1);
    QVERIFY2(toasts[0][0].toString().startsWith("Could not reach PC: "), qPrintable(toasts[0][0].toString()));
  }

  void filesHugeListing() {
    QVERIFY(QDir(pc.path()).mkpath("many"));
    // Zero-padding to five digits makes name order match number order, so "f00000" sorts first.
    for (int i = 0; i < 10000; ++i) writeFile(pc.filePath(QStringLiteral("many/f%1").arg(i, 5, 10, QLatin1Char('0'))), "");
    FilesToolState tool;
    aim(tool);
    tool.goTo(pc.filePath("many"));
    QVERIFY(settled(tool));
    QCOMPARE(tool.files().size(), 10000);
    QCOMPARE(tool.files().first().toMap().value("name").toString(), QStringLiteral("f00000"));
  }

  // Three files with one bar over their total; the status counts 1/3 → 3/3.
  void filesSendSeveral() {
    QVERIFY(QDir(pc.path()).mkpath("inbox"));
    writeFile(phone.filePath("a.txt"), QByteArray(300000, 'a'));
    writeFile(phone.filePath("b b.txt"), QByteArray(100, 'b'));
    writeFile(phone.filePath("c.bin"), QByteArray(200000, 'c'));
    FilesToolState tool;
    aim(tool);
    tool.goTo(pc.filePath("inbox"));
    QVERIFY(settled(tool));
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    QStringList statuses;
    QList<double> progress;
    connect(&tool, &FilesToolState::changed, this, [&] {
      // Changes after the send has finished are ignored; repeated statuses are recorded once.
      if (!tool.busy()) return;
      if (statuses.isEmpty() || statuses.last() != tool.status()) statuses << tool.status();
      if (tool.showProgress()) progress << tool.progress();
    });
    tool.sendFiles({phone.filePath("a.txt"), QUrl::fromLocalFile(phone.filePath("b b.txt")).toString(),
                    phone.filePath("c.bin")});
    QVERIFY(settled(tool));
    QCOMPARE(statuses, (QStringList{"Sending files…", "Sending (1/3) a.txt…", "Sending (2/3) b b.txt…",
                                    "Sending (3/3) c.bin…"}));
    // One bar covers the total bytes of all three files, so the recorded progress never goes down.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.last(), 1.0);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts[0][0].toString(), "Sent 3 files to " + pc.filePath("inbox"));
    QCOMPARE(readFile(pc.filePath("inbox/b b.txt")), QByteArray(100, 'b'));
    // The listing refreshes after the send and then holds the three new files.
    QVERIFY(QTest::qWaitFor([&] { return names(tool.files()).size() == 3; }));  // refreshed
    QVERIFY(!tool.showProgress());
    QCOMPARE(tool.status(), QString());

    tool.sendFiles({phone.filePath("b b.txt")});
    QVERIFY(settled(tool));
    QCOMPARE(toasts.last()[0].toString(), "Sent 1 file to " + pc.filePath("inbox"));

    tool.sendFiles({phone.filePath("a.txt"), phone.filePath("gone.txt")});
    // An unreadable path rejects the whole batch at once with a toast, before anything is sent.
    QCOMPARE(toasts.last()[0].toString(), QStringLiteral("Could not read those files."));
  }

  void filesSendStopsAtTheFirstFailure() {
    // A folder named second.txt blocks the second file, so the first arrives and the third is
    // never tried.
    QVERIFY(QDir(pc.path()).mkpath("half/second.txt"));  // a folder where the 2nd file should go
    writeFile(phone.filePath("first.txt"), "1");
    writeFile(phone.filePath("second.txt"), "2");
    writeFile(phone.filePath("third.txt"), "3");
    FilesToolState tool;
    aim(tool);
    tool.goTo(pc.filePath("half"));
    QVERIFY(settled(tool));
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    tool.sendFiles({phone.filePath("first.txt"), phone.filePath("second.txt"), phone.filePath("third.txt")});
    QVERIFY(settled(tool));
    QCOMPARE(toasts.size(), 1);
    QVERIFY2(toasts[0][0].toString().startsWith("Send failed: "), qPrintable(toasts[0][0].toString()));
    QCOMPARE(readFile(pc.filePath("half/first.txt")), QByteArray("1"));
    QVERIFY(!QFile::exists(pc.filePath("half/third.txt")));
    // After the failure the refreshed file list holds only first.txt; second.txt is a folder and
    // shows under dirs.
    QVERIFY(QTest::qWaitFor([&] { return names(tool.files()) == QStringList{"first.txt"}; }));
  }

  void filesDownload() {
    QVERIFY(QDir(pc.path()).mkpath("get"));
    writeFile(pc.filePath("get/photo 'ü'.jpg"), QByteArray(70000, 'p'));
    writeFile(pc.filePath("get/empty"), "");
    FilesToolState tool;
    aim(tool);
    tool.goTo(pc.filePath("get"));
    QVERIFY(settled(tool));
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    QStringList percents;
    connect(&tool, &FilesToolState::changed, this, [&] {
      if (tool.showProgress()) percents << tool.percentText();
    });

    // The expected size is passed in, and the percent text is computed against it.
    tool.downloadFile(pc.filePath("get/photo 'ü'.jpg"), QStringLiteral("photo 'ü'.jpg"), 70000);
    QVERIFY(tool.busy());
    QCOMPARE(tool.status(), QStringLiteral("Downloading photo 'ü'.jpg…"));
    QVERIFY(settled(tool));
    QCOMPARE(toasts.last()[0].toString(), QStringLiteral("Saved \"photo 'ü'.jpg\" to this phone"));
    QCOMPARE(readFile(phone.filePath("PD_Downloads/photo 'ü'.jpg")), QByteArray(70000, 'p'));
    QCOMPARE(percents.last(), QStringLiteral("100%"));

    percents.clear();
    tool.downloadFile(pc.filePath("get/empty"), QStringLiteral("empty"), 0);
    // A zero-byte download shows 100% as soon as it starts.
    QCOMPARE(tool.percentText(), QStringLiteral("100%"));  // at once
    QVERIFY(settled(tool));
    QCOMPARE(percents, QStringList{"100%"});
    QVERIFY(QFile::exists(phone.filePath("PD_Downloads/empty")));

    // A file missing on the PC ends with a "Download failed:" toast.
    tool.downloadFile(pc.filePath("get/nothing"), QStringLiteral("nothing"), 1);
    QVERIFY(settled(tool));
    QVERIFY2(toasts.last()[0].toString().startsWith("Download failed: "), qPrintable(toasts.last()[0].toString()));
  }

  void filesNewFolderAndRename() {
    QVERIFY(QDir(pc.path()).mkpath("edit"));
    writeFile(pc.filePath("edit/old.txt"), "x");
    FilesToolState tool;
    aim(tool);
    tool.goTo(pc.filePath("edit"));
    QVERIFY(settled(tool));
    QSignalSpy toasts(&tool, &FilesToolState::toast);
    QSignalSpy asks(&tool, &FilesToolState::askText);

    tool.requestNewFolder();
    QCOMPARE(asks.size(), 1);
    // The five values the text dialog is asked with; for a rename the fourth is the current name
    // and the fifth is empty.
    QCOMPARE(asks[0], (QVariantList{"newFolder", "New folder", "Folder name", "", "New folder"}));
    // A blank name and a cancelled dialog both leave the tool idle.
    tool.answer("newFolder", "   ", true);  // blanks only
    tool.answer("newFolder", "ignored", false);  // cancelled
    QVERIFY(!tool.busy());
    // The folder is created as "Fresh", trimmed, while the toast quotes the name as typed.
    tool.answer("newFolder", " Fresh ", true);
    QVERIFY(tool.busy());
    QVERIFY(settled(tool));
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts[0][0].toString(), QStringLiteral("Created \" Fresh \" on the PC"));
    QVERIFY(QFileInfo(pc.filePath("edit/Fresh")).isDir());
    QVERIFY(QTest::qWaitFor([&] { return names(tool.dirs()) == QStringList{"Fresh"}; }));

    tool.requestRename(pc.filePath("edit/old.txt"), "old.txt");
    QCOMPARE(asks.last(), (QVariantList{"rename", "Rename", "New name", "old.txt", ""}));
    // After trimming this equals the current name, so nothing is sent; an empty answer is ignored
    // as well.
    tool.answer("rename", " old.txt ", true);  // the same name: nothing is sent
    tool.answer("rename", "", true);
    QVERIFY(!tool.busy());
    QCOMPARE(toasts.size(), 1);
    tool.answer("rename", " new 😀.txt", true);
    QVERIFY(settled(tool));
    QCOMPARE(toasts.last()[0].toString(), QStringLiteral("Renamed to \"new 😀.txt\""));
    QVERIFY(QFile::exists(pc.filePath("edit/new 😀.txt")));

    tool.requestRename(pc.filePath("edit/new 😀.txt"), "new 😀.txt");
    // The name is taken by the folder, so the rename fails; creating "Fresh" again fails too.
    tool.answer("rename", "Fresh", true);  // taken by the folder
    QVERIFY(settled(tool));
    QVERIFY2(toasts.last()[0].toString().startsWith("Rename failed: "), qPrintable(toasts.last()[0].toString()));
    tool.answer("newFolder", "Fresh", true);
    QVERIFY(settled(tool));
    QVERIFY2(toasts.last()[0].toString().startsWith("Create failed: "), qPrintable(toasts.last()[0].toString()));
  }

  // The panel closed while a listing is on its way: nothing runs on afterwards.
  void filesClosedMidRequest() {
    auto* tool = new FilesToolState;
    aim(*tool);
    tool->goTo(pc.path());
    // Deleting the tool while the listing is in flight, then waiting, checks that the late reply
    // does not reach the deleted object.
    delete tool;
    QTest::qWait(200);
  }

  void terminalTranscript() {
    TerminalToolState tool;
    aim(tool);
    QSignalSpy scrolls(&tool, &TerminalToolState::scrollToEnd);
    // The command is trimmed before it is echoed, and run returns true when the command is
    // accepted.
    QVERIFY(tool.run("  printf abc  "));
    QVERIFY(tool.running());
    QCOMPARE(tool.output(), QStringLiteral("> printf abc\n"));
    // run returns false while a command is still running.
    QVERIFY(!tool.run("echo second"));  // one command at a time
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    QVERIFY(tool.run("echo 'hi there'"));
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    QVERIFY(tool.run("true"));
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    QVERIFY(tool.run("exit 3"));
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    // Each entry is the echoed command, its output and an exit marker with the exit status, with a
    // blank line between entries.
    QCOMPARE(tool.output(), QStringLiteral("> printf abc\nabc\n--- exit 0 ---\n"
                                           "\n> echo 'hi there'\nhi there\n--- exit 0 ---\n"
                                           "\n> true\n--- exit 0 ---\n"
                                           "\n> exit 3\n--- exit 3 ---\n"));
    QVERIFY(scrolls.size() >= 8);
    // A blank command is refused.
    QVERIFY(!tool.run("   "));
    tool.clear();
    QCOMPARE(tool.output(), QString());
  }

  void terminalRecentList() {
    TerminalToolState tool;
    aim(tool);
    auto runAndWait = [&](const QString& command) {
      QVERIFY(tool.run(command));
      QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    };
    runAndWait("echo dir");
    runAndWait("true");
    runAndWait("echo dir");  // already listed: keeps its place
    // Newest first, and a command already in the list keeps its place rather than moving up.
    QCOMPARE(tool.recent(), (QStringList{"true", "echo dir"}));
    for (int i = 1; i <= 16; ++i) runAndWait(QStringLiteral("echo %1").arg(i));
    QCOMPARE(tool.recent().size(), TerminalToolState::kRecentMax);
    QCOMPARE(tool.recent().first(), QStringLiteral("echo 16"));
    // "echo 16" first and "echo 2" last means the cap dropped "echo 1" and the two older entries.
    QCOMPARE(tool.recent().last(), QStringLiteral("echo 2"));
  }

  void terminalFailure() {
    server->allowClient(QString());
    TerminalToolState tool;
    aim(tool);
    QVERIFY(tool.run("echo refused"));
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 10000));
    server->allowClient(QStringLiteral("127.0.0.1"));
    // A refused command ends with an error marker carrying the same message as error().
    QVERIFY(!tool.error().isEmpty());
    QCOMPARE(tool.output(), "> echo refused\n--- error: " + tool.error() + " ---\n");
    tool.clear();
    QVERIFY(!tool.error().isEmpty());  // still shown in the empty area
  }

  // Windows commands until the PC says otherwise; the platform comes from its responder.
  void terminalPresetsFollowThePlatform() {
    DiscoveryService responder(0);
    responder.start([] { return true; });
    QVERIFY(responder.isBound());
    TerminalToolState tool;
    aim(tool);
    tool.setDiscoveryPort(responder.boundPort());
    // Before the platform is known, the presets are the nine Windows commands.
    QCOMPARE(tool.presets().first(), QStringLiteral("ipconfig"));
    QCOMPARE(tool.presets().size(), 9);
    tool.open();
    // open() asks the responder for the platform.
    QVERIFY(QTest::qWaitFor([&] { return tool.platform() == QStringLiteral("linux"); }, 5000));
    QCOMPARE(tool.presets().size(), 9);
    QVERIFY(!tool.presets().contains("ipconfig"));
    // Setting the platform by hand switches the presets back.
    tool.setPlatform("windows");
    QVERIFY(tool.presets().contains("tree /F"));
  }

  void pingPresetsAndTargets() {
    PingToolState tool;
    tool.setServerIp("192.168.1.23");
    QCOMPARE(tool.target(), QStringLiteral("192.168.1.23"));
    // The presets are the PC's address, two public resolvers and the gateway guess.
    QCOMPARE(tool.presets(), (QStringList{"192.168.1.23", "1.1.1.1", "8.8.8.8", "192.168.1.1"}));
    // The ping runs on the phone when the target, once trimmed, is the PC's own address.
    QVERIFY(tool.usesMobile());
    tool.setTarget(" 192.168.1.23 ");
    QVERIFY(tool.usesMobile());
    tool.setTarget("8.8.8.8");
    QVERIFY(!tool.usesMobile());
    tool.setServerIp("10.0.0.1");
    QCOMPARE(tool.presets(), (QStringList{"10.0.0.1", "1.1.1.1", "8.8.8.8"}));  // the guess is the PC itself

    const QList<std::pair<QString, QString>> guesses{
        {"192.168.1.23", "192.168.1.1"}, {".5", ""}, {"host", ""}, {"a.b", "a.1"}, {"", ""}};
    for (const auto& [address, guess] : guesses) QCOMPARE(PingToolState::gatewayGuess(address), guess);

    for (const char* ok : {"8.8.8.8", "example.com", "my-pc", "fe80::1", "host_name"})
      QVERIFY2(PingToolState::isPlainHost(QString::fromUtf8(ok)), ok);
    // Empty text, a leading hyphen, spaces, newlines and shell characters such as & ; | $ and
    // backquotes are rejected.
    for (const char* bad : {"", "-f", "8.8.8.8 & del *", "a;b", "$(reboot)", "a b", "x|y", "`id`", "a\nb"})
      QVERIFY2(!PingToolState::isPlainHost(QString::fromUtf8(bad)), bad);
    // With true the command adds -t, which keeps the ping running on Windows.
    QCOMPARE(PingToolState::pingCommand("8.8.8.8", true), QStringLiteral("ping -t 8.8.8.8"));
    QCOMPARE(PingToolState::pingCommand("8.8.8.8", false), QStringLiteral("ping 8.8.8.8"));

    tool.setTarget("  ");
    tool.start();
    // A blank target sets an error, and nothing starts or is written.
    QCOMPARE(tool.error(), QStringLiteral("Enter an IP address or hostname"));
    QVERIFY(!tool.running());
    QCOMPARE(tool.output(), QString());
    tool.setTarget("8.8.8.8;reboot");
    // A target with a semicolon is refused, and nothing starts.
    tool.start();
    QVERIFY(!tool.running());
  }

  // The PC's own address: timed discovery exchanges from the phone, once a second.
  void pingFromThePhone() {
    DiscoveryService responder(0);
    responder.start([] { return true; });
    PingToolState tool;
    tool.setServerIp("127.0.0.1");
    tool.setDiscoveryPort(responder.boundPort());
    tool.start();
    QVERIFY(tool.running());
    // The first output line names the target and where the ping runs.
    QCOMPARE(tool.output(), QStringLiteral("ping 127.0.0.1 > runs on Mobile\n"));
    QVERIFY(QTest::qWaitFor([&] { return tool.output().count("Reply from 127.0.0.1: time=") >= 2; }, 5000));
    tool.stop();
    QVERIFY(tool.stopping());
    // A second stop while stopping changes nothing.
    tool.stop();  // a second stop changes nothing
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 5000));
    QVERIFY(!tool.stopping());
    // The last reply ends in "ms", followed by a blank line and the stopped marker.
    QVERIFY2(tool.output().endsWith("ms\n\n--- stopped ---\n"), qPrintable(tool.output()));

    responder.stop();
    // With the responder stopped, each exchange times out instead of returning a reply.
    tool.start();  // nobody answers now
    QVERIFY(QTest::qWaitFor([&] { return tool.output().contains("request timed out"); }, 5000));
    QCOMPARE(tool.output(), QStringLiteral("ping 127.0.0.1 > runs on Mobile\nReply from 127.0.0.1: request timed out\n"));
    tool.stop();
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 5000));
  }

  // Any other address: the PC's ping streams until stopped, and is gone from the PC then.
  void pingFromThePc() {
    PingToolState tool;
    aim(tool);
    // With the platform set to linux, a target other than the PC runs the script on the PC through
    // the command port.
    tool.setPlatform("linux");
    tool.setTarget("10.9.8.7");
    tool.start();
    QCOMPARE(tool.output(), QStringLiteral("ping 10.9.8.7 > runs on PC\n"));
    QVERIFY(QTest::qWaitFor([&] { return tool.output().count("reply from 10.9.8.7\n") >= 3; }, 5000));
    // Exactly one process started from the script is running while the ping streams.
    QCOMPARE(pd::test::processesWith(bin.filePath("ping").toUtf8()), 1);
    QElapsedTimer stopWatch;
    stopWatch.start();
    tool.toggle();
    QVERIFY(tool.stopping());
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 5000));
    // The stop delay is only logged, not checked.
    qInfo("stopped after %lld ms", stopWatch.elapsed());
    QVERIFY2(tool.output().endsWith("\n--- stopped ---\n"), qPrintable(tool.output().right(80)));
    // Once stopped, the script's process disappears from the PC within three seconds.
    QVERIFY(QTest::qWaitFor([&] { return pd::test::processesWith(bin.filePath("ping").toUtf8()) == 0; }, 3000));

    tool.setTarget("nowhere.invalid");
    tool.start();
    QVERIFY(QTest::qWaitFor([&] { return !tool.running(); }, 5000));
    // The script's own error line appears, then a finished marker with its exit status 2.
    QCOMPARE(tool.output(), QStringLiteral("ping nowhere.invalid > runs on PC\n"
                                           "ping: nowhere.invalid: Name or service not known\n"
                                           "\n--- finished (exit 2) ---\n"));
  }

  void pingClosedWhileRunning() {
    auto* tool = new PingToolState;
    aim(*tool);
    tool->setPlatform("linux");
    tool->setTarget("10.1.1.1");
    tool->start();
    QVERIFY(QTest::qWaitFor([&] { return tool->output().contains("reply from 10.1.1.1"); }, 5000));
    // Destroying the tool while the ping runs must also end the process on the PC.
    delete tool;  // closing the panel ends the PC's ping
    QVERIFY(QTest::qWaitFor([&] { return pd::test::processesWith(bin.filePath("ping").toUtf8()) == 0; }, 3000));
  }
};

QTEST_GUILESS_MAIN(TestPhoneTools)
#include "tst_phone_tools.moc"
