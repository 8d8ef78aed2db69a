// palmdeck-cli against the real desktop server under Xvfb: it finds the server by a
// discovery probe, connects as a phone and moves the X pointer.

#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <QtTest>

#include "desktop_process.h"
#include "support/network_guard.h"
#include "x_observer.h"

// QtTest runs the slots in declaration order; initTestCase starts one server, which every later
// slot shares together with the X observer.
class TestCliX11 : public QObject {
  Q_OBJECT

  DesktopProcess app;
  std::unique_ptr<XObserver> x;

  // Returns a started, not yet finished process that the caller owns; each call site wraps it in a
  // unique_ptr. Separate channels let stdout and stderr be checked apart.
  static QProcess* cli(const QStringList& args) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(PALMDECK_CLI_BIN), args);
    return p;
  }

 private slots:
  void initTestCase() {
    // Skipping inside initTestCase skips every slot of the class.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (run under xvfb-run)");
    x = std::make_unique<XObserver>();
    QVERIFY(x->ok());
    QVERIFY2(app.start(), "palmdeck did not start");
  }

  void discoversTheServer() {
    PD_REQUIRE_PRIVATE_NETWORK();  // discover also broadcasts
    // The probe is limited to five seconds, so the ten-second wait below leaves margin; the
    // printed JSON line must name the loopback address and report the server running.
    std::unique_ptr<QProcess> p(cli({"discover", "--json", "--first", "--seconds", "5", "--seed", "127.0.0.1"}));
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    const QByteArray line = p->readAllStandardOutput().trimmed();
    QVERIFY2(line.contains(R"("address":"127.0.0.1")") && line.contains(R"("running":true)"), line.constData());
  }

  void movesThePointer() {
    x->warpPointer(300, 300);
    const QPoint start = x->pointer();
    std::unique_ptr<QProcess> p(cli({"connect", "127.0.0.1"}));
    QVERIFY(p->waitForStarted());
    // Eight steps of 6, 4 send 48, 32 in all, 20 ms apart; the checks below only require more than
    // 20 and 10.
    for (int i = 0; i < 8; ++i) p->write("move 6 4\nwait 20\n");
    p->write("click\nquit\n");
    // Closing stdin gives the cli end of input after quit, so it can exit.
    p->closeWriteChannel();
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    QTRY_VERIFY(x->pointer().x() > start.x() + 20);
    QVERIFY(x->pointer().y() > start.y() + 10);
    // The comma operator makes each retry pump the X queue before reading the recorded buttons.
    QTRY_VERIFY((x->pump(), x->buttons().contains(QStringLiteral("release 1"))));
  }

  // The files verbs against the real server: put, ls, get, mkdir, mv, run, stream.
  void filesVerbs() {
    QTemporaryDir pc, phone;
    QFile data(phone.filePath("data.bin"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // Writes each number from 0 to 999 a hundred times: 10·1 + 90·2 + 900·3 = 2890 digits, ×100 =
    // 289000 bytes.
    for (int i = 0; i < 1000; ++i) data.write(QByteArray::number(i).repeated(100));
    data.close();
    // Gives stdout only on the expected exit code; otherwise a "<timeout>" or "<exit N>" marker
    // plus stderr, so a failing QCOMPARE shows why.
    auto run = [](const QStringList& args, int expectedCode) {
      std::unique_ptr<QProcess> p(cli(QStringList{"files", "127.0.0.1"} + args));
      if (!p->waitForFinished(15000)) return QByteArray("<timeout>");
      if (p->exitCode() != expectedCode) return "<exit " + QByteArray::number(p->exitCode()) + ">" + p->readAllStandardError();
      return p->readAllStandardOutput();
    };
    QCOMPARE(run({"put", data.fileName(), pc.path()}, 0), QByteArray());
    QCOMPARE(run({"mkdir", pc.path(), "sub"}, 0), QByteArray());
    // Listing lines are "dir\tPATH" for directories and "SIZE\tPATH" for files, with sub expected
    // before data.bin.
    QCOMPARE(run({"ls", pc.path()}, 0),
             "dir\t" + pc.path().toUtf8() + "/sub\n" + QByteArray::number(data.size()) + "\t" + pc.path().toUtf8() + "/data.bin\n");
    QCOMPARE(run({"get", pc.path() + "/data.bin", phone.filePath("back")}, 0), QByteArray());
    QFile back(phone.filePath("back/data.bin"));
    QVERIFY(back.open(QIODevice::ReadOnly));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QVERIFY(back.readAll() == data.readAll());
    QCOMPARE(run({"mv", pc.path() + "/data.bin", "renamed.bin"}, 0), QByteArray());
    QVERIFY(QFile::exists(pc.path() + "/renamed.bin"));
    // The remote command's exit status 7 must come back as the cli's own exit code, with its
    // output on stdout.
    QCOMPARE(run({"run", "echo", "hi;", "exit", "7"}, 7), QByteArray("hi\n"));
    // A missing path is expected to give exit code 6 and an unknown verb exit code 1, both with
    // empty stdout.
    QVERIFY(run({"ls", pc.path() + "/none"}, 6).isEmpty());
    QVERIFY(run({"frobnicate"}, 1).isEmpty());

    // stream until SIGINT: the command and everything it started end on the PC.
    std::unique_ptr<QProcess> p(cli({"files", "127.0.0.1", "stream", "echo $$; while true; do sleep 0.2; echo tick; done"}));
    QByteArray got;
    QTRY_VERIFY((got += p->readAllStandardOutput(), got.contains("tick")));
    // The first line is the shell's PID from echo $$, used as a process group id.
    const pid_t group = got.split('\n').first().trimmed().toInt();
    QVERIFY(group > 1);
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    QVERIFY(p->waitForFinished(5000));
    // 130 is 128 + SIGINT (2), the usual shell status for an interrupt.
    QCOMPARE(p->exitCode(), 130);
    // kill with a negative id and signal 0 only checks the group; a nonzero result means no
    // process of the group is left.
    QTRY_VERIFY(::kill(-group, 0) != 0);
  }

  void exitCodes() {
    // An address no route leads to: unreachable (2).
    std::unique_ptr<QProcess> p(cli({"connect", "0.0.0.1", "click"}));
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 2);
    QVERIFY(p->readAllStandardError().contains("Cannot reach 0.0.0.1"));
    // An unknown one-shot command after a successful connect: usage error (1).
    p.reset(cli({"connect", "127.0.0.1", "jump"}));
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 1);
    p.reset(cli({"connect", "--help"}));
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    // The help text must include the "type TEXT" command.
    QVERIFY(p->readAllStandardOutput().contains("type TEXT"));
  }
};

QTEST_GUILESS_MAIN(TestCliX11)
#include "tst_cli_x11.moc"
