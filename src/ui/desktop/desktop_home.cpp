/*
 * Backs the desktop window. It wires the input server, its event dispatch, desktop audio and the
 * data-usage counters into Qt signals, and maps the server state to the window's texts and
 * colours. The constructor only sets up the wiring; the first event-loop turn starts discovery,
 * the server and audio device detection. Each server change refreshes audio capture, the cursor
 * and the bound properties, in that order. Destruction and quit both restore the default cursor
 * before stopping the parts.
 */
#include "ui/desktop/desktop_home.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/settings_store.h"
#include "desktop/cursor_service.h"
#include "files/file_transfer_server.h"
#include "input/data_usage.h"
#include "ui/shell/palmdeck_app.h"

namespace {
const AppTheme& theme() {
  // The theme is built once from a temporary app object and shared by every colour getter for the
  // rest of the process.
  static const AppTheme t = PalmdeckApp(false).buildTheme();
  return t;
}
}  // namespace

DesktopHome::DesktopHome(QObject* parent) : QObject(parent) {
  // Each start of the input server creates its file and command server.
  _server.setFileServerFactory([] { return std::make_unique<FileTransferServer>(); });
  // The dispatch listens before the server starts, so no packet is missed.
  _dispatch = std::make_unique<EventDispatch>(_server);
  // Audio: the two stored switches, capture while a phone is connected and audio is on.
  QSettings& store = pd::desktopSettingsStore();
  // Audio starts from the two stored switches, read with false as the default. Its callback writes
  // both switches back and syncs the store whenever either one changes.
  _audio = std::make_unique<DesktopAudio>(
      store.value(QStringLiteral("server_audio_enabled"), false).toBool(),
      store.value(QStringLiteral("server_audio_low_latency"), false).toBool(), [](bool on, bool lowLatency) {
        QSettings& s = pd::desktopSettingsStore();
        s.setValue(QStringLiteral("server_audio_enabled"), on);
        s.setValue(QStringLiteral("server_audio_low_latency"), lowLatency);
        s.sync();
      });
  connect(_audio.get(), &DesktopAudio::changed, this, &DesktopHome::audioChanged);
  // Three handlers share this signal and run in connection order: audio reacts first, then the
  // cursor, then the window's bindings.
  connect(&_server, &ServerService::changed, this, [this] { _audio->onServerStateChanged(_server.state()); });
  connect(&_server, &ServerService::changed, this, &DesktopHome::_updateCursor);
  connect(&_server, &ServerService::changed, this, &DesktopHome::serverChanged);
  connect(&DataUsage::instance(), &DataUsage::changed, this, &DesktopHome::usageChanged);
  // Once the window's first frame is up: the discovery responder, then the input server.
  QTimer::singleShot(0, this, [this] {
    // Discovery answers only while the server is waiting for a phone or connected to one. The
    // predicate is evaluated again on each call, so a stopped or failed server silences discovery.
    _discovery.start([this] {
      return _server.state() == ServerState::waitingForClient || _server.state() == ServerState::clientConnected;
    });
    start();
    _audio->loadAudioSourceInfo();
  });
}

DesktopHome::~DesktopHome() {
  // The user's own arrow is put back before any of the services are torn down.
  CursorService::instance().restoreDefaultCursor();
  _audio.reset();  // ends a running capture
  // The dispatch, which was built on _server, is released before the server is disposed.
  _dispatch.reset();
  _discovery.stop();
  _server.dispose();
}

QString DesktopHome::statusTitle() const {
  switch (_server.state()) {
    case ServerState::stopped: return QStringLiteral("Server stopped");
    case ServerState::starting: return QStringLiteral("Starting…");
    case ServerState::waitingForClient: return QStringLiteral("Waiting for phone");
    case ServerState::clientConnected: return QStringLiteral("Phone connected");
    case ServerState::error: return QStringLiteral("Error");
  }
  // Reached only for a state value outside the five listed cases, which gives an empty string.
  return {};
}

QString DesktopHome::statusSubtitle() const {
  switch (_server.state()) {
    case ServerState::stopped: return QStringLiteral("Tap Start to begin");
    case ServerState::starting: return QStringLiteral("Opening ports");
    case ServerState::waitingForClient: return QStringLiteral("Open Palmdeck on your phone");
    case ServerState::clientConnected: return _server.clientIP();
    case ServerState::error: return _server.errorMessage();
  }
  return {};
}

QColor DesktopHome::statusColor() const {
  switch (_server.state()) {
    case ServerState::stopped: return theme().secondaryText;
    case ServerState::starting: return theme().warning;
    case ServerState::waitingForClient: return theme().seed;
    case ServerState::clientConnected: return theme().success;
    case ServerState::error: return theme().danger;
  }
  return {};
}

QString DesktopHome::address() const {
  const QString ip = _server.localIP();
  return ip.isEmpty() || ip == QLatin1StringView("0.0.0.0") ? QStringLiteral("—") : ip;
}

QString DesktopHome::phoneAddress() const {
  return _server.clientIP().isEmpty() ? QStringLiteral("—") : _server.clientIP();
}

bool DesktopHome::running() const {
  // Starting, waiting and connected all count as running.
  return _server.state() != ServerState::stopped && _server.state() != ServerState::error;
}

QString DesktopHome::received() const { return DataUsage::instance().received(); }
QString DesktopHome::sent() const { return DataUsage::instance().sent(); }
QColor DesktopHome::background() const { return theme().background; }
QColor DesktopHome::card() const { return theme().card; }
QColor DesktopHome::cardBorder() const { return theme().cardBorder; }
QColor DesktopHome::primaryText() const { return theme().primaryText; }
QColor DesktopHome::secondaryText() const { return theme().secondaryText; }
QColor DesktopHome::brand() const { return theme().seed; }
QColor DesktopHome::danger() const { return theme().danger; }

bool DesktopHome::audioOn() const { return _audio->audioOn(); }

QString DesktopHome::audioSource() const {
  if (_audio->audioLoading()) return QStringLiteral("Detecting audio devices…");
  const auto device = _audio->selectedDevice();
  // While detection runs, the loading text takes precedence; after it, a missing selection shows
  // the no-devices text.
  return device ? device->name : QStringLiteral("No audio devices found.");
}

void DesktopHome::setAudioOn(bool on) { _audio->toggleAudioStreaming(on); }

void DesktopHome::start() { _server.start(); }
void DesktopHome::stop() { _server.stop(); }

// Palmdeck's own arrow while a phone is connected (when the option is on), the user's otherwise.
void DesktopHome::_updateCursor() {
  // When the option has never been stored it counts as on.
  const bool usePDCursor = pd::desktopSettingsStore().value(QStringLiteral("server_use_pd_cursor"), true).toBool();
  if (_server.state() == ServerState::clientConnected && usePDCursor)
    CursorService::instance().applyPDCursor();
  else
    CursorService::instance().restoreDefaultCursor();
}

void DesktopHome::quit() {
  CursorService::instance().restoreDefaultCursor();
  // Audio shutdown and the server stop are only requested; exit(0) then ends the event loop.
  _audio->shutdown();
  _server.stop();  // started, not waited for
  QCoreApplication::exit(0);
}
