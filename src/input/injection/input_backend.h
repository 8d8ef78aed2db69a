#pragma once

// The injector's view of the operating system's input functions, shaped like the two
// user32 calls the controller was designed around. Written without Qt so that the
// Windows backend builds with a bare mingw-w64 toolchain.

#include <cstdint>

namespace pd::input {

// Values of the published Windows API; every backend interprets them.
inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint8_t VK_CONTROL_CODE = 17;
inline constexpr int WHEEL_DELTA_UNITS = 120;

class InputBackend {
 public:
  virtual ~InputBackend() = default;

  // A short name for log lines ("win32", "XTest", "recording").
  virtual const char* name() const = 0;

  // mouse_event: relative move, button transitions, or one wheel step whose signed delta
  // (120 per notch, positive = forward/right) travels in `data` as its bit pattern.
  virtual void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                          std::uintptr_t extra) = 0;

  // keybd_event: press (flags 0) or release (KEYEVENTF_KEYUP) of a virtual key.
  virtual void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                          std::uintptr_t extra) = 0;

  // Types one whole Unicode character (any code point, including those outside the
  // Basic Multilingual Plane) that has no key of its own in the key table.
  virtual void typeCharacter(char32_t codePoint) = 0;

  // Called after each complete operation so that buffering backends send their events.
  virtual void flush() {}
};

}  // namespace pd::input
