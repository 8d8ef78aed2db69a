// The server screen: the start-up sequence and its order, reactions to the server's state,
// the option switches, the update, firewall and quit flows — with the system services
// replaced by recording fakes — and the page itself rendered offscreen, with screenshots.

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "core/delay.h"
#include "ui/desktop/server_screen_state.h"
#include "ui/desktop/tray_service.h"
#include "support/coro_wait.h"

Q_IMPORT_QML_PLUGIN(Palmdeck_DesktopPlugin)

namespace {

// Every call a fake makes, in order.
struct Journal {
  QStringList calls;
  void operator()(const QString& call) { calls << call; }
};

class FakeUpdates final : public UpdateService {
 public:
  Journal& journal;
  UpdateCheckResult result;
  ServerScreenState** screen = nullptr;
  bool loadingDuringCheck = false;
  QString downloadPath = QStringLiteral("/tmp/palmdeck-update.pkg");
  bool installed = false;

  explicit FakeUpdates(Journal& j) : UpdateService(QString()), journal(j) {}
  QCoro::Task<UpdateCheckResult> checkForUpdate() override {
    journal("update:begin");
    if (screen && *screen) loadingDuringCheck = (*screen)->loading();
    co_await pd::Delay(QCoreApplication::instance(), 30);
    journal("update:end");
    co_return result;
  }
  QCoro::Task<QString> downloadUpdate(QString url, Progress progress, std::optional<QString> digest) override {
    journal("download " + url + " " + digest.value_or("none"));
    if (progress) progress(50, 100);
    co_return downloadPath;
  }
  bool installUpdate(const QString& path) override {
    journal("install " + path);
    return installed;
  }
};

struct Fixture {
  Journal journal;
  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  FirewallResult firewall;
  ServerSettings stored;
  bool autoStartOnSystem = true;
  bool autoStartFails = false;
  FakeUpdates* updates = nullptr;
  ServerScreenState* screen = nullptr;
  QList<QVariantMap> dialogs;
  QList<std::pair<QString, bool>> snacks;

  Fixture() {
    store = std::make_unique<QSettings>(dir.filePath("desktop.ini"), QSettings::IniFormat);
    firewall.tcpAllowed = firewall.udpAllowed = firewall.audioAllowed = firewall.discoveryAllowed = true;
  }

  ServerScreenServices services(quint16 tcpPort = 0) {
    ServerScreenServices s;
    Journal& j = journal;
    s.ensureFirewallRules = [this, &j]() -> QCoro::Task<FirewallResult> {
      j("firewall:begin");
      co_await pd::Delay(QCoreApplication::instance(), 40);
      j("firewall:end");
      co_return firewall;
    };
    s.addFirewallRulesElevated = [&j]() -> QCoro::Task<bool> {
      j("firewall:elevated");
      co_return false;
    };
    s.openFirewallSettings = [&j] {
      j("firewall:settings");
      return true;
    };
    s.loadSettings = [this, &j]() -> QCoro::Task<ServerSettings> {
      j("settings:load");
      co_return stored;
    };
    s.saveSettings = [this, &j](ServerSettings saved) -> QCoro::Task<> {
      j(QStringLiteral("settings:save cursor=%1 login=%2").arg(saved.usePDCursor).arg(saved.startAtLogin));
      stored = saved;
      co_return;
    };
    s.autoStartEnabled = [this, &j]() -> QCoro::Task<bool> {
      j("autostart:read");
      co_return autoStartOnSystem;
    };
    s.setAutoStart = [this, &j](bool on) -> QCoro::Task<> {
      j(QStringLiteral("autostart:set %1").arg(on));
      if (autoStartFails) throw std::runtime_error("schtasks could not be started");
      co_return;
    };
    s.applyCursor = [&j] { j("cursor:apply"); };
    s.restoreCursor = [&j] { j("cursor:restore"); };
    s.startDiscovery = [&j](std::function<bool()>) { j("discovery:start"); };
    s.stopDiscovery = [&j] { j("discovery:stop"); };
    s.openUrl = [&j](const QString& url) { j("open " + url); };
    s.copyText = [&j](const QString& text) { j("copy " + text); };
    s.openSoundSettings = [] { return true; };
    s.quitProcess = [&j] { j("quit"); };
    auto fake = std::make_unique<FakeUpdates>(journal);
    fake->screen = &screen;
    updates = fake.get();
    s.updates = std::move(fake);
    s.store = store.get();
    s.ports = {tcpPort, 0};
    s.audioPort = 0;
    s.selfConnectDelayMs = 10;
    s.listAudioDevices = false;
    return s;
  }

