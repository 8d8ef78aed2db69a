// A window that records the messages produced by the real user32 backend: named keys
// through keybd_event (with Shift in order), whole characters through SendInput with
// KEYEVENTF_UNICODE (including a surrogate pair), then buttons and the wheel through
// mouse_event. Prints what arrived; exit 0 when it matches.
#include "input/injection/windows/user32_backend.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
std::vector<std::string> seen;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  char line[32];
  if (message == WM_KEYDOWN) {
    std::snprintf(line, sizeof line, "keydown %02X", static_cast<unsigned>(w));
    seen.emplace_back(line);
  } else if (message == WM_LBUTTONDOWN) {
    seen.emplace_back("lbuttondown");
  } else if (message == WM_LBUTTONUP) {
    seen.emplace_back("lbuttonup");
  } else if (message == WM_RBUTTONDOWN) {
    seen.emplace_back("rbuttondown");
  } else if (message == WM_MOUSEWHEEL) {
    std::snprintf(line, sizeof line, "wheel %d", static_cast<int>(GET_WHEEL_DELTA_WPARAM(w)));
    seen.emplace_back(line);
  } else if (message == WM_CHAR) {
    std::snprintf(line, sizeof line, "char %04X", static_cast<unsigned>(w));
    seen.emplace_back(line);
  }
  return DefWindowProcW(window, message, w, l);
}

void pump(int ms) {
  const DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}
}  // namespace

int main() {
  std::string error;
  auto backend = pd::input::User32Backend::load(&error);
  if (!backend) {
    std::printf("[PD-MOUSE] Failed to load user32.dll: %s\n", error.c_str());
    return 1;
  }
  WNDCLASSW cls{};
  cls.lpfnWndProc = windowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"PalmdeckKeyProbe";
  RegisterClassW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"key probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400,
                                300, nullptr, nullptr, cls.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);
  pump(500);

  auto tap = [&](BYTE vk) {
    backend->keybdEvent(vk, 0, 0, 0);
    backend->keybdEvent(vk, 0, KEYEVENTF_KEYUP, 0);
  };
  tap('A');
  backend->keybdEvent(VK_SHIFT, 0, 0, 0);
  tap('B');
  backend->keybdEvent(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  tap(VK_RETURN);
  backend->typeCharacter(U'\u20AC');
  backend->typeCharacter(U'\U0001F600');
  pump(500);
  // Buttons and the wheel over the window (Wine delivers them to its own windows only).
  SetCursorPos(250, 200);
  pump(100);
  backend->mouseEvent(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  backend->mouseEvent(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  backend->mouseEvent(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
  backend->mouseEvent(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
  backend->mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, static_cast<std::uint32_t>(-120), 0);
  pump(700);

  const std::vector<std::string> expected{"keydown 41", "char 0061", "keydown 10", "keydown 42", "char 0042",
                                          "keydown 0D", "char 000D", "char 20AC", "char D83D", "char DE00", "lbuttondown", "lbuttonup",
                                          "rbuttondown", "wheel -120"};
  for (const std::string& s : seen) std::printf("%s\n", s.c_str());
  // Unicode input arrives as VK_PACKET key-downs (E7) around its characters; only the
  // expected lines are compared, in order.
  std::size_t at = 0;
  for (const std::string& s : seen)
    if (at < expected.size() && s == expected[at]) ++at;
  std::printf(at == expected.size() ? "keys ok\n" : "keys MISSING from: %s\n", at < expected.size() ? expected[at].c_str() : "");
  DestroyWindow(window);
  return at == expected.size() ? 0 : 1;
}
