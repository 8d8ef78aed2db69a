/*
 * Drives the server page. A bundle of injected services (firewall, settings, autostart, cursor,
 * discovery, clipboard, updates) lets it run against the real system or substitutes. startUp runs
 * once in a fixed order: firewall check and settings load, a silent update check, the page, start
 * at login, discovery, the server, a self-connection, then the audio list. Server changes fan out
 * to the page, cursor, audio and firewall help. Dialogs go to QML as maps keyed by id, and their
 * callbacks stay in _dialogs until dialogAction picks one; coroutines recheck a QPointer after
 * each await because the screen can be destroyed meanwhile.
 */
#include "ui/desktop/server_screen_state.h"

#include <QClipboard>
#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "core/build_settings.h"
#include "core/delay.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/version.h"
#include "desktop/auto_start_service.h"
#include "desktop/cursor_service.h"
#include "discovery/discovery_service.h"
#include "files/file_transfer_server.h"
#include "input/data_usage.h"
#include "ui/desktop/tray_service.h"

namespace {

// Fixed at compile time, so each platform branch below picks its texts and commands without a
// runtime check.
constexpr bool kWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

// Colours of the light theme used by the screen's texts and dialogs.
const QColor kGrey(0xFF5B6B7C);
const QColor kAmber(0xFFC77700);
const QColor kCyan(0xFF00B4D8);
const QColor kGreen(0xFF2E9E5B);
const QColor kRed(0xFFD64545);

void log(const QString& line) { PD_LOG(lcApp, line); }

// Takes the settings by value, so the record being saved lives for the whole await.
QCoro::Task<> saveRecord(ServerSettings settings) { co_await settings.save(); }
QCoro::Task<> setAutoStartTo(bool on) {
  if (on)
    co_await AutoStartService::enable();
  else
    co_await AutoStartService::disable();
}

// The caller joins the lines with newlines, so each empty string becomes a blank line between
// paragraphs.
QStringList firewallHelpLines(const QString& fixCommand) {
  if (kWindows)
    return {QStringLiteral("Windows is blocking Palmdeck from receiving connections."), QString(),
            QStringLiteral("Discovery uses a UDP port, and Windows never prompts for UDP — it silently drops those "
                           "packets, so phones cannot find this server (typing the IP by hand still works)."),
            QString(),
            QStringLiteral("Fastest fix: \"Fix it for me\" and approve the UAC prompt. Otherwise allow the app in "
                           "Windows Security:"),
            QString(), QStringLiteral("1. Click \"Allow access\" below"),
            QStringLiteral("2. In Windows Security, click \"Allow another app…\""),
            QStringLiteral("3. Browse and select Palmdeck"),
            QStringLiteral("4. Make sure both Private and Public are checked"),
            QStringLiteral("5. Click OK and reconnect from your phone")};
  QStringList lines{QStringLiteral("The firewall is blocking Palmdeck from receiving connections."), QString(),
                    QStringLiteral("Discovery uses a UDP port; while it is blocked phones cannot find this server "
                                   "(typing the IP by hand still works)."),
                    QString(),
                    QStringLiteral("Fastest fix: \"Fix it for me\" and enter your password. Otherwise open the "
                                   "firewall settings and allow TCP 52001 and 52003 and UDP 52002 and 52004.")};
  // The terminal command is appended only when the firewall check supplied one.
  if (!fixCommand.isEmpty()) lines << QString() << QStringLiteral("Or run in a terminal:") << fixCommand;
  return lines;
}

}  // namespace

