/*
 * Binds mouse_event, keybd_event and SendInput from a DLL loaded by name at run time and passes
 * each backend call straight to them. load resolves all three or frees the module and fails.
 * typeCharacter encodes the code point as UTF-16 and sends it with KEYEVENTF_UNICODE. The
 * destructor frees the module.
 */
#include "input/injection/windows/user32_backend.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace pd::input {

using MouseEventFn = void(WINAPI*)(DWORD, DWORD, DWORD, DWORD, ULONG_PTR);
using KeybdEventFn = void(WINAPI*)(BYTE, BYTE, DWORD, ULONG_PTR);
using SendInputFn = UINT(WINAPI*)(UINT, LPINPUT, int);

// The loaded module and the three bound entry points; owned by the backend and freed with it.
struct User32Backend::Api {
  HMODULE module = nullptr;
  MouseEventFn mouseEvent = nullptr;
  KeybdEventFn keybdEvent = nullptr;
  SendInputFn sendInput = nullptr;
};

namespace {
// GetProcAddress returns a generic function pointer; the cast goes through void(*)() so the
// compiler accepts the change of signature.
template <typename Fn>
Fn bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
// Used only for the error text: each non-ASCII unit becomes '?'.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
  return out;
}
}  // namespace

std::unique_ptr<User32Backend> User32Backend::load(std::string* error, const wchar_t* module) {
  auto api = std::make_unique<Api>();
  api->module = LoadLibraryW(module);
  if (!api->module) {
    if (error) *error = "LoadLibraryW(" + narrow(module) + ") failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  api->mouseEvent = bind<MouseEventFn>(api->module, "mouse_event");
  api->keybdEvent = bind<KeybdEventFn>(api->module, "keybd_event");
  api->sendInput = bind<SendInputFn>(api->module, "SendInput");
  // Reports the first missing function in the order mouse_event, keybd_event, SendInput.
  const char* missing = !api->mouseEvent ? "mouse_event" : !api->keybdEvent ? "keybd_event"
                        : !api->sendInput ? "SendInput" : nullptr;
  if (missing) {
    if (error) *error = std::string("function not found: ") + missing;
    FreeLibrary(api->module);
    return nullptr;
  }
  // Created with new because the constructor is private and make_unique could not reach it.
  return std::unique_ptr<User32Backend>(new User32Backend(std::move(api)));
}

User32Backend::User32Backend(std::unique_ptr<Api> api) : _api(std::move(api)) {}

User32Backend::~User32Backend() {
  if (_api && _api->module) FreeLibrary(_api->module);
}

void User32Backend::mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                               std::uintptr_t extra) {
  _api->mouseEvent(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), data, extra);
}

void User32Backend::keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) {
  _api->keybdEvent(vk, scan, flags, extra);
}

void User32Backend::typeCharacter(char32_t cp) {
  WCHAR units[2];
  int count = 1;
  // Code points above the Basic Multilingual Plane become a surrogate pair; e.g. U+1F600: v =
  // 0xF600, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
  if (cp >= 0x10000) {
    const char32_t v = cp - 0x10000;
    units[0] = static_cast<WCHAR>(0xD800 + (v >> 10));
    units[1] = static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<WCHAR>(cp);
  }
  std::vector<INPUT> inputs;
  // All presses come before all releases (high down, low down, high up, low up) and go out in one
  // SendInput call.
  for (const bool up : {false, true}) {
    for (int i = 0; i < count; ++i) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = 0;
      in.ki.wScan = units[i];
      in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      inputs.push_back(in);
    }
  }
  _api->sendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace pd::input
