/*
 * Supplies the built-in PhonePlatform for a desktop Linux session and the switch between it and an
 * installed replacement. The wake lock calls the ScreenSaver Inhibit and UnInhibit methods over
 * the session bus, and the returned cookie is the only record of whether a lock is held; without
 * D-Bus support compiled in it does nothing. Immersive mode records the window and its visibility
 * before going full screen, so that turning it off restores that window as maximized or normal.
 */
#include "phone/phone_platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include "core/log.h"

#if PALMDECK_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#endif

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "palmdeck.phone.platform")

class SessionPlatform final : public PhonePlatform {
 public:
  void setWakeLock(bool on) override {
#if PALMDECK_HAVE_DBUS
    // A nonzero cookie means a lock is held, so a repeated on or off returns here without any bus
    // call.
    if (on == (_cookie != 0)) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no session bus: nothing to inhibit
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!saver.isValid()) return;
    if (on) {
      const QDBusReply<uint> reply = saver.call(QStringLiteral("Inhibit"), QCoreApplication::applicationName(),
                                                QStringLiteral("Trackpad in use"));
      // On failure the cookie stays 0, so a later on call tries again.
      if (reply.isValid())
        _cookie = reply.value();
      else
        PD_LOG(lcPlatform, QStringLiteral("Wake lock failed: ") + reply.error().message());
    } else {
      saver.call(QStringLiteral("UnInhibit"), _cookie);
      _cookie = 0;
    }
#else
    (void)on;
#endif
  }

  void setImmersive(QWindow* window, bool on) override {
    if (!window) return;
    if (on) {
      // A window already full screen is neither recorded nor changed, so a later off call leaves
      // it full screen.
      if (window->visibility() == QWindow::FullScreen) return;
      _before = window->visibility();
      _window = window;
      window->showFullScreen();
    } else if (_window == window) {
      if (_before == QWindow::Maximized)
        window->showMaximized();
      else
        window->showNormal();
      _window.clear();
    }
  }

  void haptic(const char*) override {}

 private:
#if PALMDECK_HAVE_DBUS
  uint _cookie = 0;
#endif
  QPointer<QWindow> _window;
  QWindow::Visibility _before = QWindow::Windowed;
};

// While null, instance returns the built-in platform; install(nullptr) brings it back.
PhonePlatform* installed = nullptr;

}  // namespace

PhonePlatform& PhonePlatform::instance() {
  static SessionPlatform builtIn;
  return installed ? *installed : builtIn;
}

void PhonePlatform::install(PhonePlatform* platform) { installed = platform; }
