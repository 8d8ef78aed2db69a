// The phone app offscreen against a real input server on loopback: splash → home, the
// address filter and recent connections, a failed connect, and the trackpad driven with
// real touch events whose packets arrive at the server. Screenshots of each screen.

#include <QDir>
#include <QPointingDevice>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "discovery/discovery_service.h"
#include "files/file_transfer_server.h"
#include "discovery/discovered_server.h"
#include "input/data_usage.h"
#include "phone/phone_platform.h"
#include "input/server_service.h"
#include "support/coro_wait.h"
#include "ui/phone/client_settings_state.h"
#include "ui/phone/files_tool_state.h"
#include "ui/phone/ping_tool_state.h"
#include "ui/phone/terminal_tool_state.h"
#include "ui/phone/trackpad_surface.h"

// Imports the statically linked QML plugin so the engines below can load the phone QML from its
// resource path.
Q_IMPORT_QML_PLUGIN(Palmdeck_PhonePlugin)

// Records what the app asks of the device.
struct RecordingPlatform final : PhonePlatform {
  // Set through the overrides below; the trackpad test checks these values after connecting and
  // again after leaving.
  bool wakeLock = false;
  bool immersive = false;
  // Keeps every call in order, so the trackpad test can check which of the two switched off last.
  QStringList calls;
  QStringList haptics;
  void setWakeLock(bool on) override {
    wakeLock = on;
    calls << QStringLiteral("wakeLock %1").arg(on);
  }
  void setImmersive(QWindow* window, bool on) override {
    // Counts as on only when a window was actually passed along with on.
    immersive = on && window;
    calls << QStringLiteral("immersive %1").arg(on);
  }
  // Copied as Latin-1 text; the volume panel test expects one "light" entry per button press.
  void haptic(const char* kind) override { haptics << QString::fromLatin1(kind); }
};

// A desktop's discovery responder bound to one loopback address.
struct FakeResponder {
  QUdpSocket socket;
  int probes = 0;
  FakeResponder(const QString& address, quint16 port, const QString& name, const QString& platform, bool running) {
    // QVERIFY returns from the constructor on a failed bind, so the test is marked failed and the
    // socket never answers.
    QVERIFY(socket.bind(QHostAddress(address), port));
    // Name, platform and running are captured by value because the constructor's parameters are
    // gone by the time datagrams arrive.
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this, name, platform, running] {
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram probe = socket.receiveDatagram();
        // Only the exact probe payload counts; any other datagram is skipped without a reply or a
        // count.
        if (probe.data() != "PD_DISCOVER") continue;
        // Tests read this count to tell whether discovery sent any probe at all.
        ++probes;
        // The answer goes back to the sender's own address and port, which is where the phone's
        // discovery socket listens.
        socket.writeDatagram(pd::discovery::answerPayload(name, platform, running), probe.senderAddress(),
                             static_cast<quint16>(probe.senderPort()));
      }
    });
  }
};

