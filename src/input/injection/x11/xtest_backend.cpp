#include "input/injection/x11/xtest_backend.h"

// Qt headers first: Xlib defines macros (Bool, Status, None) that clash with them.
#include <thread>

#include "core/log.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pd::input {
namespace {

constexpr std::size_t kMaxSpares = 16;

int nonFatalXError(Display* display, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(display, e->error_code, text, sizeof text);
  PD_LOG(lcMouse, QStringLiteral("[PD-MOUSE] X error %1 (request %2): %3")
                      .arg(e->error_code)
                      .arg(e->request_code)
                      .arg(QString::fromLocal8Bit(text)));
  return 0;
}

}  // namespace

unsigned long XTestBackend::keysymForVK(std::uint8_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 112 && vk <= 123) return XK_F1 + (vk - 112);
  switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 44: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 91: return XK_Super_L;
    case 145: return XK_Scroll_Lock;
    case 173: return XF86XK_AudioMute;
    case 174: return XF86XK_AudioLowerVolume;
    case 175: return XF86XK_AudioRaiseVolume;
    case 176: return XF86XK_AudioNext;
    case 177: return XF86XK_AudioPrev;
    case 178: return XF86XK_AudioStop;
    case 179: return XF86XK_AudioPlay;
    case 186: return XK_semicolon;
    case 187: return XK_equal;
    case 188: return XK_comma;
    case 189: return XK_minus;
    case 190: return XK_period;
    case 191: return XK_slash;
    case 192: return XK_grave;
    case 219: return XK_bracketleft;
    case 220: return XK_backslash;
    case 221: return XK_bracketright;
    case 222: return XK_apostrophe;
    default: return 0;
  }
}

unsigned long XTestBackend::keysymForCharacter(char32_t cp) {
  switch (cp) {
    case '\n':
    case '\r': return XK_Return;
    case '\t': return XK_Tab;
    case '\b': return XK_BackSpace;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0) || cp > 0x10FFFF) return 0;
  // Latin-1 keysyms equal their code points; every other character has a Unicode keysym.
  if (cp <= 0xFF) return cp;
  return 0x01000000UL | cp;
}

std::unique_ptr<XTestBackend> XTestBackend::open(QString* error, const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    if (error) *error = QStringLiteral("no X display reachable");
    return nullptr;
  }
  int event = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &err, &major, &minor)) {
    XCloseDisplay(display);
    if (error) *error = QStringLiteral("the X display has no XTEST extension");
    return nullptr;
  }
  XSetErrorHandler(nonFatalXError);
  return std::unique_ptr<XTestBackend>(new XTestBackend(display));
}

XTestBackend::XTestBackend(Display* display) : _display(display) {
  // Synthetic events must not be blocked by an earlier client's grab.
  XTestGrabControl(_display, True);
  _shiftCode = XKeysymToKeycode(_display, XK_Shift_L);
  _findSpares();
}

XTestBackend::~XTestBackend() {
  // Release what is still held and give the borrowed keycodes back their empty mapping.
  for (const auto& [code, count] : _downCount)
    if (count > 0) XTestFakeKeyEvent(_display, code, False, CurrentTime);
  for (const Spare& s : _spares) {
    if (!s.keysym) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(_display, s.code, 2, none, 1);
  }
  XSync(_display, False);
  XCloseDisplay(_display);
}

QString XTestBackend::displayName() const { return QString::fromLocal8Bit(DisplayString(_display)); }

void XTestBackend::_findSpares() {
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(_display, &minCode, &maxCode);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(_display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  if (!map) return;
  // Take unused keycodes from the top of the range, away from the physical keys.
  for (int code = maxCode; code >= minCode && _spares.size() < kMaxSpares; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i)
      if (map[(code - minCode) * perCode + i] != NoSymbol) empty = false;
    if (empty) _spares.push_back({static_cast<unsigned char>(code), 0, {}});
  }
  XFree(map);
}

XTestBackend::Resolved XTestBackend::_resolve(unsigned long keysym) {
  // A spare keycode already carrying this keysym is reused without another remap.
  for (const Spare& s : _spares)
    if (s.keysym == keysym) return {s.code, false};
  const KeyCode code = XKeysymToKeycode(_display, keysym);
  if (code) {
    if (XkbKeycodeToKeysym(_display, code, 0, 0) == keysym) return {code, false};
    if (XkbKeycodeToKeysym(_display, code, 0, 1) == keysym) return {code, true};
    // Reachable only on another level (AltGr): type it through a spare key instead.
  }
  return {_remap(keysym), false};
}

