// palmdeck-cli against the real desktop server under Xvfb: it finds the server by a
// discovery probe, connects as a phone and moves the X pointer.

#include <QProcess>
#include <QtTest>

#include "desktop_process.h"
#include "support/network_guard.h"
#include "x_observer.h"

class TestCliX11 : public QObject {
  Q_OBJECT

  DesktopProcess app;
  std::unique_ptr<XObserver> x;

  static QProcess* cli(const QStringList& args) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(PALMDECK_CLI_BIN), args);
    return p;
  }

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (run under xvfb-run)");
    x = std::make_unique<XObserver>();
    QVERIFY(x->ok());
    QVERIFY2(app.start(), "palmdeck did not start");
  }

  void discoversTheServer() {
    PD_REQUIRE_PRIVATE_NETWORK();  // discover also broadcasts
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
    for (int i = 0; i < 8; ++i) p->write("move 6 4\nwait 20\n");
    p->write("click\nquit\n");
    p->closeWriteChannel();
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    QTRY_VERIFY(x->pointer().x() > start.x() + 20);
    QVERIFY(x->pointer().y() > start.y() + 10);
    QTRY_VERIFY((x->pump(), x->buttons().contains(QStringLiteral("release 1"))));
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
    QVERIFY(p->readAllStandardOutput().contains("type TEXT"));
  }
};

QTEST_GUILESS_MAIN(TestCliX11)
#include "tst_cli_x11.moc"
