/*
 * Declares the home screen's state object for QML. Every property except the ports and the fixed
 * link texts reports through the single changed() signal, so any change refreshes them all.
 * Settings properties read from the AppSettings record, connection properties from the
 * ConnectionService held by value, and the server list and sweep status from the discovery service
 * the constructor creates. The invokable methods start connections, discovery sweeps and clipboard
 * actions, and the signals drive the page's errors, snack notices and the trackpad page.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <memory>

#include "discovery/server_discovery_service.h"
#include "input/connection_service.h"
#include "phone/app_settings.h"

class SoundService;
class PcmOutput;

// The phone's home screen: the servers found nearby, the manual and recent connections,
// the speed and option settings, and the connection the trackpad screen drives.
class ClientSettingsScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString connectionState READ connectionState NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
  Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
  Q_PROPERTY(QString serverIp READ serverIp NOTIFY changed)
  Q_PROPERTY(QString serverPlatform READ serverPlatform NOTIFY changed)
  Q_PROPERTY(int filePort READ filePort CONSTANT)
  Q_PROPERTY(int commandPort READ commandPort CONSTANT)
  Q_PROPERTY(int discoveryPort READ discoveryPort CONSTANT)
  Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
  Q_PROPERTY(QString sweepStatus READ sweepStatus NOTIFY changed)
  Q_PROPERTY(bool showManualEntry READ showManualEntry WRITE setShowManualEntry NOTIFY changed)
  Q_PROPERTY(QString ipText READ ipText WRITE setIpText NOTIFY changed)
  Q_PROPERTY(QStringList savedIps READ savedIps NOTIFY changed)
  Q_PROPERTY(QString lastIp READ lastIp NOTIFY changed)
  Q_PROPERTY(bool showConnectionLost READ showConnectionLost NOTIFY changed)
  Q_PROPERTY(double mouseSpeed READ mouseSpeed WRITE setMouseSpeed NOTIFY changed)
  Q_PROPERTY(double scrollSpeed READ scrollSpeed WRITE setScrollSpeed NOTIFY changed)
  Q_PROPERTY(QString mouseSpeedWord READ mouseSpeedWord NOTIFY changed)
  Q_PROPERTY(QString scrollSpeedWord READ scrollSpeedWord NOTIFY changed)
  Q_PROPERTY(bool invertScroll READ invertScroll WRITE setInvertScroll NOTIFY changed)
  Q_PROPERTY(bool showTrail READ showTrail WRITE setShowTrail NOTIFY changed)
  Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY changed)
  Q_PROPERTY(double soundVolume READ soundVolume WRITE setSoundVolumeSetting NOTIFY changed)
  Q_PROPERTY(QString downloadPageUrl READ downloadPageUrl CONSTANT)
  Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
  Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)

 public:
  // Construction inputs. The defaults give the phone's own store, discovery started at once and no
  // sound.
  struct Options {
    QSettings* store = nullptr;  // null: the phone's preferences store
    ConnectionService::Ports ports;
    ServerDiscoveryService::Options discovery;
    // False leaves discovery idle until refreshDiscovery() or an app state change starts it.
    bool startDiscovery = true;
    PcmOutput* soundOutput = nullptr;  // where the PC's sound plays; null: no sound
    quint16 filePort = pd::kFilePort;  // the PC's file and command ports, for the tools
    quint16 commandPort = pd::kCommandPort;
  };

  // Loads the settings and seeds discovery during construction, so loaded is already true
  // afterwards.
  explicit ClientSettingsScreenState(Options options, QObject* parent = nullptr);
  ~ClientSettingsScreenState() override;

  bool loaded() const { return _loaded; }
  QString connectionState() const;
  QString statusText() const;
  QColor statusColor() const;
  QString serverName() const { return _connection.serverName(); }
  QString serverIp() const { return _connection.serverIp(); }
  // The connected PC's platform as its discovery answer named it; empty when not known.
  QString serverPlatform() const;
  int filePort() const { return _filePort; }
  int commandPort() const { return _commandPort; }
  int discoveryPort() const { return _discoveryPort; }
  QVariantList servers() const;
  QString sweepStatus() const { return _discovery->sweepStatus(); }
  bool showManualEntry() const { return _showManualEntry; }
  void setShowManualEntry(bool on);
  QString ipText() const { return _ipText; }
  void setIpText(const QString& text);
  QStringList savedIps() const { return _settings.savedIps; }
  QString lastIp() const { return _settings.lastIp; }
  // True only after a failed connection, and only when a last address exists.
  bool showConnectionLost() const {
    return _connection.state() == ConnectionState::error && !_settings.lastIp.isEmpty();
  }
  double mouseSpeed() const { return _settings.mouseSpeed; }
  void setMouseSpeed(double v);
  double scrollSpeed() const { return _settings.scrollSpeed; }
  void setScrollSpeed(double v);
  static QString speedWord(double v);
  QString mouseSpeedWord() const { return speedWord(_settings.mouseSpeed); }
  QString scrollSpeedWord() const { return speedWord(_settings.scrollSpeed); }
  bool invertScroll() const { return _settings.invertScroll; }
  void setInvertScroll(bool on);
  bool showTrail() const { return _settings.showTrail; }
  void setShowTrail(bool on);
  bool soundEnabled() const { return _settings.soundEnabled; }
  // The sound settings card: stored only; playback follows at the next connection.
  void setSoundEnabled(bool on);
  // Clamps the value to 0..1 and stores it. Unlike setSoundVolume(), it does not touch the playing
  // output.
  void setSoundVolumeSetting(double volume);
  double soundVolume() const { return _settings.soundVolume; }
  static QString downloadPageUrl();
  static QString websiteHost();
  static QString supportAddress();

  const AppSettings& settings() const { return _settings; }
  ConnectionService& connection() { return _connection; }
  ServerDiscoveryService& discovery() { return *_discovery; }

  // Public, so callers can run them directly. connectTyped() uses the field text and, unlike
  // connectToServer(), does not check for a connect that is already running.
  QCoro::Task<> _loadSettings();
  QCoro::Task<> _connect();
  Q_INVOKABLE void connectTyped() { _connect(); }
  Q_INVOKABLE void connectToServer(const QString& address);
  Q_INVOKABLE void disconnectFromServer();
  Q_INVOKABLE void refreshDiscovery();
  Q_INVOKABLE void removeSavedIp(const QString& address);
  Q_INVOKABLE void copyDownloadLink();
  // The trackpad page closed: the connection ends with it.
  Q_INVOKABLE void trackpadClosed();
  // The trackpad's volume control. It stores volume and on/off together and applies them to the
  // output at once.
  Q_INVOKABLE void setSoundVolume(double volume, bool enabled);

 signals:
  // The one notify signal shared by nearly all properties.
  void changed();
  // errorShown carries a message for the page; snack carries a notice and its duration in
  // milliseconds.
  void errorShown(const QString& message);
  void snack(const QString& message, int durationMs);
  // Emitted when the connection becomes connected. closeTrackpad follows when a connected link
  // ends in error or disconnect.
  void openTrackpad();
  void closeTrackpad();

 private:
  void _onConnectionChanged();
  void _save();

  // Held by reference, so the store passed in must outlive this object.
  QSettings& _store;
  AppSettings _settings;
  bool _loaded = false;
  bool _showManualEntry = false;
  QString _ipText;
  // Declared among the fields. It drives discovery restarts using _inBackground below.
  void _onAppStateChanged(Qt::ApplicationState state);
  bool _inBackground = false;
  // Held by value and built from Options::ports. It is constructed before the body creates
  // _discovery.
  ConnectionService _connection;
  quint16 _filePort, _commandPort, _discoveryPort;  // the PC's ports, for the tools
  std::unique_ptr<ServerDiscoveryService> _discovery;
  std::unique_ptr<SoundService> _sound;
  // The state seen at the last change, so _onConnectionChanged() can compare old and new.
  ConnectionState _lastState = ConnectionState::disconnected;
};
