#pragma once

#include <memory>
#include <string>

#include "desktop/windows/cursor_image.h"

namespace pd::desktop {
// The system side of the custom cursor: Windows user32/gdi32 where present.
class CursorBackend {
 public:
  virtual ~CursorBackend() = default;
  // Installs the image as the normal arrow; false with a message to log when it fails.
  virtual bool setCursor(const CursorImage& image, int hotspotX, int hotspotY, std::string* log) = 0;
  // Reloads the user's cursor scheme.
  virtual void restore() = 0;
};
}  // namespace pd::desktop

// Shows Palmdeck's own arrow while a phone is connected and restores the user's cursors
// afterwards. Where the desktop offers no safe way to replace the system arrow, every
// operation does nothing (logged once at start).
class CursorService {
 public:
  static CursorService& instance();
  // With a backend (null: not initialised).
  explicit CursorService(std::unique_ptr<pd::desktop::CursorBackend> backend);

  void applyPDCursor();
  void restoreDefaultCursor();
  bool isInitialized() const { return _initialized; }
  bool isApplied() const { return _applied; }

 private:
  std::unique_ptr<pd::desktop::CursorBackend> _backend;
  bool _initialized;
  bool _applied = false;
};
