// The real palmdeck binary on an X display (Xvfb), driven by a phone over TCP and UDP on
// the real ports, observed by an X client: pointer position, button and wheel events,
// typed text, and nothing left held after the phone leaves.

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "core/constants.h"
#include "input/pd_protocol.h"
#include "desktop_process.h"
#include "x_observer.h"

class TestDesktopX11 : public QObject {
  Q_OBJECT

  DesktopProcess app;
  QTcpSocket control;
  QUdpSocket input;
  std::unique_ptr<XObserver> x;

  void send(const QByteArray& packet, int pauseMs = 40) {
    input.writeDatagram(packet, QHostAddress::LocalHost, pd::kInputPort);
    QTest::qWait(pauseMs);
  }


 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (run under xvfb-run)");
    x = std::make_unique<XObserver>();
    QVERIFY(x->ok());

    QVERIFY2(app.start(), "palmdeck did not listen on the control port");
    control.connectToHost(QHostAddress::LocalHost, pd::kControlPort);
    QVERIFY(control.waitForConnected(5000));
    control.write(pd::proto::kHello);
    QVERIFY(control.waitForReadyRead(5000));
    QVERIFY(control.readAll().startsWith(pd::proto::kOkPrefix));
    QVERIFY(input.bind(QHostAddress::LocalHost, 0));
    QTest::qWait(100);
  }

  // A second launch in the same session hands over to the running server (which shows its
  // window) and ends at once instead of failing on the busy ports; the phone stays connected.
  void secondLaunchShowsTheRunningOne() {
    QProcess second;
    second.setProcessEnvironment(app.environment());
    second.start(QStringLiteral(PALMDECK_BIN), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("palmdeck: already running — showing its window"));
    QVERIFY(app.running());
    QCOMPARE(control.state(), QAbstractSocket::ConnectedState);
  }

  void pointerMoves() {
    x->warpPointer(400, 300);
    const QPoint start = x->pointer();
    for (int i = 0; i < 10; ++i) send(PDProtocol::movePacket(4.25, 2.5), 20);  // 42.5, 25 in all
    QVERIFY(x->waitFor([&] { return x->pointer().x() >= start.x() + 30; }));
    QTest::qWait(100);
    const QPoint moved = x->pointer();
    QVERIFY2(moved.x() - start.x() >= 30 && moved.x() - start.x() <= 120, qPrintable(QString::number(moved.x())));
    QVERIFY2(moved.y() - start.y() >= 15 && moved.y() - start.y() <= 80, qPrintable(QString::number(moved.y())));

    for (int i = 0; i < 10; ++i) send(PDProtocol::movePacket(-5, -3), 20);
    QVERIFY(x->waitFor([&] { return x->pointer().x() < moved.x() - 30; }));
    QVERIFY(x->pointer().y() < moved.y());
  }

  void clicksAndWheel() {
    x->clear();
    send(PDProtocol::clickPacket(u"left"));
    send(PDProtocol::clickPacket(u"right"));
    send(PDProtocol::scrollPacket(0, 120));   // finger down: scroll down (button 5)
    send(PDProtocol::scrollPacket(0, -240));  // up, clamped to one notch (button 4)
    send(PDProtocol::scrollPacket(60, 0));    // half a notch left: kept ...
    send(PDProtocol::scrollPacket(60, 0));    // ... and completed: button 6
    const QStringList expected{"press 1", "release 1", "press 3", "release 3", "press 5",
                               "release 5", "press 4", "release 4", "press 6", "release 6"};
    QVERIFY(x->waitFor([&] { return x->buttons().size() >= expected.size(); }));
    QCOMPARE(x->buttons(), expected);
  }

  void typedText() {
    x->focus();
    x->clear();
    send(PDProtocol::keyPacket(u"h", {}));
    send(PDProtocol::keyPacket(u"i", {"shift"}));
    send(PDProtocol::keyPacket(u"!", {}));
    send(PDProtocol::keyPacket(u"space", {}));
    send(PDProtocol::keyPacket(u"é", {}));
    send(PDProtocol::keyPacket(u"€", {}));
    send(PDProtocol::keyPacket(u"😀", {}));
    send(PDProtocol::keyPacket(u";", {}));
    const QString expected = QStringLiteral("hI! é€😀;");
    QVERIFY(x->waitFor([&] { return x->text().size() >= expected.size(); }));
    QCOMPARE(x->text(), expected);
  }

  // Every key of the table that produces a character types that character.
  void everyPrintableTableKey() {
    x->clear();
    const QString keys = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789;=,-./`[\\]'");
    for (const QChar c : keys) send(PDProtocol::keyPacket(QString(c), {}), 5);
    send(PDProtocol::keyPacket(u"tab", {}), 5);
    send(PDProtocol::keyPacket(u"space", {}), 5);
    const QString expected = keys + QStringLiteral("\t ");
    QVERIFY(x->waitFor([&] { return x->text().size() >= expected.size(); }));
    QCOMPARE(x->text(), expected);
  }

  void nothingHeldAfterThePhoneLeaves() {
    x->clear();
    send(PDProtocol::kButtonDownPacket);
    send(PDProtocol::kKeyDownPacket);
    QVERIFY(x->waitFor([&] { return x->buttons().contains(QStringLiteral("press 1")); }));
    QVERIFY(x->buttonMask() != 0);
    QVERIFY(x->pressedKeyCount() > 0);
    control.abort();  // gone without BYE
    QVERIFY(x->waitFor([&] { return x->buttonMask() == 0 && x->pressedKeyCount() == 0; }));
  }
};

QTEST_GUILESS_MAIN(TestDesktopX11)
#include "tst_desktop_x11.moc"
