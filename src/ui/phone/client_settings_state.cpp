/*
 * Backs the phone's home screen. It loads the stored settings, keeps a connection service and a
 * discovery service, and turns their changes into one changed() signal plus the openTrackpad,
 * closeTrackpad and error signals. Setters clamp their value, write it into the settings record
 * and save the whole record. Connecting goes through _connect(), which records the address, seeds
 * discovery with it and awaits the connection; _onConnectionChanged() then reacts to each new
 * state and restarts discovery whenever the link ends. Discovery also restarts when the app moves
 * to or returns from the background.
 */
#include "ui/phone/client_settings_state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "audio/sound_service.h"
#include "core/build_settings.h"
#include "core/log.h"
#include "core/settings_store.h"

ClientSettingsScreenState::ClientSettingsScreenState(Options options, QObject* parent)
    : QObject(parent),
      _store(options.store ? *options.store : pd::phoneSettingsStore()),
      _connection(options.ports),
      _filePort(options.filePort),
      _commandPort(options.commandPort),
      _discoveryPort(options.discovery.probePort) {
  _discovery = std::make_unique<ServerDiscoveryService>(pd::Clock::system(), options.discovery);
  if (options.soundOutput) {
    _sound = std::make_unique<SoundService>(*options.soundOutput);
    // Sound hooks are set only when there is an output. Without one, _sound stays null and volume
    // changes only reach the stored settings.
    _connection.setSoundHooks(_sound.get());
  }
  // Sound follows the settings record this screen holds.
  _connection.setSoundEnabledSource([this] { return _settings.soundEnabled; });
  // Settings load before discovery starts, so the saved addresses are already seeded. The
  // coroutine has no await, so it finishes within this call.
  _loadSettings();
  if (options.startDiscovery) _discovery->start();
  // Back from the background (or going there), discovery starts over on a fresh socket.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, &ClientSettingsScreenState::_onAppStateChanged);
  connect(&_connection, &ConnectionService::changed, this, &ClientSettingsScreenState::_onConnectionChanged);
  // Discovery changes are forwarded straight to changed(), so the server list redraws.
  connect(_discovery.get(), &ServerDiscoveryService::changed, this, &ClientSettingsScreenState::changed);
}

ClientSettingsScreenState::~ClientSettingsScreenState() {
  // Signals are cut first, so anything dispose() emits no longer reaches this object while it is
  // being destroyed.
  disconnect(_discovery.get(), nullptr, this, nullptr);
  disconnect(&_connection, nullptr, this, nullptr);
  _connection.dispose();
  _discovery->dispose();
}

QCoro::Task<> ClientSettingsScreenState::_loadSettings() {
  _settings = AppSettings::load(_store);
  _loaded = true;
  // The field prefers the last connected address. With none, it keeps any text already typed, and
  // otherwise starts from a prefilled prefix.
  if (!_settings.lastIp.isEmpty())
    _ipText = _settings.lastIp;
  else if (_ipText.isEmpty())
    _ipText = QStringLiteral("192.168.1.");
  // The saved addresses plus the last one are given to discovery as known servers.
  QStringList seeds = _settings.savedIps;
  if (!_settings.lastIp.isEmpty()) seeds << _settings.lastIp;
  _discovery->applyKnownServers(seeds);
  emit changed();
  co_return;
}

QString ClientSettingsScreenState::connectionState() const {
  switch (_connection.state()) {
    case ConnectionState::connected: return QStringLiteral("connected");
    case ConnectionState::connecting: return QStringLiteral("connecting");
    case ConnectionState::error: return QStringLiteral("error");
    case ConnectionState::disconnected: return QStringLiteral("disconnected");
  }
  // Reached only for a state value outside the listed cases; the same holds for the two switches
  // below.
  return {};
}

QString ClientSettingsScreenState::statusText() const {
  switch (_connection.state()) {
    case ConnectionState::connected: return QStringLiteral("Connected");
    case ConnectionState::connecting: return QStringLiteral("Connecting");
    case ConnectionState::error: return QStringLiteral("Error");
    case ConnectionState::disconnected: return QStringLiteral("Offline");
  }
  return {};
}

