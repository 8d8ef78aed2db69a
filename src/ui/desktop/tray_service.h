#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWindow;

// The notification-area icon and the window's hide-to-tray behaviour. Closing or minimising
// the window hides it while the tray icon exists; the menu brings it back, opens the
// screen's about, help and update functions, and quits.
class TrayService : public QObject {
  Q_OBJECT

 public:
  static TrayService& instance();

  // Installed by the server screen while it exists.
  std::function<void()> onShowAbout;
  std::function<void()> onShowHelp;
  std::function<void()> onCheckForUpdates;
  // Without a tray icon the window cannot hide: its close button calls this instead.
  std::function<void()> onCloseWithoutTray;
  // Ends the process (tests replace it).
  std::function<void()> exitProcess;

  // Sets up the window behaviour, icon, tooltip and menu; throws std::runtime_error when
  // there is no tray to put the icon in (the window behaviour is set up anyway).
  void initialize(QWindow* window, const QString& iconPath);
  bool isInitialized() const { return _initialized; }
  bool hasTrayIcon() const { return _tray != nullptr; }

  void showWindow();
  // The screen's quit (after its own confirmation): exits, with a 3 s fallback exit.
  void quitApp();
  // The menu's "Quit": no confirmation.
  void _quitApp();

  // The context menu (built on first use).
  QMenu* menu();
  QSystemTrayIcon* trayIcon() const { return _tray.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TrayService();
  ~TrayService() override;
  void _buildMenu();

  bool _initialized = false;
  QPointer<QWindow> _window;
  std::unique_ptr<QMenu> _menu;
  std::unique_ptr<QSystemTrayIcon> _tray;
};
