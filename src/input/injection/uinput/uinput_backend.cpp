/*
 * Gives a kernel uinput virtual device the Windows-style calls of InputBackend. open enables the
 * event, relative-axis and key bits before creating the device. Each call is translated to evdev
 * codes: virtual keys through evdevKeyForVirtualKey, characters through a US-layout table with
 * Shift added as needed, and wheel deltas into high-resolution plus whole-notch events.
 * UinputWriter writes each input_event and a SYN_REPORT closes each group. The _held set is shared
 * by _key, typeCharacter and the destructor: only held codes can be released, and whatever is left
 * is released at teardown.
 */
#include "input/injection/uinput/uinput_backend.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pd::input {

// The zero-initialised event leaves the time field at zero; only type, code and value are set.
void UinputWriter::put(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  const char* p = reinterpret_cast<const char*>(&event);
  std::size_t left = sizeof event;
  // Loops until the whole record is written, since write may accept part of it.
  while (left > 0) {
    const ssize_t n = ::write(_fd, p, left);
    // An interrupted write is retried; any other error, or a write of nothing (including EAGAIN on
    // the non-blocking descriptor), sets the failed flag and drops the rest of this event.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _failed = true;
      return;
    }
    p += n;
    left -= std::size_t(n);
  }
}

// SYN_REPORT ends a frame, so readers apply the preceding events together.
void UinputWriter::sync() { put(EV_SYN, SYN_REPORT, 0); }

std::uint16_t evdevKeyForVirtualKey(std::uint8_t vk) {
  if (vk >= 'A' && vk <= 'Z') {
    static constexpr std::uint16_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    return letters[vk - 'A'];
  }
  // KEY_1..KEY_9 are consecutive evdev codes but KEY_0 follows KEY_9, so '0' cannot use the same
  // offset and is mapped on its own.
  if (vk >= '1' && vk <= '9') return std::uint16_t(KEY_1 + (vk - '1'));
  if (vk == '0') return KEY_0;
  // F1..F10 are consecutive in evdev; F11 and F12 are not, hence their own cases below.
  if (vk >= 0x70 && vk <= 0x79) return std::uint16_t(KEY_F1 + (vk - 0x70));  // F1..F10
  switch (vk) {
    case 0x7A: return KEY_F11;
    case 0x7B: return KEY_F12;
    case 0x08: return KEY_BACKSPACE;
    case 0x09: return KEY_TAB;
    case 0x0D: return KEY_ENTER;
    // The generic Shift, Control and Alt virtual keys map to the left-hand key, the same as their
    // explicit left variants.
    case 0x10: case 0xA0: return KEY_LEFTSHIFT;
    case 0xA1: return KEY_RIGHTSHIFT;
    case 0x11: case 0xA2: return KEY_LEFTCTRL;
    case 0xA3: return KEY_RIGHTCTRL;
    case 0x12: case 0xA4: return KEY_LEFTALT;
    case 0xA5: return KEY_RIGHTALT;
    case 0x13: return KEY_PAUSE;
    case 0x14: return KEY_CAPSLOCK;
    case 0x1B: return KEY_ESC;
    case 0x20: return KEY_SPACE;
    case 0x21: return KEY_PAGEUP;
    case 0x22: return KEY_PAGEDOWN;
    case 0x23: return KEY_END;
    case 0x24: return KEY_HOME;
    case 0x25: return KEY_LEFT;
    case 0x26: return KEY_UP;
    case 0x27: return KEY_RIGHT;
    case 0x28: return KEY_DOWN;
    case 0x2C: return KEY_SYSRQ;
    case 0x2D: return KEY_INSERT;
    case 0x2E: return KEY_DELETE;
    case 0x5B: return KEY_LEFTMETA;
    case 0x5C: return KEY_RIGHTMETA;
    case 0x5D: return KEY_COMPOSE;
    case 0x60: return KEY_KP0;
    case 0x61: return KEY_KP1;
    case 0x62: return KEY_KP2;
    case 0x63: return KEY_KP3;
    case 0x64: return KEY_KP4;
    case 0x65: return KEY_KP5;
    case 0x66: return KEY_KP6;
    case 0x67: return KEY_KP7;
    case 0x68: return KEY_KP8;
    case 0x69: return KEY_KP9;
    case 0x6A: return KEY_KPASTERISK;
    case 0x6B: return KEY_KPPLUS;
    case 0x6D: return KEY_KPMINUS;
    case 0x6E: return KEY_KPDOT;
    case 0x6F: return KEY_KPSLASH;
    case 0x90: return KEY_NUMLOCK;
    case 0x91: return KEY_SCROLLLOCK;
    case 0xAD: return KEY_MUTE;
    case 0xAE: return KEY_VOLUMEDOWN;
    case 0xAF: return KEY_VOLUMEUP;
    case 0xB0: return KEY_NEXTSONG;
    case 0xB1: return KEY_PREVIOUSSONG;
    case 0xB2: return KEY_STOPCD;
    case 0xB3: return KEY_PLAYPAUSE;
    case 0xBA: return KEY_SEMICOLON;
    case 0xBB: return KEY_EQUAL;
    case 0xBC: return KEY_COMMA;
    case 0xBD: return KEY_MINUS;
    case 0xBE: return KEY_DOT;
    case 0xBF: return KEY_SLASH;
    case 0xC0: return KEY_GRAVE;
    case 0xDB: return KEY_LEFTBRACE;
    case 0xDC: return KEY_BACKSLASH;
    case 0xDD: return KEY_RIGHTBRACE;
    case 0xDE: return KEY_APOSTROPHE;
    // 0 means no key; _key ignores code 0, so an unmapped virtual key produces no event.
    default: return 0;
  }
}

