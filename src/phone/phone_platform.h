#pragma once

class QWindow;

// What the phone app needs from the device beyond Qt: keeping the screen on, hiding the
// system bars, and short vibrations. The built-in implementation serves a Linux session:
// the wake lock inhibits the screen saver over the session bus, immersive mode shows the
// window full screen, and haptics do nothing (no vibration motor to drive). A phone build
// installs its own.
class PhonePlatform {
 public:
  virtual ~PhonePlatform() = default;

  virtual void setWakeLock(bool on) = 0;
  // Hides the system bars (on) or brings them back (off) for `window`.
  virtual void setImmersive(QWindow* window, bool on) = 0;
  // "selection" (a selection click) or "light" (a light impact).
  virtual void haptic(const char* kind) = 0;

  // The platform in use; `install` replaces it (tests), nullptr restores the built-in one.
  static PhonePlatform& instance();
  static void install(PhonePlatform* platform);
};
