#pragma once

// Injection through user32.dll, loaded by name at run time. Written without Qt so that a
// bare mingw-w64 toolchain can build it.

#include <memory>
#include <string>

#include "input/injection/input_backend.h"

namespace pd::input {

class User32Backend final : public InputBackend {
 public:
  // Loads user32.dll (or `module`, for tests) and binds mouse_event, keybd_event and
  // SendInput. Null with the reason in `error` when any of them is missing.
  static std::unique_ptr<User32Backend> load(std::string* error, const wchar_t* module = L"user32.dll");
  ~User32Backend() override;

  const char* name() const override { return "win32"; }
  void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                  std::uintptr_t extra) override;
  void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override;
  // The whole character through SendInput with KEYEVENTF_UNICODE: both UTF-16 units of a
  // surrogate pair, each pressed and released.
  void typeCharacter(char32_t codePoint) override;

 private:
  struct Api;
  explicit User32Backend(std::unique_ptr<Api> api);
  std::unique_ptr<Api> _api;
};

}  // namespace pd::input
