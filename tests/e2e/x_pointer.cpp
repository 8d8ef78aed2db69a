// Prints the X pointer position as "X Y" (with "warp X Y": moves it first). Used by shell
// tests that need to see the pointer from the Linux side.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_pointer: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  if (argc == 4 && std::strcmp(argv[1], "warp") == 0) {
    XWarpPointer(display, None, root, 0, 0, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]));
    XSync(display, False);
  }
  Window rootReturn, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
  std::printf("%d %d\n", x, y);
  XCloseDisplay(display);
  return 0;
}
