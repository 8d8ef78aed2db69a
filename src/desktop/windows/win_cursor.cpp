/*
 * Replaces the Windows normal arrow with a 32 x 32 CursorImage and puts the system cursors back.
 * load binds each needed user32 and gdi32 entry point by name into an Api record and returns an
 * object only when all of them were found. setCursor builds a colour bitmap and a mask bitmap,
 * turns them into a cursor with CreateIconIndirect and hands it to SetSystemCursor. restore asks
 * SystemParametersInfoW to reload the system set. The module handles live in the Api and are
 * released by the destructor.
 */
#include "desktop/windows/win_cursor.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <vector>

namespace pd::desktop {

// Checks the size of the ICONINFO that reaches CreateIconIndirectFn: 32 bytes on 64-bit builds,
// while 32-bit builds skip the check.
static_assert(sizeof(ICONINFO) == 32 || sizeof(void*) == 4, "ICONINFO is 32 bytes on 64-bit Windows");

using SetSystemCursorFn = BOOL(WINAPI*)(HCURSOR, DWORD);
using CreateIconIndirectFn = HICON(WINAPI*)(PICONINFO);
using SystemParametersInfoWFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
using CreateBitmapFn = HBITMAP(WINAPI*)(int, int, UINT, UINT, const void*);
using DeleteObjectFn = BOOL(WINAPI*)(HGDIOBJ);

struct WinCursor::Api {
  HMODULE user32 = nullptr;
  HMODULE gdi32 = nullptr;
  SetSystemCursorFn setSystemCursor = nullptr;
  CreateIconIndirectFn createIconIndirect = nullptr;
  SystemParametersInfoWFn systemParametersInfo = nullptr;
  CreateBitmapFn createBitmap = nullptr;
  DeleteObjectFn deleteObject = nullptr;
};

std::unique_ptr<WinCursor> WinCursor::load(std::string* error) {
  auto api = std::make_unique<Api>();
  api->user32 = LoadLibraryW(L"user32.dll");
  api->gdi32 = LoadLibraryW(L"gdi32.dll");
  if (!api->user32 || !api->gdi32) {
    if (error) *error = "user32.dll or gdi32.dll could not be loaded";
    return nullptr;
  }
  auto find = [&](HMODULE m, const char* name) -> FARPROC {
    FARPROC p = GetProcAddress(m, name);
    // Only the first missing name is written, and only when *error was empty on entry, so the
    // message names a single function.
    if (!p && error && error->empty()) *error = std::string("function not found: ") + name;
    return p;
  };
  // Casting through a plain function pointer turns FARPROC into the exact signature; a null lookup
  // stays null and fails the check below.
  api->setSystemCursor = reinterpret_cast<SetSystemCursorFn>(reinterpret_cast<void (*)()>(find(api->user32, "SetSystemCursor")));
  api->createIconIndirect = reinterpret_cast<CreateIconIndirectFn>(reinterpret_cast<void (*)()>(find(api->user32, "CreateIconIndirect")));
  api->systemParametersInfo = reinterpret_cast<SystemParametersInfoWFn>(reinterpret_cast<void (*)()>(find(api->user32, "SystemParametersInfoW")));
  // These two are looked up only to confirm that they exist; their addresses are not kept.
  const bool lookedUp = find(api->user32, "LoadImageW") && find(api->user32, "CopyIcon");  // must exist
  api->createBitmap = reinterpret_cast<CreateBitmapFn>(reinterpret_cast<void (*)()>(find(api->gdi32, "CreateBitmap")));
  api->deleteObject = reinterpret_cast<DeleteObjectFn>(reinterpret_cast<void (*)()>(find(api->gdi32, "DeleteObject")));
  // Any null here makes load return null, with *error holding the first missing function's name.
  if (!api->setSystemCursor || !api->createIconIndirect || !api->systemParametersInfo || !lookedUp ||
      !api->createBitmap || !api->deleteObject)
    return nullptr;
  return std::unique_ptr<WinCursor>(new WinCursor(std::move(api)));
}

WinCursor::WinCursor(std::unique_ptr<Api> api) : _api(std::move(api)) {}

WinCursor::~WinCursor() {
  if (_api->user32) FreeLibrary(_api->user32);
  if (_api->gdi32) FreeLibrary(_api->gdi32);
}

bool WinCursor::setCursor(const CursorImage& image, int hotspotX, int hotspotY, std::string* log) {
  // The 1024 pixels at 4 bytes each make 32 x 32 x 4 = 4096 bytes, which CreateBitmap reads as
  // 32-bit rows.
  std::vector<std::uint32_t> colour(image.begin(), image.end());  // 4096 bytes
  // 128 bytes is a 1-bit 32 x 32 mask: 32 rows of 4 bytes each.
  std::vector<unsigned char> mask(128, 0);  // all zero: the colour bitmap's alpha decides
  HBITMAP colourBitmap = _api->createBitmap(kCursorSize, kCursorSize, 1, 32, colour.data());
  HBITMAP maskBitmap = _api->createBitmap(kCursorSize, kCursorSize, 1, 1, mask.data());
  ICONINFO info{};
  // FALSE marks the result as a cursor, so the hotspot fields take effect.
  info.fIcon = FALSE;
  info.xHotspot = static_cast<DWORD>(hotspotX);
  info.yHotspot = static_cast<DWORD>(hotspotY);
  info.hbmMask = maskBitmap;
  info.hbmColor = colourBitmap;
  HICON cursor = _api->createIconIndirect(&info);
  bool ok = false;
  if (cursor) {
    // The SetSystemCursor result only goes to the log; the return value tracks whether
    // CreateIconIndirect produced a cursor.
    const BOOL result = _api->setSystemCursor(reinterpret_cast<HCURSOR>(cursor), 32512);  // OCR_NORMAL
    if (log) *log = "SetSystemCursor result=" + std::to_string(result);
    ok = true;
  } else if (log) {
    *log = "CreateIconIndirect returned null";
  }
  // Both bitmaps are deleted whichever way the calls went.
  if (colourBitmap) _api->deleteObject(colourBitmap);
  if (maskBitmap) _api->deleteObject(maskBitmap);
  return ok;
}

// Reloads every system cursor, which undoes the arrow set by setCursor.
void WinCursor::restore() { _api->systemParametersInfo(87, 0, nullptr, 0); }  // SPI_SETCURSORS

}  // namespace pd::desktop
