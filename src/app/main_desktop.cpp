// The desktop server: a window that shows the input server's state while it injects the
// admitted phone's pointer and key input.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <QUrl>

#include "core/log.h"
#include "core/termination.h"
#include "ui/shell/palmdeck_app.h"

Q_IMPORT_QML_PLUGIN(Palmdeck_DesktopPlugin)

namespace {

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool headless = !hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (headless) qputenv("QT_QPA_PLATFORM", "offscreen");

  // 1. The toolkit. QApplication (not QGuiApplication): the tray icon needs widgets.
  qSetMessagePattern(QStringLiteral("%{message}"));
  QApplication app(argc, argv);
  const PalmdeckApp root(/*isMobile=*/PALMDECK_IS_MOBILE != 0);
  QApplication::setApplicationName(PalmdeckApp::title());
  QApplication::setOrganizationName(PalmdeckApp::title());
  // SIGINT/SIGTERM end the event loop normally, so the injector releases what it holds
  // and the listening sockets close before the process ends.
  pd::onTerminationSignal([] { QCoreApplication::exit(0); });
  if (headless)
    PD_LOG(lcApp, "palmdeck: no display — running headless; input injection is unavailable");

  // 2-3. The window icon from the asset folder beside the executable.
  const QString icon = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images/PD_LOGO.png"));
  if (QFile::exists(icon))
    QApplication::setWindowIcon(QIcon(icon));
  else
    PD_LOG(lcApp, "Failed to set window icon: " + icon + " not found");

  // 4. The tray arrives with the tray service; until then the window stays on screen.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    PD_LOG(lcApp, "Tray initialization failed: no system tray available");

  // 5. The app, with the light theme and the server screen as its home.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                   [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Desktop/qml/Main.qml")));
  return QApplication::exec();
}