// The real wiring: each entry calls the operating system or a desktop service.
ServerScreenServices ServerScreenServices::system() {
  ServerScreenServices s;
  s.ensureFirewallRules = [] { return FirewallService::ensureRules(); };
  s.addFirewallRulesElevated = [] { return FirewallService::addRulesElevated(); };
  s.openFirewallSettings = [] { return FirewallService::openFirewallSettings(); };
  s.loadSettings = [] { return ServerSettings::load(); };
  s.saveSettings = [](ServerSettings settings) { return saveRecord(settings); };
  s.autoStartEnabled = [] { return AutoStartService::isEnabled(); };
  s.setAutoStart = [](bool on) { return setAutoStartTo(on); };
  s.applyCursor = [] { CursorService::instance().applyPDCursor(); };
  s.restoreCursor = [] { CursorService::instance().restoreDefaultCursor(); };
  // One discovery instance is shared by the start and stop lambdas, so stop reaches the same
  // responder that start launched.
  auto discovery = std::make_shared<DiscoveryService>();
  s.startDiscovery = [discovery](std::function<bool()> running) { discovery->start(std::move(running)); };
  s.stopDiscovery = [discovery] { discovery->stop(); };
  s.openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
  s.copyText = [](const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  };
  s.openSoundSettings = [] {
    // Returns whether the process launched; openSoundSettings logs a false result.
    if (kWindows) return QProcess::startDetached(QStringLiteral("control"), {QStringLiteral("mmsys.cpl,,1")});
    return QProcess::startDetached(QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")});
  };
  s.quitProcess = [] { TrayService::instance().quitApp(); };
  s.fileServerFactory = [] { return std::make_unique<FileTransferServer>(); };
  s.updates = std::make_unique<UpdateService>();
  return s;
}

ServerScreenState::ServerScreenState(ServerScreenServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _server(_services.ports, DataUsage::instance(), this) {
  // When none is injected, a default update service is created so later calls can dereference it
  // without a check.
  if (!_services.updates) _services.updates = std::make_unique<UpdateService>(QString());
  // An injected store takes precedence over the desktop settings store.
  _admission = std::make_unique<PhoneAdmission>(_services.store ? *_services.store : pd::desktopSettingsStore());
  // Audio starts with both switches off because startUp loads the stored values later; until
  // settings exist, its callback saves nothing.
  _audio = std::make_unique<DesktopAudio>(
      false, false,
      [this](bool on, bool lowLatency) {
        if (!_settings) return;
        _settings->audioEnabled = on;
        _settings->audioLowLatency = lowLatency;
        _saveSettings();
      },
      _services.audioPort);
  connect(_audio.get(), &DesktopAudio::changed, this, &ServerScreenState::changed);
  connect(_audio.get(), &DesktopAudio::errorMessage, this, [this](const QString& text) { _showSnack(text, true); });

  // 1. The server's state drives the page, the cursor, the audio and the firewall help.
  connect(&_server, &ServerService::changed, this, &ServerScreenState::_onServerChanged);
  connect(&DataUsage::instance(), &DataUsage::changed, this, &ServerScreenState::usageChanged);
  // A phone not allowed yet waits for the user.
  if (_services.fileServerFactory) _server.setFileServerFactory(_services.fileServerFactory);
  // Every incoming address goes through PhoneAdmission before the server accepts it.
  _server.setAdmissionCheck([this](QString address) { return _admission->admit(std::move(address)); });
  connect(_admission.get(), &PhoneAdmission::promptRequested, this, &ServerScreenState::_askAboutPhone);
  connect(_admission.get(), &PhoneAdmission::changed, this, &ServerScreenState::changed);
  // Once a phone is decided, its dialog is closed through the same "phone:" id it was opened with.
  connect(_admission.get(), &PhoneAdmission::decided, this,
          [this](const QString& address) { emit dialogClosed(QStringLiteral("phone:") + address); });
  // 2. The tray menu's about, help and update entries.
  TrayService& tray = TrayService::instance();
  // These hooks capture this, which is why the destructor clears all three.
  tray.onShowAbout = [this] { showAboutDialog(); };
  tray.onShowHelp = [this] { showHelpDialog(); };
  tray.onCheckForUpdates = [this] { checkForUpdates(true); };
  // 3. Decoded input to the injector; listening before the server starts misses nothing.
  _dispatch = std::make_unique<EventDispatch>(_server);
}

// Set first, so server signals, dialogs and snacks raised during teardown are ignored.
ServerScreenState::~ServerScreenState() {
  _disposed = true;
  TrayService& tray = TrayService::instance();
  tray.onShowAbout = nullptr;
  tray.onShowHelp = nullptr;
  tray.onCheckForUpdates = nullptr;
  if (_services.restoreCursor) _services.restoreCursor();
  _audio.reset();  // ends a running capture
  _dispatch.reset();
  // Disconnecting before dispose keeps _onServerChanged from running on the server's final state
  // change.
  disconnect(&_server, nullptr, this, nullptr);
  _server.dispose();
  if (_services.stopDiscovery) _services.stopDiscovery();
}

// ---- start-up ------------------------------------------------------------------------

QCoro::Task<> ServerScreenState::startUp() {
  // Every await below is followed by a check of this pointer, since the screen may be gone on
  // resume.
  QPointer<ServerScreenState> self(this);
  // 1. The firewall check and the settings, side by side.
  QCoro::Task<FirewallResult> firewallTask = _services.ensureFirewallRules();
  ServerSettings settings;
  try {
    settings = co_await _services.loadSettings();
  } catch (const std::exception& e) {
    // A failed load keeps the default-constructed settings.
    log(QStringLiteral("ServerSettings: could not load the settings (%1) — using the defaults").arg(QString::fromUtf8(e.what())));
  }
  FirewallResult firewall;
  try {
    firewall = co_await std::move(firewallTask);
  } catch (const std::exception& e) {
    log(QStringLiteral("[PD-FIREWALL] check failed: ") + QString::fromUtf8(e.what()));
    // A failed check marks everything allowed, so this check raises no firewall warning.
    firewall.tcpAllowed = firewall.udpAllowed = firewall.audioAllowed = firewall.discoveryAllowed = true;
  }
  if (!self) co_return;
  // 2. The silent update check; the page stays on its placeholder meanwhile.
  if (!_autoCheckDone) {
    _autoCheckDone = true;
    co_await _checkForUpdates(false);
    if (!self) co_return;
  }
  // 3. The page with the loaded options.
  _firewall = firewall;
  _settings = settings;
  // Clearing _loading together with setting _settings is what switches the page from its
  // placeholder to the options.
  _loading = false;
  _audio->loadSwitches(settings.audioEnabled, settings.audioLowLatency);
  emit changed();
  // 4. Start at login as the system has it.
  co_await _syncStartAtLogin();
  if (!self) co_return;
  // 5. The discovery responder answers while the server accepts phones.
  if (_services.startDiscovery)
    _services.startDiscovery([this, self] {
      // self is captured, so a call after the screen is destroyed answers false.
      return self && (_server.state() == ServerState::waitingForClient || _server.state() == ServerState::clientConnected);
    });
  // 6. The input server.
  co_await _server.start();
  if (!self) co_return;
  // 7. The unanswered self-connection.
  if (!co_await pd::Delay(this, _services.selfConnectDelayMs)) co_return;
  _selfConnect();
  // 8. The audio devices for the source chooser.
  if (_services.listAudioDevices) co_await _audio->loadAudioSourceInfo();
}

// Opens (and keeps) a TCP connection to the server's own address without a handshake.
void ServerScreenState::_selfConnect() {
  // Parented to the screen, so a socket still open is freed along with it.
  auto* socket = new QTcpSocket(this);
  // Falls back to the default control port when the server reports port zero.
  socket->connectToHost(_server.localIP(), _server.tcpPort() ? _server.tcpPort() : pd::kControlPort);
  // After half a second a socket that has not connected is released, while a connected one stays
  // open.
  QTimer::singleShot(500, socket, [socket] {
    if (socket->state() != QAbstractSocket::ConnectedState) socket->deleteLater();
  });
}

QCoro::Task<> ServerScreenState::_syncStartAtLogin() {
  QPointer<ServerScreenState> self(this);
  try {
    const bool enabled = co_await _services.autoStartEnabled();
    // If settings have not loaded yet, the system value is dropped and nothing is saved.
    if (!self || !_settings) co_return;
    _settings->startAtLogin = enabled;
    emit changed();
    // The system's value overrides the stored one and is written back.
    co_await _services.saveSettings(*_settings);
  } catch (const std::exception& e) {
    log(QStringLiteral("Failed to read start-at-login state: ") + QString::fromUtf8(e.what()));
  }
}

// ---- server state ----------------------------------------------------------------------

void ServerScreenState::_onServerChanged() {
  if (_disposed) return;
  emit changed();
  _updateCursor();
  _audio->onServerStateChanged(_server.state());
  // Only the error state reads the message.
  if (_server.state() == ServerState::error) _onServerError(_server.errorMessage());
}

// The input port could not be bound: a firewall or another program holds it.
void ServerScreenState::_onServerError(const QString& message) {
  // Matches the word bind or that numeric code anywhere in the message; any other error shows
  // nothing extra.
  if (message.contains(QLatin1String("bind")) || message.contains(QLatin1String("10048"))) _showFirewallHelp();
}

void ServerScreenState::_updateCursor() {
  // Until settings load, the custom cursor is never applied and the default is restored instead.
  if (_server.state() == ServerState::clientConnected && _settings && _settings->usePDCursor) {
    if (_services.applyCursor) _services.applyCursor();
  } else if (_services.restoreCursor) {
    _services.restoreCursor();
  }
}

QString ServerScreenState::statusTitle() const {
  switch (_server.state()) {
    case ServerState::stopped: return QStringLiteral("Server stopped");
    case ServerState::starting: return QStringLiteral("Starting…");
    case ServerState::waitingForClient: return QStringLiteral("Waiting for phone");
    case ServerState::clientConnected: return QStringLiteral("Phone connected");
    case ServerState::error: return QStringLiteral("Error");
  }
  return {};
}

QString ServerScreenState::statusSubtitle() const {
  switch (_server.state()) {
    case ServerState::stopped: return QStringLiteral("Tap Start to begin");
    case ServerState::starting: return QStringLiteral("Opening ports");
    case ServerState::waitingForClient: return QStringLiteral("Open Palmdeck on your phone");
    case ServerState::clientConnected: return _server.clientIP();
    case ServerState::error: return _server.errorMessage();
  }
  return {};
}

QColor ServerScreenState::statusColor() const {
  switch (_server.state()) {
    case ServerState::stopped: return kGrey;
    case ServerState::starting: return kAmber;
    case ServerState::waitingForClient: return kCyan;
    case ServerState::clientConnected: return kGreen;
    case ServerState::error: return kRed;
  }
  // Reached only for a state outside the five cases, which gives an invalid colour.
  return {};
}

QString ServerScreenState::address() const {
  const QString ip = _server.localIP();
  return ip.isEmpty() || ip == QLatin1String("0.0.0.0") ? QStringLiteral("—") : ip;
}

bool ServerScreenState::running() const {
  // Starting, waiting and connected all count as running.
  return _server.state() != ServerState::stopped && _server.state() != ServerState::error;
}

QString ServerScreenState::received() const { return DataUsage::instance().received(); }
QString ServerScreenState::sent() const { return DataUsage::instance().sent(); }

void ServerScreenState::start() { _server.start(); }
void ServerScreenState::stop() { _server.stop(); }
// The returned task is not awaited; restart returns at once.
void ServerScreenState::restart() { _restart(); }

QCoro::Task<> ServerScreenState::_restart() {
  QPointer<ServerScreenState> self(this);
  // The stop finishes before the start begins, then a delayed self-connection follows, as in
  // startUp.
  co_await _server.stop();
  if (!self) co_return;
  co_await _server.start();
  if (!self || !co_await pd::Delay(this, _services.selfConnectDelayMs)) co_return;
  _selfConnect();
}

void ServerScreenState::copyIP() {
  if (_services.copyText) _services.copyText(_server.localIP());
  _showSnack(QStringLiteral("IP address copied"));
}

// ---- audio -----------------------------------------------------------------------------

QStringList ServerScreenState::audioDevices() const {
  QStringList names;
  for (const AudioDevice& d : _audio->devices()) names << d.name;
  return names;
}

QVariantList ServerScreenState::audioDeviceLoopback() const {
  QVariantList flags;
  for (const AudioDevice& d : _audio->devices()) flags << d.isLoopback;
  return flags;
}

int ServerScreenState::selectedDevice() const {
  const auto selected = _audio->selectedDevice();
  // -1 means no selection; the index is found through AudioDevice equality in the device list.
  return selected ? static_cast<int>(_audio->devices().indexOf(*selected)) : -1;
}

QString ServerScreenState::noLoopbackText() {
  if (kWindows)
    return QStringLiteral("No loopback device found. Enable Stereo Mix in Windows (Sounds → Recording → show "
                          "disabled devices) or install VB-Cable to stream system audio.");
  return QStringLiteral("No loopback device found. Make the output's monitor source available in PulseAudio or "
                        "PipeWire (Volume Control → Input Devices → show monitors) to stream system audio.");
}

void ServerScreenState::setAudioOn(bool on) { _audio->toggleAudioStreaming(on); }
void ServerScreenState::setLowLatency(bool on) {
  // Ignored until settings load, since the audio callback would have nowhere to save the change.
  if (_settings) _audio->toggleAudioLowLatency(on);
}
void ServerScreenState::chooseDevice(int index) {
  const QList<AudioDevice> devices = _audio->devices();
  // Out-of-range indices, including -1, are ignored.
  if (index >= 0 && index < devices.size()) _audio->applyAudioDevice(devices[index]);
}
void ServerScreenState::openSoundSettings() {
  // Logs only when the service exists and reports that the launch failed.
  if (_services.openSoundSettings && !_services.openSoundSettings()) log(QStringLiteral("Could not open the sound settings"));
}

// ---- options ---------------------------------------------------------------------------

QCoro::Task<> ServerScreenState::_saveSettings() {
  // Before settings load there is nothing to save; a save error is logged and swallowed.
  if (!_settings) co_return;
  try {
    co_await _services.saveSettings(*_settings);
  } catch (const std::exception& e) {
    log(QStringLiteral("ServerSettings: could not save: ") + QString::fromUtf8(e.what()));
  }
}

void ServerScreenState::setUsePDCursor(bool on) { _setUsePDCursor(on); }

QCoro::Task<> ServerScreenState::_setUsePDCursor(bool on) {
  if (!_settings) co_return;
  QPointer<ServerScreenState> self(this);
  // The page sees the new value at once, before the save finishes.
  _settings->usePDCursor = on;
  emit changed();
  co_await _saveSettings();
  // The cursor is refreshed after the save, and only if the screen survived it.
  if (self) _updateCursor();
}

void ServerScreenState::setStartAtLogin(bool on) { _setStartAtLogin(on); }

QCoro::Task<> ServerScreenState::_setStartAtLogin(bool on) {
  QPointer<ServerScreenState> self(this);
  try {
    // The system is changed first; the stored option and the switch follow only if that succeeds.
    co_await _services.setAutoStart(on);
    if (!self) co_return;
    if (_settings) {
      _settings->startAtLogin = on;
      emit changed();
      co_await _services.saveSettings(*_settings);
    }
  } catch (const std::exception& e) {
    log(QStringLiteral("Could not update startup setting: ") + QString::fromUtf8(e.what()));
    if (!self) co_return;
    emit changed();  // the switch shows the previous value again
    _showSnack(QStringLiteral("Could not update startup setting"), true);
  }
}

void ServerScreenState::setConfirmNewPhones(bool on) { _admission->setConfirmNewPhones(on); }
void ServerScreenState::removeTrustedPhone(const QString& address) { _admission->removeTrusted(address); }

void ServerScreenState::_askAboutPhone(const QString& address) {
  // Raised before the dialog so the window can come forward for a pending phone.
  emit attentionNeeded();
  // The id "phone:" plus the address matches the dialogClosed emitted when admission decides, and
  // keeps dialogs for different phones apart.
  _showDialog(QStringLiteral("phone:") + address, QStringLiteral("Allow this phone?"), QStringLiteral("📱"), kAmber,
              QStringLiteral("A phone at %1 wants to connect. Once allowed it controls this PC's pointer and keyboard "
                             "and can open its files and run commands.\nAllow it only if it is your phone.")
                  .arg(address),
              {{QStringLiteral("deny"), QStringLiteral("Deny"), QStringLiteral("text"),
                [this, address] { _admission->decide(address, false); }},
               {QStringLiteral("allow"), QStringLiteral("Allow"), QStringLiteral("filled"),
                [this, address] { _admission->decide(address, true); }}});
}

// ---- firewall --------------------------------------------------------------------------

QString ServerScreenState::setupText() const {
  if (kWindows)
    return QStringLiteral("Right-click Palmdeck and select \"Run as administrator\" once so the firewall rules can be "
                          "saved permanently. After that you can run normally.");
  QString text = QStringLiteral("The firewall blocks Palmdeck's ports. Allow them once as administrator, then restart "
                                "Palmdeck:");
  // The fix command appears only once a firewall result with a command is known.
  if (_firewall && !_firewall->fixCommand.isEmpty()) text += QLatin1Char('\n') + _firewall->fixCommand;
  return text;
}

void ServerScreenState::showSetupInstructions() {
  if (kWindows) {
    _showDialog(QStringLiteral("runAsAdmin"), QStringLiteral("Run as administrator"), QStringLiteral("?"), kAmber,
                QStringLiteral("1. Close Palmdeck\n2. Right-click the app icon\n3. Select \"Run as administrator\"\n"
                               "4. Click Yes on the UAC prompt\n5. Start the server — the firewall rules are saved"),
                {{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}});
    return;
  }
  // Without a firewall result or command, the dialog points to the firewall's settings instead.
  const QString command = _firewall ? _firewall->fixCommand : QString();
  _showDialog(QStringLiteral("runAsAdmin"), QStringLiteral("Allow the ports"), QStringLiteral("?"), kAmber,
              QStringLiteral("1. Open a terminal\n2. Run: %1\n3. Enter your password when asked\n"
                             "4. Restart Palmdeck — the firewall rules are saved")
                  .arg(command.isEmpty() ? QStringLiteral("(see the firewall's settings)") : command),
              {{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}});
}

void ServerScreenState::_showFirewallHelp() {
  // Shown at most once per screen, however many bind errors follow.
  if (_firewallHelpShown) return;
  _firewallHelpShown = true;
  // Half a second later, if the screen still exists (the timer dies with it).
  QTimer::singleShot(500, this, [this] { _showFirewallInstructions(); });
}

void ServerScreenState::_showFirewallInstructions() {
  // Uses whatever fix command the start-up check found; an empty one leaves out the terminal
  // lines.
  const QString fix = _firewall ? _firewall->fixCommand : QString();
  _showDialog(QStringLiteral("firewall"), QStringLiteral("Firewall required"), QStringLiteral("🛡"), kAmber,
              firewallHelpLines(fix).join(QLatin1Char('\n')),
              {{QStringLiteral("later"), QStringLiteral("Later"), QStringLiteral("text"), nullptr},
               {QStringLiteral("fix"), QStringLiteral("Fix it for me"), QStringLiteral("filled"), [this] { _fixFirewall(); }},
               {QStringLiteral("allow"), QStringLiteral("Allow Access"), QStringLiteral("text"), [this] {
                  if (_services.openFirewallSettings) _services.openFirewallSettings();
                }}});
}

QCoro::Task<> ServerScreenState::_fixFirewall() {
  QPointer<ServerScreenState> self(this);
  // Resolves to whether the elevated rule change succeeded.
  const bool ok = co_await _services.addFirewallRulesElevated();
  if (!self) co_return;
  // The firewall dialog is closed whatever the result, then a snack reports the outcome.
  emit dialogClosed(QStringLiteral("firewall"));
  if (ok)
    _showSnack(QStringLiteral("Firewall rules added. Restart discovery on your phone."));
  else
    _showSnack(QStringLiteral("Could not add the rules — try running the server as administrator once."), true);
}

// ---- updates ---------------------------------------------------------------------------

QString ServerScreenState::versionText() { return QStringLiteral("Palmdeck Server ") + QLatin1String(pd::kVersion); }

QString ServerScreenState::downloadText() const {
  if (!_downloadProgress) return QStringLiteral("Downloading update…");
  // The fraction is shown as a rounded percentage, so 0.427 reads as 43%.
  return QStringLiteral("Downloading update… %1%").arg(std::lround(*_downloadProgress * 100));
}

QString ServerScreenState::offeredVersion() const {
  // Empty unless the last check offered an update with info.
  if (_updateResult && _updateResult->status == UpdateCheckResultStatus::updateAvailable && _updateResult->info)
    return _updateResult->info->version;
  return {};
}

void ServerScreenState::checkForUpdates(bool announce) { _checkForUpdates(announce); }

QCoro::Task<> ServerScreenState::_checkForUpdates(bool announceUpToDate) {
  // A check already running or a download in progress makes this a no-op.
  if (_checkingUpdate || _downloading) co_return;
  QPointer<ServerScreenState> self(this);
  _checkingUpdate = true;
  emit changed();
  const UpdateCheckResult result = co_await _services.updates->checkForUpdate();
  if (!self) co_return;
  _checkingUpdate = false;
  _updateResult = result;
  emit changed();
  switch (result.status) {
    case UpdateCheckResultStatus::updateAvailable:
      // Offers the update regardless of announceUpToDate, so the silent start-up check can still
      // show this dialog.
      _showUpdateAvailable(*result.info);
      break;
    case UpdateCheckResultStatus::upToDate:
      // Up-to-date and error outcomes are shown only when asked for, so the silent start-up check
      // stays quiet.
      if (announceUpToDate) _showCheckOutcome(true);
      break;
    case UpdateCheckResultStatus::error:
      if (announceUpToDate) _showCheckOutcome(false);
      break;
  }
}

// Dialogs are built outside the coroutines: GCC 12 mishandles braced temporaries there.
void ServerScreenState::_showCheckOutcome(bool upToDate) {
  const QList<Action> ok{{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}};
  if (upToDate)
    _showDialog(QStringLiteral("upToDate"), QStringLiteral("You're up to date"), QStringLiteral("✓"), kGreen,
                QStringLiteral("Palmdeck %1 is the latest version.").arg(QLatin1String(pd::kVersion)), ok);
  else
    _showDialog(QStringLiteral("checkFailed"), QStringLiteral("Update check failed"), QStringLiteral("☁"), kAmber,
                QStringLiteral("Could not reach the update server. Check your internet connection and try again."), ok);
}

void ServerScreenState::_showUpdateAvailable(const UpdateInfo& info) {
  QString message = QStringLiteral("Version %1 is available (you have %2).").arg(info.version, QLatin1String(pd::kVersion));
  if (!info.notes.isEmpty()) message += QStringLiteral("\n\n") + info.notes;
  QList<Action> actions{{QStringLiteral("later"), QStringLiteral("Later"), QStringLiteral("text"), nullptr}};
  // Whether a checksum is present decides between the in-app download and the download page.
  if (info.sha256) {
    actions.append({QStringLiteral("download"), QStringLiteral("Download"), QStringLiteral("filled"),
                    [this] { _startUpdateDownload(); }});
  } else {
    // Without a published checksum the package cannot be verified, so it is not installed
    // from here; the download page lets the user get it knowingly.
    message += QStringLiteral("\n\nThis update has no published checksum, so get it from the download page.");
    actions.append({QStringLiteral("page"), QStringLiteral("Open download page"), QStringLiteral("filled"),
                    [this] { openDownloadPage(); }});
  }
  _showDialog(QStringLiteral("updateAvailable"), QStringLiteral("Update available"), QStringLiteral("⟳"), kCyan, message,
              actions);
}

void ServerScreenState::startUpdateDownload() { _startUpdateDownload(); }

QCoro::Task<> ServerScreenState::_startUpdateDownload() {
  // Needs an offered update and no running download; anything else returns at once.
  if (_downloading || !_updateResult || !_updateResult->info) co_return;
  // Copied, so a later check replacing _updateResult does not change the download under way.
  const UpdateInfo info = *_updateResult->info;
  if (!info.sha256) {
    openDownloadPage();
    co_return;
  }
  QPointer<ServerScreenState> self(this);
  _downloading = true;
  _downloadProgress.reset();
  emit changed();
  // Built before the co_await: GCC 12 destroys lambda temporaries of an awaited call twice.
  const UpdateService::Progress progress = [self](qint64 received, std::optional<qint64> total) {
    if (!self) return;
    // An unknown or zero total leaves progress unset, which shows the text without a percentage; 5
    // of 20 MB gives 0.25, shown as 25%.
    if (total && *total > 0)
      self->_downloadProgress = double(received) / double(*total);
    else
      self->_downloadProgress.reset();
    emit self->changed();
  };
  QString path;
  QString failure;
  try {
    // The checksum is passed along with the URL and the progress callback; the result is the
    // downloaded file's path.
    path = co_await _services.updates->downloadUpdate(info.downloadUrl, progress, info.sha256);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) {
    // Logged even when the screen is already gone.
    log(QStringLiteral("Update download failed: ") + failure);
    if (!self) co_return;
    _downloading = false;
    emit changed();
    _showDownloadFailed();
    co_return;
  }
  if (!self) co_return;
  _downloading = false;
  emit changed();
  _showInstallReady(info.version, path);
}

void ServerScreenState::_showDownloadFailed() {
  _showDialog(QStringLiteral("downloadFailed"), QStringLiteral("Download failed"), QStringLiteral("⚠"), kRed,
              QStringLiteral("The update could not be downloaded. You can get the latest version manually from ") +
                  QLatin1String(pd::build::kWebsiteHost),
              {{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr},
               {QStringLiteral("page"), QStringLiteral("Open download page"), QStringLiteral("text"),
                [this] { openDownloadPage(); }}});
}

void ServerScreenState::_showInstallReady(const QString& version, const QString& path) {
  _showDialog(QStringLiteral("installReady"), QStringLiteral("Update downloaded"), QStringLiteral("✓"), kGreen,
              QStringLiteral("Version %1 is ready to install. Palmdeck will close during the installation — reopen it "
                             "afterwards.")
                  .arg(version),
              {{QStringLiteral("notNow"), QStringLiteral("Not now"), QStringLiteral("text"), nullptr},
               {QStringLiteral("install"), QStringLiteral("Install and restart"), QStringLiteral("filled"),
                [this, path] { _install(path); }}});
}

void ServerScreenState::_showInstallFailed() {
  _showDialog(QStringLiteral("installFailed"), QStringLiteral("Installer failed to start"), QStringLiteral("⚠"), kRed,
              QStringLiteral("Run the downloaded installer manually from your Downloads or Temp folder."),
              {{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}});
}

void ServerScreenState::_install(const QString& path) {
  // A false result means the installer did not start, and the failure dialog is shown instead of
  // quitting.
  if (_services.updates->installUpdate(path)) {
    // The installer runs on; the app asks to quit shortly after (the timer dies with the screen).
    QTimer::singleShot(400, this, [this] { quitApp(); });
    return;
  }
  _showInstallFailed();
}

void ServerScreenState::cancelDownload() {
  _services.updates->cancelDownload();
  // The flag clears at once, so the page leaves the download view without waiting for the download
  // to end.
  _downloading = false;
  emit changed();
}

QString ServerScreenState::productPageUrl() const { return pd::build::productPageUrl(); }

void ServerScreenState::openDownloadPage() {
  const QUrl url(productPageUrl());
  // Nothing opens for an invalid URL or when no openUrl service is set.
  if (url.isValid() && _services.openUrl) _services.openUrl(url.toString());
}

// ---- about, help, quit -----------------------------------------------------------------

void ServerScreenState::showAboutDialog() {
  QVariantMap extra;
  extra.insert(QStringLiteral("logo"), true);
  // The extras ask the dialog to show the logo and the product link, next to the standard keys
  // added by _showDialog.
  extra.insert(QStringLiteral("link"), productPageUrl());
  _showDialog(QStringLiteral("about"), QStringLiteral("Palmdeck"), QString(), kCyan,
              QStringLiteral("Version %1\n© %2 %3\nTurn your phone into a trackpad for your PC.\n\n"
                             "Palmdeck pairs your phone with this PC over Wi-Fi: the phone discovers the server, "
                             "connects, and sends mouse and keyboard input in real time.")
                  .arg(QLatin1String(pd::kVersion))
                  .arg(QDate::currentDate().year())
                  .arg(QLatin1String(pd::build::kMakerName)),
              {{QStringLiteral("link"), productPageUrl(), QStringLiteral("link"), [this] { openDownloadPage(); }},
               {QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}},
              extra);
}

void ServerScreenState::showHelpDialog() {
  _showDialog(QStringLiteral("help"), QStringLiteral("Help & troubleshooting"), QStringLiteral("?"), kCyan,
              QStringLiteral("• Make sure the phone and this PC are on the same Wi-Fi network\n"
                             "• If the phone cannot find the server, tap Connect by IP and enter the address shown "
                             "at the top of this window\n"
                             "• Connection problems are usually caused by router AP isolation — check your router "
                             "settings\n"
                             "• Still stuck? Contact ") +
                  QLatin1String(pd::build::kSupportAddress),
              {{QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("text"), nullptr}});
}

void ServerScreenState::quitApp() {
  // Quitting happens only through the dialog's quit action, which runs _confirmQuit.
  _showDialog(QStringLiteral("quit"), QStringLiteral("Quit Palmdeck?"), QStringLiteral("⏻"), kRed, QString(),
              {{QStringLiteral("cancel"), QStringLiteral("Cancel"), QStringLiteral("text"), nullptr},
               {QStringLiteral("quit"), QStringLiteral("Quit"), QStringLiteral("danger"), [this] { _confirmQuit(); }}});
}

void ServerScreenState::_confirmQuit() {
  if (_services.restoreCursor) _services.restoreCursor();
  _audio->shutdown();  // not waited for
  _server.stop();      // not waited for
  // Quitting is left to the injected service; without one, the server and audio stop but the
  // process stays.
  if (_services.quitProcess) _services.quitProcess();
}

// ---- dialogs and snacks ----------------------------------------------------------------

void ServerScreenState::_showDialog(const QString& id, const QString& title, const QString& icon, const QColor& color,
                                    const QString& message, QList<Action> actions, QVariantMap extra) {
  // After destruction starts, no dialog is emitted and no actions are stored.
  if (_disposed) return;
  QVariantList buttons;
  for (const Action& a : actions) {
    QVariantMap b;
    b.insert(QStringLiteral("key"), a.key);
    b.insert(QStringLiteral("label"), a.label);
    b.insert(QStringLiteral("style"), a.style);
    buttons << b;
  }
  // Reopening an id replaces its stored actions, so only the newest dialog's buttons run.
  _dialogs[id] = std::move(actions);
  // The standard keys go in after the caller's extras and overwrite any extra with the same name.
  extra.insert(QStringLiteral("id"), id);
  extra.insert(QStringLiteral("title"), title);
  extra.insert(QStringLiteral("icon"), icon);
  extra.insert(QStringLiteral("color"), color);
  extra.insert(QStringLiteral("message"), message);
  extra.insert(QStringLiteral("actions"), buttons);
  emit dialogRequested(extra);
}

void ServerScreenState::dialogAction(const QString& dialogId, const QString& action) {
  const auto it = _dialogs.find(dialogId);
  // Unknown or already answered ids are ignored, so a second tap on the same dialog does nothing.
  if (it == _dialogs.end()) return;
  std::function<void()> run;
  // When two actions share a key the last one wins; a button with no callback just closes the
  // dialog.
  for (const Action& a : it->second)
    if (a.key == action) run = a.run;
  // Erased before running, so an action that reopens the same id keeps its new entry.
  _dialogs.erase(it);
  if (run) run();
}

void ServerScreenState::_showSnack(const QString& message, bool isError) {
  // Snacks are dropped once destruction has started.
  if (!_disposed) emit snackRequested(message, isError);
}
