// The desktop server: the server screen in a window that hides to the tray, injecting the
// admitted phone's pointer and key input.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "core/log.h"
#include "core/termination.h"
#include "ui/desktop/server_screen_state.h"
#include "ui/desktop/tray_service.h"
#include "ui/shell/palmdeck_app.h"

#ifndef _WIN32
#include <unistd.h>
#endif

Q_IMPORT_QML_PLUGIN(Palmdeck_DesktopPlugin)

namespace {

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// One server per user session: the ports can be bound only once anyway.
QString instanceSocketName() {
#ifdef _WIN32
  return QStringLiteral("palmdeck-") + qEnvironmentVariable("USERNAME");
#else
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("palmdeck.sock"));
  return QDir::temp().filePath(QStringLiteral("palmdeck-%1.sock").arg(::getuid()));
#endif
}

// True when another instance answered; it shows its window.
bool askRunningInstanceToShow(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
  socket.write("show\n");
  socket.flush();
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool headless = !hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (headless) qputenv("QT_QPA_PLATFORM", "offscreen");

  // 1. The toolkit. QApplication (not QGuiApplication): the tray menu needs widgets.
  qSetMessagePattern(QStringLiteral("%{message}"));
  QApplication app(argc, argv);
  const PalmdeckApp root(/*isMobile=*/PALMDECK_IS_MOBILE != 0);
  QApplication::setApplicationName(PalmdeckApp::title());
  QApplication::setOrganizationName(PalmdeckApp::title());
  QApplication::setDesktopFileName(QStringLiteral("palmdeck"));
  QApplication::setQuitOnLastWindowClosed(false);  // the window hides; quitting is explicit

  const QString socketName = instanceSocketName();
  if (askRunningInstanceToShow(socketName)) {
    PD_LOG(lcApp, "palmdeck: already running — showing its window");
    return 0;
  }
  QLocalServer::removeServer(socketName);  // left behind by a crashed instance
  QLocalServer instanceServer;
  instanceServer.setSocketOptions(QLocalServer::UserAccessOption);
  if (!instanceServer.listen(socketName))
    PD_LOG(lcApp, "palmdeck: cannot listen for a second launch: " + instanceServer.errorString());
  QObject::connect(&instanceServer, &QLocalServer::newConnection, &instanceServer, [&instanceServer] {
    while (QLocalSocket* s = instanceServer.nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
        if (s->readAll().contains("show")) TrayService::instance().showWindow();
        s->disconnectFromServer();
      });
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });

  // SIGINT/SIGTERM end the event loop normally, so the injector releases what it holds
  // and the listening sockets close before the process ends.
  pd::onTerminationSignal([] { QCoreApplication::exit(0); });
  if (headless)
    PD_LOG(lcApp, "palmdeck: no display — running headless; input injection is unavailable");

  // 2-3. The window icon from the asset folder beside the executable.
  const QDir assets(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images")));
  const QString icon = assets.filePath(QStringLiteral("PD_LOGO.png"));
  if (QFile::exists(icon))
    QApplication::setWindowIcon(QIcon(icon));
  else
    PD_LOG(lcApp, "Failed to set window icon: " + icon + " not found");

  // The server screen and its services.
  auto state = std::make_unique<ServerScreenState>(ServerScreenServices::system());
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                   [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.setInitialProperties({{QStringLiteral("screenState"), QVariant::fromValue(state.get())}});
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Desktop/qml/Main.qml")));
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;

  // 4. The tray, then the window shown and focused 2 s later.
  TrayService& tray = TrayService::instance();
  tray.onCloseWithoutTray = [s = state.get()] { s->quitApp(); };
  try {
    tray.initialize(window, assets.filePath(QStringLiteral("tray_icon.ico")));
    QTimer::singleShot(2000, &tray, [&tray] { tray.showWindow(); });
  } catch (const std::exception& e) {
    PD_LOG(lcApp, "Tray initialization failed: " + QString::fromUtf8(e.what()));
  }
  // A phone waiting for the user's answer brings the window forward, from the tray too.
  QObject::connect(state.get(), &ServerScreenState::attentionNeeded, &tray, [&tray] { tray.showWindow(); });

  // The start-up sequence once the first frame is on screen (or shortly after, where
  // nothing is drawn).
  auto started = std::make_shared<bool>(false);
  auto begin = [started, s = state.get()] {
    if (std::exchange(*started, true)) return;
    s->startUp();
  };
  QObject::connect(window, &QQuickWindow::frameSwapped, state.get(), begin, Qt::SingleShotConnection);
  QTimer::singleShot(500, state.get(), begin);

  // On return the window goes first, then the screen state, which stops the server, the
  // responder and the capture.
  return QApplication::exec();
}