QColor ClientSettingsScreenState::statusColor() const {
  switch (_connection.state()) {
    case ConnectionState::connected: return QColor(0xFF2E9E5B);
    case ConnectionState::connecting: return QColor(0xFFFF9800);
    case ConnectionState::error: return QColor(0xFFD64545);
    case ConnectionState::disconnected: return QColor(0xFF8A94A6);
  }
  return {};
}

QVariantList ClientSettingsScreenState::servers() const {
  QVariantList list;
  // Each server becomes a map with name, address, platform and running keys for the list view.
  for (const DiscoveredServer& s : _discovery->servers()) {
    QVariantMap m;
    m.insert(QStringLiteral("name"), s.name);
    m.insert(QStringLiteral("address"), s.address);
    m.insert(QStringLiteral("platform"), s.platform);
    m.insert(QStringLiteral("running"), s.running);
    list << m;
  }
  return list;
}

void ClientSettingsScreenState::_onAppStateChanged(Qt::ApplicationState state) {
  // Suspended and Hidden both count as background. The flag makes discovery restart once per
  // transition: for example, Hidden followed by Suspended restarts it once. Inactive changes
  // nothing.
  const bool background = state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden;
  if (background && !_inBackground) {
    _inBackground = true;
    _discovery->start();
  } else if (state == Qt::ApplicationActive && _inBackground) {
    _inBackground = false;
    _discovery->start();
  }
}

QString ClientSettingsScreenState::serverPlatform() const {
  const QString ip = _connection.serverIp();
  if (ip.isEmpty()) return QString();
  for (const DiscoveredServer& s : _discovery->servers())
    if (s.address == ip && s.platform != QLatin1StringView("unknown")) return s.platform;
  return QString();
}

void ClientSettingsScreenState::setShowManualEntry(bool on) {
  if (_showManualEntry == on) return;
  _showManualEntry = on;
  emit changed();
}

// Only digits and points are kept: the field takes IPv4 addresses.
void ClientSettingsScreenState::setIpText(const QString& text) {
  QString filtered;
  for (const QChar c : text)
    if (c.isDigit() || c == QLatin1Char('.')) filtered += c;
  if (filtered == _ipText) {
    if (filtered != text) emit changed();  // redraw the field without the dropped characters
    return;
  }
  _ipText = filtered;
  emit changed();
}

void ClientSettingsScreenState::_save() { _settings.save(_store); }

void ClientSettingsScreenState::setMouseSpeed(double v) {
  // Out-of-range values are clamped, so 5.0 becomes 4.0. Every setter here saves the whole
  // settings record.
  _settings.mouseSpeed = std::clamp(v, 0.3, 4.0);
  emit changed();
  _save();
}

void ClientSettingsScreenState::setScrollSpeed(double v) {
  _settings.scrollSpeed = std::clamp(v, 0.3, 3.0);
  emit changed();
  _save();
}

QString ClientSettingsScreenState::speedWord(double v) {
  // The thresholds are checked in order, so 1.0 gives Slow and 1.8 gives Fast.
  if (v < 0.8) return QStringLiteral("Very slow");
  if (v < 1.2) return QStringLiteral("Slow");
  if (v < 1.8) return QStringLiteral("Normal");
  if (v < 2.5) return QStringLiteral("Fast");
  return QStringLiteral("Very fast");
}

void ClientSettingsScreenState::setInvertScroll(bool on) {
  _settings.invertScroll = on;
  emit changed();
  _save();
}

void ClientSettingsScreenState::setShowTrail(bool on) {
  _settings.showTrail = on;
  emit changed();
  _save();
}

void ClientSettingsScreenState::setSoundEnabled(bool on) {
  _settings.soundEnabled = on;
  _save();
  emit changed();
}

void ClientSettingsScreenState::setSoundVolumeSetting(double volume) {
  _settings.soundVolume = std::clamp(volume, 0.0, 1.0);
  _save();
  emit changed();
}

