// Moves the pointer through the real user32 backend: 10 relative steps right and down,
// then a left click. The Linux side reads the X pointer before and after.
#include "input/injection/windows/user32_backend.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  std::string error;
  auto backend = pd::input::User32Backend::load(&error);
  if (!backend) {
    std::printf("[PD-MOUSE] Failed to load user32.dll: %s\n", error.c_str());
    return 1;
  }
  // Relative moves start from Wine's idea of the cursor: put it where the X side put it.
  SetCursorPos(400, 300);
  Sleep(100);
  POINT before{};
  GetCursorPos(&before);
  for (int i = 0; i < 10; ++i) {
    backend->mouseEvent(MOUSEEVENTF_MOVE, 8, 4, 0, 0);
    Sleep(20);
  }
  Sleep(200);
  POINT after{};
  GetCursorPos(&after);
  std::printf("moved %ld,%ld -> %ld,%ld\n", before.x, before.y, after.x, after.y);
  return 0;
}
