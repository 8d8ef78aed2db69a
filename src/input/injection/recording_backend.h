/*
 * Captures every injection as a Call in the public calls vector rather than sending it, and the
 * static helpers build expected Calls, so a test compares an expected vector against calls with
 * the defaulted equality.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "input/injection/input_backend.h"

namespace pd::input {

// Records every call instead of injecting it; tests compare the recorded sequence.
class RecordingBackend final : public InputBackend {
 public:
  enum class Kind { mouse, key, character };
  struct Call {
    Kind kind;
    std::uint32_t flags = 0;  // mouse: flags; key: flags
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t data = 0;   // mouse: data; key: virtual key; character: code point
    std::uint8_t scan = 0;
    // Compares every field, scan included, so a recorded key event equals key(vk, up) only when it
    // was sent with scan 0.
    bool operator==(const Call&) const = default;
  };

  const char* name() const override { return "recording"; }
  void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                  std::uintptr_t) override {
    calls.push_back({Kind::mouse, flags, dx, dy, data, 0});
  }
  void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t) override {
    calls.push_back({Kind::key, flags, 0, 0, vk, scan});
  }
  void typeCharacter(char32_t codePoint) override {
    calls.push_back({Kind::character, 0, 0, 0, static_cast<std::uint32_t>(codePoint), 0});
  }

  // data is signed so a test can write a negative wheel step such as -120; the cast gives the same
  // bits as a negative step cast to uint32.
  static Call mouse(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0, std::int32_t data = 0) {
    return {Kind::mouse, flags, dx, dy, static_cast<std::uint32_t>(data), 0};
  }
  static Call key(std::uint8_t vk, bool up) { return {Kind::key, up ? KEYEVENTF_KEYUP : 0u, 0, 0, vk, 0}; }
  static Call character(char32_t cp) { return {Kind::character, 0, 0, 0, static_cast<std::uint32_t>(cp), 0}; }

  std::vector<Call> calls;
};

}  // namespace pd::input
