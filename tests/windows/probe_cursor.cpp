// The custom cursor through the real gdi32/user32 code: the ICONINFO layout, the icon made
// from the 248-pixel arrow, SetSystemCursor and the restore call. Prints what Wine returns.
#include "desktop/windows/win_cursor.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "desktop/windows/cursor_image.h"

static_assert(sizeof(ICONINFO) == 32, "ICONINFO is 32 bytes on 64-bit Windows");

int main() {
  std::printf("ICONINFO %u bytes\n", static_cast<unsigned>(sizeof(ICONINFO)));
  const pd::desktop::CursorImage image = pd::desktop::buildPDCursorBitmap();
  int opaque = 0;
  for (std::uint32_t px : image) opaque += (px >> 24) != 0;
  std::printf("arrow pixels %d\n", opaque);
  std::string error;
  auto cursor = pd::desktop::WinCursor::load(&error);
  if (!cursor) {
    std::printf("[PD-CURSOR] Initialization failed: %s\n", error.c_str());
    return 1;
  }
  std::string log;
  const bool applied = cursor->setCursor(image, pd::desktop::kCursorHotspotX, pd::desktop::kCursorHotspotY, &log);
  std::printf("applied=%d %s\n", applied ? 1 : 0, log.c_str());
  cursor->restore();
  std::printf("restored\n");
  return applied && opaque == 248 ? 0 : 1;
}
