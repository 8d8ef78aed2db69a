// The phone role: splash, home screen with the servers nearby, and the trackpad. Runs as a
// Linux touch app here (a mouse acts as one finger); the same code targets Android.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QUrl>
#include <memory>

#include "audio/audio_sink_output.h"
#include "core/termination.h"
#include "ui/phone/client_settings_state.h"
#include "ui/shell/palmdeck_app.h"

Q_IMPORT_QML_PLUGIN(Palmdeck_PhonePlugin)

int main(int argc, char* argv[]) {
  qSetMessagePattern(QStringLiteral("%{message}"));
  QGuiApplication app(argc, argv);
  const PalmdeckApp root(/*isMobile=*/true);
  QGuiApplication::setApplicationName(PalmdeckApp::title());
  QGuiApplication::setOrganizationName(PalmdeckApp::title());
  pd::onTerminationSignal([] { QCoreApplication::exit(0); });

  AudioSinkOutput sound;
  ClientSettingsScreenState::Options options;
  options.soundOutput = &sound;
  auto home = std::make_unique<ClientSettingsScreenState>(options);

  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                   [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue(home.get())}});
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palmdeck/Phone/qml/PhoneMain.qml")));
  return QGuiApplication::exec();
}