unsigned char XTestBackend::_remap(unsigned long keysym) {
  if (_spares.empty()) {
    PD_LOG(lcMouse, QStringLiteral("[PD-MOUSE] no spare keycode to type keysym 0x%1").arg(keysym, 0, 16));
    return 0;
  }
  // The least recently mapped spare that is not held down.
  Spare* pick = nullptr;
  for (Spare& s : _spares) {
    if (_downCount.count(s.code) && _downCount[s.code] > 0) continue;
    if (!pick || s.mappedAt < pick->mappedAt) pick = &s;
  }
  if (!pick) return 0;
  const auto age = std::chrono::steady_clock::now() - pick->mappedAt;
  if (pick->keysym && age < kRemapHold) {
    // Every spare was remapped within the hold time (more than 16 distinct unmapped
    // characters in 200 ms): wait out the rest rather than change a keysym a client may
    // still be about to read.
    XFlush(_display);
    std::this_thread::sleep_for(kRemapHold - age);
  }
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(_display, pick->code, 2, syms, 1);
  pick->keysym = keysym;
  pick->mappedAt = std::chrono::steady_clock::now();
  return pick->code;
}

void XTestBackend::_key(unsigned char code, bool down) {
  if (!code) return;
  XTestFakeKeyEvent(_display, code, down ? True : False, CurrentTime);
  if (down) {
    ++_downCount[code];
  } else if (auto it = _downCount.find(code); it != _downCount.end() && --it->second <= 0) {
    _downCount.erase(it);
  }
}

// Presses r's key, with Shift around the press when its keysym is on the shifted level
// and Shift is not already held.
void XTestBackend::_pressResolved(const Resolved& r) {
  const bool addShift = r.needsShift && _shiftCode && !_downCount.count(_shiftCode);
  if (addShift) _key(_shiftCode, true);
  _key(r.code, true);
  if (addShift) _key(_shiftCode, false);
}

void XTestBackend::mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                              std::uintptr_t) {
  if (flags & MOUSEEVENTF_MOVE) XTestFakeRelativeMotionEvent(_display, dx, dy, CurrentTime);
  struct ButtonFlag {
    std::uint32_t flag;
    unsigned button;
    bool down;
  };
  static constexpr ButtonFlag kButtons[] = {
      {MOUSEEVENTF_LEFTDOWN, 1, true},   {MOUSEEVENTF_LEFTUP, 1, false},
      {MOUSEEVENTF_RIGHTDOWN, 3, true},  {MOUSEEVENTF_RIGHTUP, 3, false},
      {MOUSEEVENTF_MIDDLEDOWN, 2, true}, {MOUSEEVENTF_MIDDLEUP, 2, false},
  };
  for (const auto& b : kButtons)
    if (flags & b.flag) XTestFakeButtonEvent(_display, b.button, b.down ? True : False, CurrentTime);
  const auto delta = static_cast<std::int32_t>(data);
  // Windows: a positive vertical delta scrolls up (X button 4), a positive horizontal
  // delta scrolls right (X button 7).
  if (flags & MOUSEEVENTF_WHEEL) _wheel(_wheelRemV, delta, 4, 5);
  if (flags & MOUSEEVENTF_HWHEEL) _wheel(_wheelRemH, delta, 7, 6);
}

void XTestBackend::_wheel(int& remainder, std::int32_t delta, unsigned positive, unsigned negative) {
  remainder += delta;
  const int clicks = remainder / WHEEL_DELTA_UNITS;  // truncates toward zero
  remainder -= clicks * WHEEL_DELTA_UNITS;
  const unsigned button = clicks > 0 ? positive : negative;
  for (int i = 0; i < std::abs(clicks); ++i) {
    XTestFakeButtonEvent(_display, button, True, CurrentTime);
    XTestFakeButtonEvent(_display, button, False, CurrentTime);
  }
}

void XTestBackend::keybdEvent(std::uint8_t vk, std::uint8_t, std::uint32_t flags, std::uintptr_t) {
  const bool up = flags & KEYEVENTF_KEYUP;
  if (up) {
    const auto it = _vkDown.find(vk);
    unsigned char code = 0;
    if (it != _vkDown.end()) {
      code = it->second;
      _vkDown.erase(it);
    } else if (const unsigned long keysym = keysymForVK(vk)) {
      code = XKeysymToKeycode(_display, keysym);  // release of a key pressed elsewhere
    }
    _key(code, false);
    return;
  }
  const unsigned long keysym = keysymForVK(vk);
  if (!keysym) return;
  const Resolved r = _resolve(keysym);
  if (!r.code) return;
  if (const auto it = _vkDown.find(vk); it != _vkDown.end()) _key(it->second, false);  // auto-repeat
  _vkDown[vk] = r.code;
  _pressResolved(r);
}

void XTestBackend::typeCharacter(char32_t codePoint) {
  const unsigned long keysym = keysymForCharacter(codePoint);
  if (!keysym) return;
  const Resolved r = _resolve(keysym);
  if (!r.code) return;
  _pressResolved(r);
  _key(r.code, false);
}

void XTestBackend::flush() { XFlush(_display); }

}  // namespace pd::input