void ClientSettingsScreenState::setSoundVolume(double volume, bool enabled) {
  // wasEnabled is read before the write, so a change from off to on can be detected below.
  const bool wasEnabled = _settings.soundEnabled;
  _settings.soundVolume = std::clamp(volume, 0.0, 1.0);
  _settings.soundEnabled = enabled;
  _save();
  if (_sound) {
    // Muting sets the output to 0 but keeps the stored volume. For example, 0.7 with enabled false
    // stores 0.7 and plays at 0.
    _sound->setVolume(enabled ? _settings.soundVolume : 0.0);
    // Unmuting on the trackpad starts playback for the connected PC if it was not running.
    if (enabled && !wasEnabled && _connection.state() == ConnectionState::connected &&
        !_connection.serverIp().isEmpty())
      _sound->onConnected(_connection.serverIp());
  }
  emit changed();
}

QString ClientSettingsScreenState::downloadPageUrl() { return pd::build::productPageUrl(); }
QString ClientSettingsScreenState::websiteHost() { return QString::fromUtf8(pd::build::kWebsiteHost); }
QString ClientSettingsScreenState::supportAddress() { return QString::fromUtf8(pd::build::kSupportAddress); }

void ClientSettingsScreenState::copyDownloadLink() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(downloadPageUrl());
  // The notice shows even when no clipboard is available.
  emit snack(QStringLiteral("Download link copied"), 4000);
}

QCoro::Task<> ClientSettingsScreenState::_connect() {
  // The filtered field text is used, so connectToServer() connects to the address as setIpText()
  // left it.
  const QString address = _ipText.trimmed();
  if (address.isEmpty()) {
    emit errorShown(QStringLiteral("Please enter the PC's IP address"));
    co_return;
  }
  // The guard detects this object being destroyed while the connection is awaited.
  QPointer<ClientSettingsScreenState> self(this);
  // The address is saved and seeded into discovery before the attempt, so it is kept even if
  // connecting fails.
  _settings.addIP(address, _store);
  const QStringList seed{address};
  _discovery->applyKnownServers(seed);
  emit changed();
  co_await _connection.connect(address);
  if (!self) co_return;
  emit changed();
}

void ClientSettingsScreenState::connectToServer(const QString& address) {
  // A second request while one connect runs is ignored until it ends.
  if (_connection.state() == ConnectionState::connecting) return;
  setIpText(address);
  _connect();
}

void ClientSettingsScreenState::disconnectFromServer() { _connection.disconnect(); }
void ClientSettingsScreenState::refreshDiscovery() { _discovery->start(); }

void ClientSettingsScreenState::removeSavedIp(const QString& address) {
  _settings.removeIP(address, _store);
  emit changed();
}

void ClientSettingsScreenState::trackpadClosed() {
  // A connection that is still in progress is left running.
  if (_connection.state() == ConnectionState::connected) _connection.disconnect();
}

void ClientSettingsScreenState::_onConnectionChanged() {
  // The previous state shows whether the trackpad was open, since only a connected link opens it.
  const ConnectionState previous = std::exchange(_lastState, _connection.state());
  // changed() fires before the trackpad signals, so the screen's properties already show the new
  // state.
  emit changed();
  switch (_connection.state()) {
    case ConnectionState::error: {
      emit errorShown(_connection.errorMessage());
      if (previous == ConnectionState::connected) emit closeTrackpad();
      // Discovery restarts 200 ms later only if the state is still error; any state change within
      // those 200 ms cancels the restart.
      QTimer::singleShot(200, this, [this] {
        if (_connection.state() == ConnectionState::error) _discovery->start();
      });
      break;
    }
    case ConnectionState::connected:
      emit openTrackpad();
      break;
    case ConnectionState::disconnected:
      if (previous == ConnectionState::connected) emit closeTrackpad();
      _discovery->start();
      break;
    case ConnectionState::connecting:
      break;
  }
}