namespace {

// The evdev key that produces a character, and whether Shift must be down for it.
struct CharKey {
  std::uint16_t code;
  bool shift;
};

// The key of an ASCII character on the US layout.
CharKey keyForCharacter(char32_t c) {
  // Lower-case letters go through their upper-case virtual key with no Shift; upper-case letters
  // reuse that key with Shift, e.g. 'a' and 'A' both give KEY_A.
  if (c >= 'a' && c <= 'z') return {evdevKeyForVirtualKey(std::uint8_t(c - 'a' + 'A')), false};
  if (c >= 'A' && c <= 'Z') return {evdevKeyForVirtualKey(std::uint8_t(c)), true};
  if (c >= '0' && c <= '9') return {evdevKeyForVirtualKey(std::uint8_t(c)), false};
  static constexpr struct {
    char32_t c;
    std::uint16_t code;
    bool shift;
  } table[] = {{' ', KEY_SPACE, false},      {'\n', KEY_ENTER, false},     {'\t', KEY_TAB, false},
               {'!', KEY_1, true},           {'@', KEY_2, true},           {'#', KEY_3, true},
               {'$', KEY_4, true},           {'%', KEY_5, true},           {'^', KEY_6, true},
               {'&', KEY_7, true},           {'*', KEY_8, true},           {'(', KEY_9, true},
               {')', KEY_0, true},           {'-', KEY_MINUS, false},      {'_', KEY_MINUS, true},
               {'=', KEY_EQUAL, false},      {'+', KEY_EQUAL, true},       {'[', KEY_LEFTBRACE, false},
               {'{', KEY_LEFTBRACE, true},   {']', KEY_RIGHTBRACE, false}, {'}', KEY_RIGHTBRACE, true},
               {'\\', KEY_BACKSLASH, false}, {'|', KEY_BACKSLASH, true},   {';', KEY_SEMICOLON, false},
               {':', KEY_SEMICOLON, true},   {'\'', KEY_APOSTROPHE, false}, {'"', KEY_APOSTROPHE, true},
               {'`', KEY_GRAVE, false},      {'~', KEY_GRAVE, true},       {',', KEY_COMMA, false},
               {'<', KEY_COMMA, true},       {'.', KEY_DOT, false},        {'>', KEY_DOT, true},
               {'/', KEY_SLASH, false},      {'?', KEY_SLASH, true}};
  // Linear scan of the punctuation table; a character with no entry returns code 0, which
  // typeCharacter skips.
  for (const auto& entry : table)
    if (entry.c == c) return {entry.code, entry.shift};
  return {0, false};
}

// All capability bits must be set before UI_DEV_SETUP and UI_DEV_CREATE; the first failing ioctl
// returns false with its name and errno text in error.
bool setBits(int fd, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_EVBIT, EV_REL) < 0 || ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0)
    return fail("UI_SET_EVBIT");
  for (int rel : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
    if (ioctl(fd, UI_SET_RELBIT, rel) < 0) return fail("UI_SET_RELBIT");
  // The button codes lie above KEY_MICMUTE, so they are enabled separately from the key range
  // below.
  for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
    if (ioctl(fd, UI_SET_KEYBIT, button) < 0) return fail("UI_SET_KEYBIT");
  // Enables every key code from KEY_ESC to KEY_MICMUTE, which covers every code
  // evdevKeyForVirtualKey and keyForCharacter return.
  for (int key = KEY_ESC; key <= KEY_MICMUTE; ++key)
    if (ioctl(fd, UI_SET_KEYBIT, key) < 0) return fail("UI_SET_KEYBIT");
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x1209;  // pid.codes open-source vendor id
  setup.id.product = 0x5044;
  std::strncpy(setup.name, "Palmdeck virtual input", UINPUT_MAX_NAME_SIZE - 1);
  if (ioctl(fd, UI_DEV_SETUP, &setup) < 0) return fail("UI_DEV_SETUP");
  if (ioctl(fd, UI_DEV_CREATE) < 0) return fail("UI_DEV_CREATE");
  return true;
}

}  // namespace

std::unique_ptr<UinputBackend> UinputBackend::open(std::string* error, const char* path) {
  // Write-only and non-blocking; O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // On setup failure the descriptor is closed here, since no backend exists yet to own it.
  if (!setBits(fd, error)) {
    ::close(fd);
    return nullptr;
  }
  // ownsDevice is true, so the destructor destroys the device and closes the descriptor.
  return std::make_unique<UinputBackend>(fd, true);
}

