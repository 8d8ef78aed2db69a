#pragma once

// The Windows system arrow replaced through gdi32/user32, bound by name at run time.
// Written without Qt so that a bare mingw-w64 toolchain can build it.

#include <memory>
#include <string>

#include "desktop/cursor_service.h"

namespace pd::desktop {

class WinCursor final : public CursorBackend {
 public:
  // Binds SetSystemCursor, CreateIconIndirect, SystemParametersInfoW, LoadImageW and
  // CopyIcon (user32), CreateBitmap and DeleteObject (gdi32). Null with the reason when any
  // is missing.
  static std::unique_ptr<WinCursor> load(std::string* error);
  ~WinCursor() override;

  bool setCursor(const CursorImage& image, int hotspotX, int hotspotY, std::string* log) override;
  void restore() override;

 private:
  struct Api;
  explicit WinCursor(std::unique_ptr<Api> api);
  std::unique_ptr<Api> _api;
};

}  // namespace pd::desktop
