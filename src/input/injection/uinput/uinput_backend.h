#pragma once

// Injection through the kernel's uinput device: a virtual pointer and keyboard that work
// where XTest cannot reach (Wayland sessions, consoles). Written without Qt.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "input/injection/input_backend.h"

namespace pd::input {

// Writes evdev input_event records (type, code, value) to a file descriptor it does not own.
class UinputWriter {
 public:
  explicit UinputWriter(int fd) : _fd(fd) {}
  void put(std::uint16_t type, std::uint16_t code, std::int32_t value);
  void sync();
  bool failed() const { return _failed; }

 private:
  int _fd;
  bool _failed = false;
};

// The evdev key code of a Windows virtual key; 0 when there is none.
std::uint16_t evdevKeyForVirtualKey(std::uint8_t vk);

class UinputBackend final : public InputBackend {
 public:
  // Creates the virtual device on /dev/uinput (or `path`). Null with the reason when the
  // device cannot be opened or set up.
  static std::unique_ptr<UinputBackend> open(std::string* error, const char* path = "/dev/uinput");
  // Writes to an existing descriptor (a pipe in tests); `ownsDevice`: destroy and close it.
  UinputBackend(int fd, bool ownsDevice);
  // Releases every key and button still held, then removes the device.
  ~UinputBackend() override;

  const char* name() const override { return "uinput"; }
  void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                  std::uintptr_t extra) override;
  void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override;
  // Characters with a key on the US layout are typed with it (Shift as needed); others
  // cannot be produced by a keyboard device and are skipped (reported once).
  void typeCharacter(char32_t codePoint) override;

  // Set once a character had to be skipped; the factory logs it once.
  bool skippedCharacters() const { return _skippedCharacters; }

 private:
  void _key(std::uint16_t code, bool down);
  void _wheel(std::uint16_t hiResCode, std::uint16_t legacyCode, std::int32_t delta, std::int32_t& remainder);

  int _fd;
  bool _ownsDevice;
  UinputWriter _writer;
  std::set<std::uint16_t> _held;  // keys and buttons down
  std::int32_t _wheelRemainder = 0;
  std::int32_t _hwheelRemainder = 0;
  bool _skippedCharacters = false;
};

}  // namespace pd::input
