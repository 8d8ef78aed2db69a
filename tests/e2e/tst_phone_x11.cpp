// The phone app and the desktop server together: the phone's screens run in this process
// (offscreen), the real `palmdeck` runs as a child injecting into the X display of
// xvfb-run, and a scripted touch sequence on the trackpad must move the X pointer and click.

#include <QPointingDevice>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop_process.h"
#include "ui/phone/client_settings_state.h"
#include "x_observer.h"

// Links in the statically registered phone QML module so that PhoneMain.qml can be loaded from its
// qrc path.
Q_IMPORT_QML_PLUGIN(Palmdeck_PhonePlugin)

class TestPhoneX11 : public QObject {
  Q_OBJECT

  DesktopProcess desktop;
  // Created inside the test slot, after the DISPLAY check, so a missing display skips instead of
  // failing.
  std::unique_ptr<XObserver> x;
  // Holds the phone's settings file in a temporary directory that is removed with the test object.
  QTemporaryDir dir;


 private slots:
  void touchesMoveAndClickThePointer() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (run under xvfb-run)");
    x = std::make_unique<XObserver>();
    QVERIFY(x->ok());
    QVERIFY2(desktop.start(), "palmdeck did not listen on the control port");

    QQuickStyle::setStyle(QStringLiteral("Material"));
    ClientSettingsScreenState::Options options;
    // The QSettings is parented to the test object, which deletes it; the connection is made below
    // by address.
    options.store = new QSettings(dir.filePath("phone.ini"), QSettings::IniFormat, this);
    options.startDiscovery = false;
    ClientSettingsScreenState home(options);
    QQmlApplicationEngine engine;
    // Set before load so the root QML object has "home" when it is created.
    engine.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue(&home)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Phone/qml/PhoneMain.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    home.connectToServer(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE_WITH_TIMEOUT(home.connectionState(), QStringLiteral("connected"), 5000);
    // The "surface" item is awaited after the connection; the 500 ms pause follows before touching
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QQuickItem*>(QStringLiteral("surface")), 5000);
    auto* surface = window->findChild<QQuickItem*>(QStringLiteral("surface"));
    QTest::qWait(500);

    x->warpPointer(400, 300);
    x->pump();
    x->clear();
    const QPoint before = x->pointer();
    QPointingDevice* touch = QTest::createTouchDevice();
    // Eight moves of 8, 4, 16 ms apart, reach 64, 32 from the start point, which matches the
    // release point.
    const QPoint start = surface->mapToScene(QPointF(100, 300)).toPoint();
    QTest::touchEvent(window, touch).press(0, start);
    for (int i = 1; i <= 8; ++i) {
      QTest::qWait(16);
      QTest::touchEvent(window, touch).move(0, start + QPoint(8 * i, 4 * i));
    }
    QTest::touchEvent(window, touch).release(0, start + QPoint(64, 32));
    // The pointer must move more than 40 px in x for the 64 px drag, and move down at all.
    QVERIFY(x->waitFor([&] { return x->pointer().x() > before.x() + 40; }));
    QVERIFY(x->pointer().y() > before.y());

    // A tap: one left click on the PC, 260 ms after the lift.
    QTest::qWait(300);
    x->clear();
    // A 40 ms press and lift at one point is a tap; exactly one press/release pair of button 1 is
    // expected.
    QTest::touchEvent(window, touch).press(0, start);
    QTest::qWait(40);
    QTest::touchEvent(window, touch).release(0, start);
    QVERIFY(x->waitFor([&] { return x->buttons().contains(QStringLiteral("release 1")); }));
    QCOMPARE(x->buttons(), QStringList({"press 1", "release 1"}));

    // The system keyboard types into the focused X window.
    auto* trackpad = window->findChild<QQuickItem*>(QStringLiteral("trackpadScreen"));
    QVERIFY(trackpad);
    x->focus();
    x->clear();
    // Switching the trackpad's tool property brings up the keyboard field, which is awaited before
    // use.
    trackpad->setProperty("activeTool", QStringLiteral("systemKeyboard"));
    QTRY_VERIFY(window->findChild<QQuickItem*>(QStringLiteral("keyboardField")));
    auto* field = window->findChild<QQuickItem*>(QStringLiteral("keyboardField"));
    // The text grows one character per step, and X must end with exactly "Hi!", so each change may
    // only type the newly added character.
    field->setProperty("text", QStringLiteral("H"));
    field->setProperty("text", QStringLiteral("Hi"));
    field->setProperty("text", QStringLiteral("Hi!"));
    QVERIFY(x->waitFor([&] { return x->text() == QStringLiteral("Hi!"); }));

    // The volume tool's media keys arrive as the media keysyms.
    x->clear();
    trackpad->setProperty("activeTool", QStringLiteral("volume"));
    QTRY_VERIFY(window->findChild<QQuickItem*>(QStringLiteral("mediaPlay")));
    // invokeMethod emits each button's clicked signal directly, without touch events; volUp and
    // mute are looked up without waiting, once mediaPlay exists.
    QMetaObject::invokeMethod(window->findChild<QQuickItem*>(QStringLiteral("mediaPlay")), "clicked");
    QMetaObject::invokeMethod(window->findChild<QQuickItem*>(QStringLiteral("volUp")), "clicked");
    QMetaObject::invokeMethod(window->findChild<QQuickItem*>(QStringLiteral("mute")), "clicked");
    QVERIFY(x->waitFor([&] { return x->keys().size() >= 3; }));
    // keys() lists unshifted keysym names in press order.
    QCOMPARE(x->keys(), QStringList({"XF86AudioPlay", "XF86AudioRaiseVolume", "XF86AudioMute"}));
  }
};

// QTEST_MAIN rather than the GUI-less form, because the QQuickWindow needs a QGuiApplication.
QTEST_MAIN(TestPhoneX11)
#include "tst_phone_x11.moc"