UinputBackend::UinputBackend(int fd, bool ownsDevice) : _fd(fd), _ownsDevice(ownsDevice), _writer(fd) {}

UinputBackend::~UinputBackend() {
  if (!_held.empty()) {
    // std::exchange empties _held first, then one release per held code is written and a single
    // sync closes them all.
    for (const std::uint16_t code : std::exchange(_held, {})) _writer.put(EV_KEY, code, 0);
    _writer.sync();
  }
  // A borrowed descriptor (ownsDevice false) is left open and its device is not destroyed.
  if (_ownsDevice) {
    ioctl(_fd, UI_DEV_DESTROY);
    ::close(_fd);
  }
}

// Keeps _held in step with what was written: a press of an already held code still writes a press
// event, but a release of a code not held writes nothing.
void UinputBackend::_key(std::uint16_t code, bool down) {
  if (code == 0) return;
  if (down)
    _held.insert(code);
  else if (_held.erase(code) == 0)
    return;  // not held: nothing to release
  _writer.put(EV_KEY, code, down ? 1 : 0);
  _writer.sync();
}

// High-resolution wheel in 1/120 notches, plus whole notches for clients that only read
// the legacy axis; what is left of a notch is carried to the next event.
void UinputBackend::_wheel(std::uint16_t hiResCode, std::uint16_t legacyCode, std::int32_t delta,
                           std::int32_t& remainder) {
  // A zero delta writes nothing, not even a sync.
  if (delta == 0) return;
  _writer.put(EV_REL, hiResCode, delta);
  remainder += delta;
  // Integer division truncates toward zero, so the remainder keeps the sign of the scroll; e.g.
  // deltas 60 then 90: first 0 notches with 60 carried, then 150 gives one notch and 30 carried;
  // -150 gives -1 notch with -30 carried.
  const std::int32_t notches = remainder / WHEEL_DELTA_UNITS;
  remainder -= notches * WHEEL_DELTA_UNITS;
  if (notches != 0) _writer.put(EV_REL, legacyCode, notches);
  _writer.sync();
}

void UinputBackend::mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                               std::uintptr_t) {
  // Movement is written and synced first, so buttons in the same call act at the new position; a
  // move flag with zero deltas writes nothing.
  if ((flags & MOUSEEVENTF_MOVE) && (dx != 0 || dy != 0)) {
    if (dx != 0) _writer.put(EV_REL, REL_X, dx);
    if (dy != 0) _writer.put(EV_REL, REL_Y, dy);
    _writer.sync();
  }
  // Each button goes through _key, which syncs it as its own frame; a down and up flag for the
  // same button in one call give press then release.
  if (flags & MOUSEEVENTF_LEFTDOWN) _key(BTN_LEFT, true);
  if (flags & MOUSEEVENTF_LEFTUP) _key(BTN_LEFT, false);
  if (flags & MOUSEEVENTF_RIGHTDOWN) _key(BTN_RIGHT, true);
  if (flags & MOUSEEVENTF_RIGHTUP) _key(BTN_RIGHT, false);
  if (flags & MOUSEEVENTF_MIDDLEDOWN) _key(BTN_MIDDLE, true);
  if (flags & MOUSEEVENTF_MIDDLEUP) _key(BTN_MIDDLE, false);
  // Both wheel calls read the same data value, so a call carrying both flags scrolls both axes by
  // that amount.
  if (flags & MOUSEEVENTF_WHEEL)
    _wheel(REL_WHEEL_HI_RES, REL_WHEEL, static_cast<std::int32_t>(data), _wheelRemainder);
  if (flags & MOUSEEVENTF_HWHEEL)
    _wheel(REL_HWHEEL_HI_RES, REL_HWHEEL, static_cast<std::int32_t>(data), _hwheelRemainder);
}

// The scan argument is ignored; only the virtual key and the key-up flag matter.
void UinputBackend::keybdEvent(std::uint8_t vk, std::uint8_t, std::uint32_t flags, std::uintptr_t) {
  _key(evdevKeyForVirtualKey(vk), (flags & KEYEVENTF_KEYUP) == 0);
}

void UinputBackend::typeCharacter(char32_t codePoint) {
  const CharKey key = keyForCharacter(codePoint);
  // Characters without a US-layout key write nothing and only set the flag.
  if (key.code == 0) {
    _skippedCharacters = true;
    return;
  }
  // When Shift is already held, e.g. by an earlier keyDown, it is left as it is rather than
  // pressed or released here.
  const bool shiftHeld = _held.count(KEY_LEFTSHIFT) || _held.count(KEY_RIGHTSHIFT);
  // E.g. '!': LEFTSHIFT down, KEY_1 down, KEY_1 up, LEFTSHIFT up, each synced.
  if (key.shift && !shiftHeld) _key(KEY_LEFTSHIFT, true);
  _key(key.code, true);
  _key(key.code, false);
  if (key.shift && !shiftHeld) _key(KEY_LEFTSHIFT, false);
}

}  // namespace pd::input
