#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "input/injection/input_backend.h"

struct _XDisplay;

namespace pd::input {

// Injection on an X11 display through the XTEST extension.
//  - moves are relative motion events; buttons are buttons 1 (left), 2 (middle), 3 (right);
//  - a wheel delta accumulates per axis and every whole 120 units is one click of button
//    4/5 (vertical) or 6/7 (horizontal); the remainder is kept for the next step;
//  - a virtual-key code is mapped to the keysym of the key at that position on a US
//    layout, then to the keycode that carries it, with Shift pressed around the press
//    when the keysym sits on the shifted level of the current keymap;
//  - a keysym the keymap lacks (a character such as "€" or an emoji, or a media key on a
//    minimal keymap) is typed through a small pool of unused keycodes that are remapped
//    to it on demand.
class XTestBackend final : public InputBackend {
 public:
  // Opens `display` (null: $DISPLAY). Null with the reason in `error` when there is no
  // display or it lacks XTEST.
  static std::unique_ptr<XTestBackend> open(QString* error, const char* display = nullptr);
  ~XTestBackend() override;

  QString displayName() const;

  const char* name() const override { return "XTest"; }
  void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                  std::uintptr_t extra) override;
  void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override;
  void typeCharacter(char32_t codePoint) override;
  void flush() override;

  // The keysym a virtual-key code stands for (0 when the code means nothing here).
  static unsigned long keysymForVK(std::uint8_t vk);
  // The keysym that types `codePoint` (0 for control characters without a key).
  static unsigned long keysymForCharacter(char32_t codePoint);

  // A remapped spare keycode keeps its keysym at least this long before it is reused:
  // clients look the keymap up when they process the key event, which may be later.
  static constexpr std::chrono::milliseconds kRemapHold{200};

 private:
  struct Spare {
    unsigned char code;
    unsigned long keysym;  // 0 = unmapped
    std::chrono::steady_clock::time_point mappedAt;
  };
  struct Resolved {
    unsigned char code = 0;
    bool needsShift = false;
  };

  explicit XTestBackend(_XDisplay* display);
  void _findSpares();
  Resolved _resolve(unsigned long keysym);
  unsigned char _remap(unsigned long keysym);
  void _key(unsigned char code, bool down);
  void _pressResolved(const Resolved& r);
  void _wheel(int& remainder, std::int32_t delta, unsigned up, unsigned down);

  _XDisplay* _display;
  unsigned char _shiftCode = 0;
  std::vector<Spare> _spares;
  std::map<std::uint8_t, unsigned char> _vkDown;  // keycode used by each pressed virtual key
  std::map<unsigned char, int> _downCount;        // keycodes this backend holds down
  int _wheelRemV = 0;
  int _wheelRemH = 0;
};

}  // namespace pd::input
