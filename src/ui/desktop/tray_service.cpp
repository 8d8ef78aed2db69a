/*
 * Keeps one tray icon and its context menu for the desktop window, and turns the window's close
 * and minimise into hiding while the icon exists. initialize() must come first: it attaches the
 * event filter to the window, then creates the icon and hands it the menu that menu() builds
 * lazily. The menu actions and the filter both go through showWindow() and _quitApp(), which share
 * the window pointer and the icon. Once _quitApp() has destroyed the icon, closing the window goes
 * to onCloseWithoutTray instead of hiding.
 */
#include "ui/desktop/tray_service.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "desktop/cursor_service.h"

namespace {
void log(const QString& line) { PD_LOG(lcApp, line); }
}  // namespace

TrayService& TrayService::instance() {
  // The object is never deleted, so its destructor does not run at process exit.
  static TrayService* service = new TrayService();  // lives as long as the process
  return *service;
}

TrayService::TrayService() {
  // By default this tells the application's event loop to exit with code 0.
  exitProcess = [] { QCoreApplication::exit(0); };
}

TrayService::~TrayService() = default;

void TrayService::initialize(QWindow* window, const QString& iconPath) {
  // A repeat call returns before doing anything. After a throw, _initialized stays false, so a
  // later call tries again.
  if (_initialized) {
    log(QStringLiteral("TrayService: Already initialized"));
    return;
  }
  log(QStringLiteral("TrayService: Starting initialization..."));
  if (!window) throw std::runtime_error("no window");
  // The filter moves from any earlier window to the new one, and calling again with the same
  // window does not install it twice.
  if (_window != window) {
    if (_window) _window->removeEventFilter(this);
    _window = window;
    log(QStringLiteral("TrayService: Window manager initialized"));
    // The close button only raises a request, answered by hiding (or by the quit question
    // when there is no tray to hide to).
    window->installEventFilter(this);
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    log(QStringLiteral("TrayService: Failed to initialize: no system tray available"));
    throw std::runtime_error("no system tray available");
  }
  _tray = std::make_unique<QSystemTrayIcon>();
  // A missing icon file falls back to the window's own icon instead of failing.
  if (QFile::exists(iconPath)) {
    _tray->setIcon(QIcon(iconPath));
    log(QStringLiteral("TrayService: Icon set successfully"));
  } else {
    log(QStringLiteral("TrayService: Could not set icon (will use default): ") + iconPath + QStringLiteral(" not found"));
    _tray->setIcon(window->icon());
  }
  _tray->setToolTip(QStringLiteral("Palmdeck"));
  _tray->setContextMenu(menu());
  connect(_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) log(QStringLiteral("TrayService: Right click on tray icon"));
    // A left click does nothing; the context menu pops up by itself on a right click.
  });
  _tray->show();
  log(QStringLiteral("TrayService: Context menu set"));
  _initialized = true;
  log(QStringLiteral("TrayService: Initialization complete"));
}

QMenu* TrayService::menu() {
  // The menu is built on first use, so initialize() and outside callers get the same menu object.
  if (!_menu) _buildMenu();
  return _menu.get();
}

void TrayService::_buildMenu() {
  _menu = std::make_unique<QMenu>();
  // Each action gets an object name from key, so it can be looked up by name. The run function is
  // copied into a slot tied to this service's lifetime.
  auto add = [this](const char* key, const QString& label, std::function<void()> run) {
    QAction* action = _menu->addAction(label);
    action->setObjectName(QLatin1String(key));
    connect(action, &QAction::triggered, this, [run] { run(); });
  };
  add("show", QStringLiteral("Show Window"), [this] { showWindow(); });
  add("settings", QStringLiteral("Settings"), [this] { showWindow(); });
  _menu->addSeparator();
  add("check_updates", QStringLiteral("Check for Updates"), [this] {
    showWindow();
    if (onCheckForUpdates) onCheckForUpdates();
  });
  add("about", QStringLiteral("About"), [this] {
    showWindow();
    if (onShowAbout) onShowAbout();
  });
  add("help", QStringLiteral("Help"), [this] {
    showWindow();
    if (onShowHelp) onShowHelp();
  });
  _menu->addSeparator();
  add("quit", QStringLiteral("Quit"), [this] { _quitApp(); });
}

void TrayService::showWindow() {
  if (!_window) {
    log(QStringLiteral("TrayService: Error showing window: no window"));
    return;
  }
  // The minimised state is cleared before showing. raise and requestActivate then try to bring the
  // window to the front with focus.
  if (_window->windowState() & Qt::WindowMinimized) _window->setWindowState(Qt::WindowNoState);
  _window->show();
  _window->raise();
  _window->requestActivate();
}

bool TrayService::eventFilter(QObject* watched, QEvent* event) {
  // Events for any other object pass through untouched.
  if (watched != _window) return false;
  if (event->type() == QEvent::Close) {
    // Ignoring the close event and returning true keeps the window open. The window is then either
    // hidden or handed to onCloseWithoutTray; when neither applies, nothing happens.
    event->ignore();
    if (_tray) {
      log(QStringLiteral("CustomWindowListener: Window close requested - hiding to tray"));
      _window->hide();
    } else if (onCloseWithoutTray) {
      onCloseWithoutTray();
    }
    return true;
  }
  // Only a change that leaves the window minimised while the icon exists hides it.
  if (event->type() == QEvent::WindowStateChange && _tray && (_window->windowState() & Qt::WindowMinimized)) {
    log(QStringLiteral("CustomWindowListener: Window minimized - hiding to tray"));
    // The hide runs on a later event-loop pass, after the state change has been delivered. The
    // window is the timer's context and w is a guarded pointer, so a window destroyed in the
    // meantime is not touched.
    QTimer::singleShot(0, _window, [w = _window] {
      if (w) w->hide();
    });
  }
  // Returning false lets the window handle the state change itself.
  return false;
}

void TrayService::quitApp() {
  // Covers an event loop that no longer answers: the process ends 3 s later regardless.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // _Exit ends the process without running destructors or exit handlers.
    std::_Exit(0);
  }).detach();
  _quitApp();
}

void TrayService::_quitApp() {
  // The icon is hidden and freed before exiting, so it leaves the notification area first.
  if (_tray) {
    _tray->hide();
    _tray.reset();
  }
  // The cursor is restored on every quit path, with or without a tray.
  CursorService::instance().restoreDefaultCursor();
  if (exitProcess) exitProcess();
}