class TestPhoneApp : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Created once in initTestCase and reused for every synthetic touch sequence.
  QPointingDevice* touchscreen = nullptr;
  QDir shots{QStringLiteral(PALMDECK_SCREENSHOT_DIR)};
  RecordingPlatform platform;

  // Port 1 on loopback has nothing listening, so with the default ports every connect fails. The
  // store is parented to the test object and opens the same phone.ini each time; discovery stays
  // off unless a test turns it on.
  ClientSettingsScreenState::Options options(quint16 tcp = 1, quint16 udp = 1) {
    ClientSettingsScreenState::Options o;
    o.store = new QSettings(dir.filePath("phone.ini"), QSettings::IniFormat, this);
    o.ports = {tcp, udp};
    o.startDiscovery = false;
    return o;
  }

  // By object name, through the visual tree too (Repeater delegates have no QObject parent).
  static QQuickItem* findIn(QQuickItem* root, const QString& name) {
    // Depth-first through childItems, which also reaches items whose QObject parent is not their
    // visual parent.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* found = findIn(child, name)) return found;
    return nullptr;
  }
  static QQuickItem* find(QQuickWindow* w, const char* name) {
    // The QObject tree is searched first; the visual-tree walk from the content item is the
    // fallback.
    if (auto* item = w->findChild<QQuickItem*>(QLatin1String(name))) return item;
    return findIn(w->contentItem(), QLatin1String(name));
  }
  void shot(QQuickWindow* w, const char* name) {
    // A short wait lets pending animations and painting settle before the window is grabbed.
    QTest::qWait(150);
    QVERIFY(w->grabWindow().save(shots.filePath(QStringLiteral("phone-%1.png").arg(QLatin1String(name)))));
  }

 private slots:
  void initTestCase() {
    // The style has to be chosen before any engine loads QML, so it is set once here.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    touchscreen = QTest::createTouchDevice();
    // Installed before any screen state exists, so every state object in the tests reports to this
    // recorder.
    PhonePlatform::install(&platform);
    shots.mkpath(QStringLiteral("."));
  }
  // Only the INI file is removed; the temporary directory and its other contents persist between
  // tests.
  void init() { QFile::remove(dir.filePath("phone.ini")); }

  void addressFieldAndRecentConnections() {
    ClientSettingsScreenState home(options());
    // With no saved address the field starts with this prefix.
    QCOMPARE(home.ipText(), QStringLiteral("192.168.1."));  // first start
    QVERIFY(home.savedIps().isEmpty());
    home.setIpText(QStringLiteral("1a9b2.16x8.0.7!"));
    QCOMPARE(home.ipText(), QStringLiteral("192.168.0.7"));
    QSignalSpy errors(&home, &ClientSettingsScreenState::errorShown);
    // An empty address with connectTyped gives exactly one error message and no connect.
    home.setIpText(QString());
    home.connectTyped();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.takeFirst().at(0).toString(), QStringLiteral("Please enter the PC's IP address"));

    // Nothing listens on port 1 here: the connect fails and says so once.
    home.connectToServer(QStringLiteral("127.0.0.1"));
    // A refused loopback connect is normally quick; the ten-second timeout only bounds the wait.
    QTRY_COMPARE_WITH_TIMEOUT(home.connectionState(), QStringLiteral("error"), 10000);
    // The pause gives a second error time to appear, so the count below shows the failure was
    // reported once.
    QTest::qWait(300);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(home.statusText(), QStringLiteral("Error"));
    QVERIFY(home.showConnectionLost());
    home.connectToServer(QStringLiteral("127.0.0.2"));
    QTRY_COMPARE_WITH_TIMEOUT(home.connectionState(), QStringLiteral("error"), 10000);
    // Both addresses are saved even though neither connect succeeded, newest first.
    QCOMPARE(home.savedIps(), QStringList({"127.0.0.2", "127.0.0.1"}));
    QCOMPARE(home.lastIp(), QStringLiteral("127.0.0.2"));
    home.removeSavedIp(QStringLiteral("127.0.0.2"));
    QCOMPARE(home.lastIp(), QStringLiteral("127.0.0.1"));  // the mark moves on
    // 0.7 and 2.5 map to the two extreme words of the speed scale.
    QCOMPARE(ClientSettingsScreenState::speedWord(0.7), QStringLiteral("Very slow"));
    QCOMPARE(ClientSettingsScreenState::speedWord(2.5), QStringLiteral("Very fast"));
  }

  // The sound card edits two stored settings; each change is saved at once.
  void soundSettingsAreStored() {
    {
      // The inner scope ends the screen state, so the values checked below can only come from what
      // its setters wrote to the file.
      ClientSettingsScreenState home(options());
      QVERIFY(!home.soundEnabled());
      QCOMPARE(home.soundVolume(), 0.5);
      home.setSoundEnabled(true);
      home.setSoundVolumeSetting(0.0);
    }
    QSettings store(dir.filePath("phone.ini"), QSettings::IniFormat);
    const AppSettings reread = AppSettings::load(store);
    QVERIFY(reread.soundEnabled);
    QCOMPARE(reread.soundVolume, 0.0);
  }

  // Going to the background and back restarts discovery: here the restart is what finds
  // the two desktops (discovery was not started before). The home screen lists both.
  void lifecycleRestartsDiscovery() {
    QUdpSocket probe;
    // Binding to port 0 lets the system pick a free UDP port; closing it again frees that port for
    // the two responders, which share it on two loopback addresses.
    QVERIFY(probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = probe.localPort();
    probe.close();
    // The two responders differ in name, platform and running flag, so the list shows two distinct
    // entries.
    FakeResponder studio(QStringLiteral("127.0.0.1"), port, QStringLiteral("Studio PC"), QStringLiteral("windows"), true);
    FakeResponder den(QStringLiteral("127.0.0.2"), port, QStringLiteral("Den laptop"), QStringLiteral("macos"), false);
    {
      // The scope ends this QSettings before the screen state reads the same file, so the seeded
      // list is already on disk.
      QSettings seed(dir.filePath("phone.ini"), QSettings::IniFormat);
      seed.setValue("saved_ips", QStringList{"127.0.0.1", "127.0.0.2"});
    }
    ClientSettingsScreenState::Options o = options();
    // Probes go to the responders' port, but startDiscovery is still false from options(), so
    // nothing is probed yet.
    o.discovery.probePort = port;
    ClientSettingsScreenState home(o);
    QQmlApplicationEngine engine;
    // The screen state is handed to the QML root as its initial "home" property, before any QML is
    // created.
    engine.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue(&home)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Phone/qml/PhoneMain.qml")));
    // value(0) gives null when the QML failed to load, and the next check catches that.
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(find(window, "homeScreen"), 3000);
    // The pause shows that nothing probes and nothing is listed before the application state
    // changes.
    QTest::qWait(300);
    QCOMPARE(home.servers().size(), 0);
    QCOMPARE(studio.probes, 0);

    // The QGuiApplication signal is emitted directly, as the platform would on a real suspend.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationSuspended));
    QTRY_COMPARE_WITH_TIMEOUT(home.servers().size(), 2, 5000);
    // The count at the moment of resuming is kept so the next check can see a new probe round.
    const int probesBefore = studio.probes;
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    QTRY_VERIFY(studio.probes > probesBefore);
    // Gives the list time to finish animating before the screenshot.
    QTest::qWait(600);
    shot(window, "home-two-servers");
  }

  void trackpadAgainstARealServer() {
    // One usage counter is shared by the input server and the file server.
    DataUsage usage(pd::Clock::system());
    // Port 0 for both lets the system choose; the real ports are read back with tcpPort() and
    // udpPort().
    ServerService server(ServerService::Ports{0, 0}, usage);
    QList<MouseEvent> events;
    // Every mouse event the server decodes is collected here; each section below clears the list
    // before acting.
    connect(&server, &ServerService::mouseEvent, this, [&](const MouseEvent& e) { events << e; });
    server.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), ServerState::waitingForClient, 5000);

    FileTransferServer files(0, 0, usage);
    // waitFor blocks the test until the server's start has completed.
    pd::test::waitFor(files.start());
    // Only the loopback address may use the file and command ports.
    files.allowClient(QStringLiteral("127.0.0.1"));
    DiscoveryService responder(0);
    // The callback passed here always returns true.
    responder.start([] { return true; });
    // The phone targets the real servers' ports, the file and command ports, and the responder's
    // port.
    ClientSettingsScreenState::Options o = options(server.tcpPort(), server.udpPort());
    o.filePort = files.filePort();
    o.commandPort = files.commandPort();
    o.discovery.probePort = responder.boundPort();
    ClientSettingsScreenState home(o);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue(&home)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Phone/qml/PhoneMain.qml")));
    // PhoneMain.qml must produce exactly one root object, the window.
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(find(window, "splashScreen"));
    // Keeps the splash up long enough for its screenshot before the switch to the home screen.
    QTest::qWait(800);
    shot(window, "splash");
    QTRY_VERIFY_WITH_TIMEOUT(find(window, "homeScreen"), 3000);
    QTRY_VERIFY(!find(window, "splashScreen"));
    QTest::qWait(400);  // the fade-in
    shot(window, "home-empty");

    home.connectToServer(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), ServerState::clientConnected, 5000);
    // Connecting takes the app from the home screen to the trackpad screen on its own.
    QTRY_VERIFY_WITH_TIMEOUT(find(window, "trackpadScreen"), 3000);
    auto* surface = qobject_cast<TrackpadSurface*>(find(window, "surface"));
    QVERIFY(surface);
    QTest::qWait(500);  // the push transition
    // Once connected, the title starts with a desktop emoji and two spaces.
    QCOMPARE(find(window, "title")->property("text").toString().startsWith(QStringLiteral("🖥  ")), true);
    // Connecting turns on the wake lock and immersive mode.
    QVERIFY(platform.wakeLock);
    QVERIFY(platform.immersive);

    // One finger: 60 px to the right in 6 steps.
    const QPoint start = surface->mapToScene(QPointF(120, 300)).toPoint();
    QTest::touchEvent(window, touchscreen).press(0, start);
    for (int i = 1; i <= 6; ++i) {
      QTest::qWait(10);
      // Six moves of 10 px each give a 60 px drag of finger 0.
      QTest::touchEvent(window, touchscreen).move(0, start + QPoint(10 * i, 0));
    }
    shot(window, "trackpad-idle");
    QTest::touchEvent(window, touchscreen).release(0, start + QPoint(60, 0));
    double dx = 0, dy = 0;
    auto sumMoves = [&] {
      dx = dy = 0;
      for (const MouseEvent& e : events)
        if (e.t == u"m") dx += e.dx, dy += e.dy;
      // Only 50 px count beyond the drag threshold; at the default mouse speed of 2.5 that is 50 ×
      // 2.5 = 125. The 0.01 slack lets the wait end even if the summed doubles fall just short.
      return dx >= 50 * 2.5 - 0.01;
    };
    QTRY_VERIFY(sumMoves());
    QCOMPARE(dx, 50 * 2.5);  // the first 10 px stay inside the drag threshold
    QCOMPARE(dy, 0.0);

    // Two fingers together: right click; two fingers moving down: negative vertical scroll.
    events.clear();
    const QPoint a = surface->mapToScene(QPointF(100, 300)).toPoint();
    const QPoint b = surface->mapToScene(QPointF(180, 300)).toPoint();
    // Both fingers go down in one event so the surface sees them together.
    QTest::touchEvent(window, touchscreen).press(0, a).press(1, b);
    // 40 ms with no movement reads as a two-finger tap, which the server receives as a right
    // click.
    QTest::qWait(40);
    QTest::touchEvent(window, touchscreen).release(0, a).release(1, b);
    QTRY_VERIFY(std::any_of(events.begin(), events.end(),
                            [](const MouseEvent& e) { return e.t == u"c" && e.btn == QStringLiteral("right"); }));
    events.clear();
    QTest::touchEvent(window, touchscreen).press(0, a).press(1, b);
    for (int i = 1; i <= 5; ++i) {
      QTest::qWait(12);
      // Both fingers move 8 px down per step, 40 px in all.
      QTest::touchEvent(window, touchscreen).move(0, a + QPoint(0, 8 * i)).move(1, b + QPoint(0, 8 * i));
    }
    shot(window, "trackpad-ribbon");
    QTest::touchEvent(window, touchscreen).release(0, a + QPoint(0, 40)).release(1, b + QPoint(0, 40));
    QTRY_VERIFY(std::any_of(events.begin(), events.end(), [](const MouseEvent& e) { return e.t == u"s"; }));
    for (const MouseEvent& e : events)
      if (e.t == u"s") QVERIFY2(e.dy < 0, "fingers moving down scroll with a negative vertical value");

    // Tap, then touch and hold: drag lock (button down) — the orange frame.
    events.clear();
    // A 30 ms tap, a 60 ms gap and then a 200 ms hold make the tap-and-hold that latches the
    // button.
    QTest::touchEvent(window, touchscreen).press(0, start);
    QTest::qWait(30);
    QTest::touchEvent(window, touchscreen).release(0, start);
    QTest::qWait(60);
    QTest::touchEvent(window, touchscreen).press(0, start);
    QTest::qWait(200);
    QTest::touchEvent(window, touchscreen).release(0, start);
    QTRY_VERIFY(surface->dragLocked());
    shot(window, "trackpad-draglocked");
    // The latched button reaches the server as a "d" event.
    QTRY_VERIFY(std::any_of(events.begin(), events.end(), [](const MouseEvent& e) { return e.t == u"d"; }));

    // Tools: the toolbox opens, a cell picks the panel; while it is open the surface does
    // nothing on the PC.
    auto keyEvents = [&] {
      // "k" events become the key plus any modifiers joined by "+", for example "a+shift"; press
      // and release events become "kd shift" or "ku shift".
      QStringList out;
      for (const MouseEvent& e : events)
        if (e.t == u"k") out << e.key.value_or(QString()) + (e.mod.isEmpty() ? QString() : "+" + e.mod.join('+'));
        else if (e.t == u"kd" || e.t == u"ku") out << e.t + " " + e.key.value_or(QString());
      return out;
    };
    // The toolbox is photographed only on the first pick.
    bool toolboxShot = false;
    auto pick = [&](const char* tool) {
      // Emitting clicked directly opens the toolbox without going through touch delivery.
      QMetaObject::invokeMethod(find(window, "toolboxButton"), "clicked");
      QObject* toolbox = window->findChild<QObject*>(QStringLiteral("toolbox"));
      QVERIFY(toolbox);
      QTRY_VERIFY(toolbox->property("opened").toBool());
      // Toolbox cells are found by names of the form "cell:<tool>".
      QQuickItem* cell = find(window, qPrintable(QStringLiteral("cell:%1").arg(QLatin1String(tool))));
      QVERIFY(cell);
      QTest::qWait(100);
      if (!toolboxShot) {
        toolboxShot = true;
        shot(window, "toolbox");
      }
      // The click lands in the centre of the cell, mapped to scene coordinates.
      QTest::mouseClick(window, Qt::LeftButton, {}, cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    };
    events.clear();
    pick("volume");
    QTRY_VERIFY(find(window, "volumePanel"));
    QMetaObject::invokeMethod(find(window, "volUp"), "clicked");
    QMetaObject::invokeMethod(find(window, "mediaPlay"), "clicked");
    QTRY_COMPARE(keyEvents(), QStringList({"volumeup", "mediaplay"}));
    // Each of the two panel buttons produces one light haptic.
    QCOMPARE(platform.haptics, QStringList({"light", "light"}));
    shot(window, "trackpad-volume");
    // A tap while a panel is open must not reach the PC; the 400 ms wait lets any stray click
    // arrive before the check.
    QTest::touchEvent(window, touchscreen).press(0, start);
    QTest::qWait(30);
    QTest::touchEvent(window, touchscreen).release(0, start);
    QTest::qWait(400);
    QVERIFY(std::none_of(events.begin(), events.end(), [](const MouseEvent& e) { return e.t == u"c"; }));

    events.clear();
    pick("keyboard");
    QTRY_VERIFY(find(window, "fullKeyboardPanel"));
    // Shift applies only to the next key: the first "a" goes out as "a+shift", the second as a
    // plain "a".
    QMetaObject::invokeMethod(find(window, "key:shift"), "clicked");
    QMetaObject::invokeMethod(find(window, "key:a"), "clicked");
    QMetaObject::invokeMethod(find(window, "key:a"), "clicked");
    QMetaObject::invokeMethod(find(window, "top:Del"), "clicked");
    QTRY_COMPARE(keyEvents(), QStringList({"a+shift", "a", "delete"}));
    shot(window, "trackpad-keyboard");

    events.clear();
    pick("systemKeyboard");
    QTRY_VERIFY(find(window, "keyboardField"));
    // Setting the field's text sends the typed difference; the capital H is sent as shift down,
    // "h", shift up.
    find(window, "keyboardField")->setProperty("text", QStringLiteral("Hi"));
    QTRY_COMPARE(keyEvents(), QStringList({"kd shift", "h", "ku shift", "i"}));

    // The PC's files, terminal and ping, each against the real servers.
    QVERIFY(QDir(dir.path()).mkpath("pc/Documents"));
    QVERIFY(QDir(dir.path()).mkpath("pc/Pictures"));
    for (const char* name : {"report.pdf", "notes \"draft\".txt", "photo ü.jpg"}) {
      QFile f(dir.filePath(QStringLiteral("pc/") + QString::fromUtf8(name)));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(123456, 'x'));
    }
    pick("files");
    QTRY_VERIFY(find(window, "filesPanel"));
    // Each panel exposes its state through a "tool" property, which is cast to the matching state
    // class.
    auto* filesTool = qobject_cast<FilesToolState*>(find(window, "filesPanel")->property("tool").value<QObject*>());
    QVERIFY(filesTool);
    // The files panel starts on the drive list, shown as "This PC".
    QTRY_COMPARE_WITH_TIMEOUT(filesTool->locationText(), QStringLiteral("This PC"), 5000);
    filesTool->goTo(dir.filePath("pc"));
    // Six rows: the two folders, one separator row and the three files.
    QTRY_COMPARE_WITH_TIMEOUT(filesTool->rows().size(), 6, 5000);  // two folders, a separator, three files
    QTRY_COMPARE(find(window, "filesRows")->property("count").toInt(), 6);
    shot(window, "tool-files");

    pick("terminal");
    QTRY_VERIFY(find(window, "terminalPanel"));
    auto* terminal = qobject_cast<TerminalToolState*>(find(window, "terminalPanel")->property("tool").value<QObject*>());
    QVERIFY(terminal);
    // The terminal asks the discovery responder which platform the PC is on; the test expects
    // "linux".
    QTRY_COMPARE_WITH_TIMEOUT(terminal->platform(), QStringLiteral("linux"), 5000);  // asked from the responder
    find(window, "terminalInput")->setProperty("text", QStringLiteral("echo hello from the PC"));
    QMetaObject::invokeMethod(find(window, "terminalRun"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(terminal->output().contains("--- exit 0 ---"), 5000);
    // The transcript shows the echoed command, its output and an exit marker, and the input field
    // is emptied after the run.
    QCOMPARE(terminal->output(), QStringLiteral("> echo hello from the PC\nhello from the PC\n--- exit 0 ---\n"));
    QCOMPARE(find(window, "terminalInput")->property("text").toString(), QString());
    shot(window, "tool-terminal");

    pick("ping");
    QTRY_VERIFY(find(window, "pingPanel"));
    auto* ping = qobject_cast<PingToolState*>(find(window, "pingPanel")->property("tool").value<QObject*>());
    QVERIFY(ping);
    // The ping target starts as the connected PC's address, and the badge says the ping runs on
    // the phone.
    QCOMPARE(find(window, "pingTarget")->property("text").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(find(window, "pingBadge")->property("text").toString(), QStringLiteral("📱 runs on Mobile"));
    QMetaObject::invokeMethod(find(window, "pingToggle"), "clicked");
    // Waits for at least two timed replies.
    QTRY_VERIFY_WITH_TIMEOUT(ping->output().count("Reply from 127.0.0.1: time=") >= 2, 5000);
    QCOMPARE(find(window, "pingActivity")->property("text").toString(), QStringLiteral("pinging…"));
    shot(window, "tool-ping");
    QMetaObject::invokeMethod(find(window, "pingToggle"), "clicked");
    // Stopping appends a stopped marker as the last line.
    QTRY_VERIFY_WITH_TIMEOUT(ping->output().endsWith("--- stopped ---\n"), 5000);
    QMetaObject::invokeMethod(find(window, "pingClose"), "clicked");
    QTRY_VERIFY(!find(window, "pingPanel"));

    // Dim, then leave with the back button: the latched button is released, the
    // connection ends and the home screen shows "Offline".
    QMetaObject::invokeMethod(find(window, "dimButton"), "clicked");
    QTest::qWait(500);
    shot(window, "trackpad-dimmed");
    QMetaObject::invokeMethod(find(window, "backButton"), "clicked");
    // Leaving releases the latched button, which reaches the server as a "u" event.
    QTRY_VERIFY(std::any_of(events.begin(), events.end(), [](const MouseEvent& e) { return e.t == u"u"; }));
    QTRY_COMPARE_WITH_TIMEOUT(home.statusText(), QStringLiteral("Offline"), 5000);
    QTRY_VERIFY(!find(window, "trackpadScreen"));
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), ServerState::waitingForClient, 5000);
    // The bars come back before the screen may sleep again.
    QVERIFY(!platform.wakeLock);
    QVERIFY(!platform.immersive);
    // The last two recorded calls must be immersive off and then wake lock off, in that order.
    QCOMPARE(platform.calls.mid(platform.calls.size() - 2), QStringList({"immersive 0", "wakeLock 0"}));
  }
};

QTEST_MAIN(TestPhoneApp)
#include "tst_phone_app.moc"