  std::unique_ptr<ServerScreenState> make(quint16 tcpPort = 0) {
    auto state = std::make_unique<ServerScreenState>(services(tcpPort));
    screen = state.get();
    QObject::connect(state.get(), &ServerScreenState::dialogRequested, state.get(),
                     [this](const QVariantMap& d) { dialogs << d; });
    QObject::connect(state.get(), &ServerScreenState::snackRequested, state.get(),
                     [this](const QString& m, bool e) { snacks.append({m, e}); });
    return state;
  }

  QStringList dialogIds() const {
    QStringList ids;
    for (const QVariantMap& d : dialogs) ids << d.value("id").toString();
    return ids;
  }
};

void startUp(ServerScreenState& state) {
  pd::test::waitFor(state.startUp());
  QTRY_COMPARE(state.stateName(), QStringLiteral("waitingForClient"));
}

// A phone on loopback (always trusted) completing the handshake.
bool connectPhone(QTcpSocket& phone, ServerScreenState& state) {
  phone.connectToHost(QHostAddress::LocalHost, state.server().tcpPort());
  if (!phone.waitForConnected(3000)) return false;
  phone.write("PD_HELLO:1");
  return QTest::qWaitFor([&] { return state.phoneConnected(); }, 3000);
}

}  // namespace

class TestServerScreen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

  // Firewall and settings together, then the update check (page still loading), then the
  // options, start at login, discovery, the server; no dialog for an up-to-date check.
  void startUpSequenceOrder() {
    Fixture f;
    f.stored = {true, false, false, false};
    auto state = f.make();
    f.updates->result = {UpdateCheckResultStatus::upToDate, std::nullopt, QString()};
    QVERIFY(state->loading());
    startUp(*state);
    QCOMPARE(f.journal.calls.mid(0, 9),
             QStringList({"firewall:begin", "settings:load", "firewall:end", "update:begin", "update:end",
                          "autostart:read", "settings:save cursor=1 login=1", "discovery:start", "cursor:restore"}));
    QVERIFY(f.updates->loadingDuringCheck);
    QVERIFY(!state->loading() && !state->setupNeeded() && state->settingsLoaded());
    QVERIFY(state->startAtLogin());
    QVERIFY(f.dialogs.isEmpty());
  }

  // With a newer version the dialog appears by itself; downloading needs a published digest.
  void updateFlowFromStartUp() {
    Fixture f;
    auto state = f.make();
    f.updates->result = {UpdateCheckResultStatus::updateAvailable,
                         UpdateInfo{"1.2.0", "Smoother scrolling", "https://dl/p.exe", QStringLiteral("ab12")}, {}};
    startUp(*state);
    QCOMPARE(f.dialogIds(), QStringList{"updateAvailable"});
    QCOMPARE(f.dialogs[0]["message"].toString(),
             QStringLiteral("Version 1.2.0 is available (you have 1.0.1).\n\nSmoother scrolling"));
    QCOMPARE(state->offeredVersion(), QStringLiteral("1.2.0"));
    state->dialogAction("updateAvailable", "download");
    QTRY_COMPARE(f.dialogIds().last(), QStringLiteral("installReady"));
    QVERIFY(f.journal.calls.contains("download https://dl/p.exe ab12"));
    QVERIFY(!state->downloading());
    // The installer does not start: the failure dialog, no quit.
    state->dialogAction("installReady", "install");
    QTRY_COMPARE(f.dialogIds().last(), QStringLiteral("installFailed"));
    QVERIFY(!f.journal.calls.contains("quit"));
  }

  void updateWithoutDigestOffersThePage() {
    Fixture f;
    auto state = f.make();
    f.updates->result = {UpdateCheckResultStatus::updateAvailable, UpdateInfo{"2.0", "", "https://dl/p.exe", std::nullopt}, {}};
    startUp(*state);
    const QVariantList actions = f.dialogs[0]["actions"].toList();
    QCOMPARE(actions.last().toMap()["label"].toString(), QStringLiteral("Open download page"));
    state->dialogAction("updateAvailable", "page");
    QCOMPARE(f.journal.calls.filter("open ").size(), 1);
    QVERIFY(f.journal.calls.filter("open ").first().endsWith("/products/palmdeck"));
    state->startUpdateDownload();  // the about card's button: still no unverified download
    QVERIFY(f.journal.calls.filter("download").isEmpty());
  }

  void announcedChecks() {
    Fixture f;
    auto state = f.make();
    f.updates->result = {UpdateCheckResultStatus::error, std::nullopt, "Could not reach the update server"};
    startUp(*state);
    QVERIFY(f.dialogs.isEmpty());  // silent at start-up
    pd::test::waitFor(state->_checkForUpdates(true));
    QCOMPARE(f.dialogs.last()["title"].toString(), QStringLiteral("Update check failed"));
    f.updates->result = {UpdateCheckResultStatus::upToDate, std::nullopt, {}};
    pd::test::waitFor(state->_checkForUpdates(true));
    QCOMPARE(f.dialogs.last()["title"].toString(), QStringLiteral("You're up to date"));
    QCOMPARE(f.dialogs.last()["message"].toString(), QStringLiteral("Palmdeck 1.0.1 is the latest version."));
  }

  // Cursor follows the connection and the switch; stopping restores it.
  void cursorFollowsPhoneAndSwitch() {
    Fixture f;
    auto state = f.make();
    startUp(*state);
    QTcpSocket phone;
    QVERIFY(connectPhone(phone, *state));
    QCOMPARE(f.journal.calls.last(), QStringLiteral("cursor:apply"));
    pd::test::waitFor(state->_setUsePDCursor(false));
    QCOMPARE(f.journal.calls.mid(f.journal.calls.size() - 2),
             QStringList({"settings:save cursor=0 login=1", "cursor:restore"}));
    pd::test::waitFor(state->_setUsePDCursor(true));
    QCOMPARE(f.journal.calls.last(), QStringLiteral("cursor:apply"));
    pd::test::waitFor(state->server().stop());
    QCOMPARE(f.journal.calls.last(), QStringLiteral("cursor:restore"));
    QCOMPARE(state->stateName(), QStringLiteral("stopped"));
  }

  void startAtLoginFailureKeepsTheOldValue() {
    Fixture f;
    f.autoStartOnSystem = false;
    f.autoStartFails = true;
    auto state = f.make();
    startUp(*state);
    QSignalSpy changed(state.get(), &ServerScreenState::changed);
    pd::test::waitFor(state->_setStartAtLogin(true));
    QVERIFY(!state->startAtLogin());
    QVERIFY(changed.count() >= 1);  // the switch is redrawn with the old value
    QCOMPARE(f.snacks, (QList<std::pair<QString, bool>>{{"Could not update startup setting", true}}));
  }

  // A missing rule shows only the setup card, while the server starts anyway.
  void firewallSetupCard() {
    Fixture f;
    f.firewall.udpAllowed = false;
    f.firewall.errorText = "The requested operation requires elevation.";
    auto state = f.make();
    startUp(*state);
    QVERIFY(state->setupNeeded());
    QCOMPARE(state->stateName(), QStringLiteral("waitingForClient"));
  }

  void firewallHelpOnceAfterHalfASecond() {
    Fixture f;
    auto state = f.make();
    startUp(*state);
    state->_onServerError("Port 52001 is still in use.\nWait a few seconds and tap Restart, or reboot the app.");
    QTest::qWait(700);
    QVERIFY(f.dialogs.isEmpty());
    QElapsedTimer t;
    t.start();
    state->_onServerError("Failed to start server.\nSocketException: bind failed (OS Error: 10048)");
    state->_onServerError("Failed to start server.\nbind failed");
    QTRY_COMPARE(f.dialogIds(), QStringList{"firewall"});
    QVERIFY(t.elapsed() >= 450);
    QTest::qWait(700);
    QCOMPARE(f.dialogIds(), QStringList{"firewall"});
    state->dialogAction("firewall", "fix");
    QTRY_COMPARE(f.snacks.size(), 1);
    QCOMPARE(f.snacks[0], (std::pair<QString, bool>{"Could not add the rules — try running the server as administrator once.", true}));
  }

  // "Quit" ends the process even while the server is still stopping.
  void quitDialog() {
    Fixture f;
    auto state = f.make();
    startUp(*state);
    state->quitApp();
    QCOMPARE(f.dialogs.last()["title"].toString(), QStringLiteral("Quit Palmdeck?"));
    state->dialogAction("quit", "cancel");
    QVERIFY(!f.journal.calls.contains("quit"));
    state->quitApp();
    state->dialogAction("quit", "quit");
    QCOMPARE(f.journal.calls.mid(f.journal.calls.size() - 2), QStringList({"cursor:restore", "quit"}));
    QCOMPARE(state->stateName(), QStringLiteral("waitingForClient"));  // the stop was only started
  }

  void copyIP() {
    Fixture f;
    auto state = f.make();
    startUp(*state);
    state->copyIP();
    QCOMPARE(f.journal.calls.last(), "copy " + state->server().localIP());
    QCOMPARE(f.snacks.last(), (std::pair<QString, bool>{"IP address copied", false}));
  }

  // Without a tray to hide to, the window's close button asks to quit instead of hiding
  // the window out of reach; the server is not stopped by it.
  void closeWithoutTrayAsksToQuit() {
    QQuickWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TrayService& tray = TrayService::instance();
    int asked = 0;
    tray.onCloseWithoutTray = [&] { ++asked; };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tray.initialize(&window, QStringLiteral("/nonexistent.ico")));
    QVERIFY(!tray.isInitialized() && !tray.hasTrayIcon());
    window.close();
    QCOMPARE(asked, 1);
    QVERIFY(window.isVisible());
    tray.onCloseWithoutTray = nullptr;
  }

  void trayMenu() {
    TrayService& tray = TrayService::instance();
    QStringList entries;
    for (QAction* a : tray.menu()->actions())
      entries << (a->isSeparator() ? QStringLiteral("---") : a->objectName() + "=" + a->text());
    QCOMPARE(entries, QStringList({"show=Show Window", "settings=Settings", "---", "check_updates=Check for Updates",
                                   "about=About", "help=Help", "---", "quit=Quit"}));
    // "About" while the window is hidden: the window comes back, then the about dialog.
    Fixture f;
    auto state = f.make();
    QQuickWindow window;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tray.initialize(&window, QString()));
    QVERIFY(!window.isVisible());
    bool visibleAtDialog = false;
    connect(state.get(), &ServerScreenState::dialogRequested, &window, [&] { visibleAtDialog = window.isVisible(); });
    tray.menu()->findChild<QAction*>("about")->trigger();
    QCOMPARE(f.dialogIds(), QStringList{"about"});
    QVERIFY(visibleAtDialog);
    // "Quit" ends at once, without the screen's question.
    int exits = 0;
    tray.exitProcess = [&] { ++exits; };
    tray.menu()->findChild<QAction*>("quit")->trigger();
    QCOMPARE(exits, 1);
    QCOMPARE(f.dialogIds(), QStringList{"about"});
  }

  // The page in each state, offscreen; screenshots go to the test's output folder.
  void pageRendersEachState() {
    QDir out(QStringLiteral(PALMDECK_SCREENSHOT_DIR));
    out.mkpath(QStringLiteral("."));
    QTcpServer blocker;  // holds a port so that one screen ends in the error state
    QVERIFY(blocker.listen(QHostAddress::AnyIPv4));

    struct Case {
      const char* name;
      const char* title;
      QColor dot;
    };
    const Case cases[] = {{"waiting", "Waiting for phone", QColor(0xFF00B4D8)},
                          {"connected", "Phone connected", QColor(0xFF2E9E5B)},
                          {"stopped", "Server stopped", QColor(0xFF5B6B7C)},
                          {"error", "Error", QColor(0xFFD64545)},
                          {"setup", nullptr, QColor()}};
    for (const Case& c : cases) {
      Fixture f;
      if (QByteArray(c.name) == "setup") f.firewall.discoveryAllowed = false;
      auto state = f.make(QByteArray(c.name) == "error" ? blocker.serverPort() : 0);
      QQmlApplicationEngine engine;
      engine.setInitialProperties({{QStringLiteral("screenState"), QVariant::fromValue(state.get())}});
      engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Desktop/qml/Main.qml")));
      QCOMPARE(engine.rootObjects().size(), 1);
      auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
      QVERIFY(window);
      auto find = [&](const char* name) {
        auto* item = window->findChild<QQuickItem*>(QLatin1String(name));
        if (!item) qFatal("no item %s", name);
        return item;
      };
      QVERIFY(find("loading")->isVisible());

      QTcpSocket phone;
      if (QByteArray(c.name) == "error") {
        state->startUp();
        QTRY_COMPARE_WITH_TIMEOUT(state->stateName(), QStringLiteral("error"), 15000);
      } else {
        startUp(*state);
      }
      if (QByteArray(c.name) == "connected") QVERIFY(connectPhone(phone, *state));
      if (QByteArray(c.name) == "stopped") pd::test::waitFor(state->server().stop());

      QTRY_VERIFY(!find("loading")->isVisible());
      if (c.title) {
        QVERIFY(find("normalPage")->isVisible());
        QVERIFY(!find("setupCard")->isVisible());
        QCOMPARE(find("statusTitle")->property("text").toString(), QString::fromUtf8(c.title));
        QCOMPARE(find("statusDot")->property("color").value<QColor>(), c.dot);
        QCOMPARE(find("mainButton")->property("text").toString().endsWith("Start Server"),
                 QByteArray(c.name) == "stopped" || QByteArray(c.name) == "error");
        // Only loopback here, so the address reads 0.0.0.0: a dash and no copy button.
        if (state->server().localIP() == QLatin1String("0.0.0.0") || state->server().localIP().isEmpty()) {
          QCOMPARE(find("address")->property("text").toString(), QStringLiteral("—"));
          QVERIFY(!find("copyButton")->isVisible());
        }
      } else {
        QVERIFY(find("setupCard")->isVisible());
        QVERIFY(!find("normalPage")->isVisible());
      }
      if (QByteArray(c.name) == "error")
        QCOMPARE(find("statusSubtitle")->property("text").toString(), state->server().errorMessage());
      QTest::qWait(100);
      const QImage shot = window->grabWindow();
      QVERIFY(!shot.isNull());
      QVERIFY(shot.save(out.filePath(QStringLiteral("server-screen-%1.png").arg(QLatin1String(c.name)))));
    }
  }
};

QTEST_MAIN(TestServerScreen)
#include "tst_server_screen.moc"
