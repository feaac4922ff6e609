// window_pointer NAME STEP...: the host's pointer as the window tests drive
// it, through the X server's test extension, in the window titled NAME (or whose title begins with NAME):
//   to X Y      moves to (X, Y) of the window by absolute position, as a
//               tablet, a virtual machine's pointer or a remote desktop does
//   by DX DY    moves by (DX, DY), as a mouse does
//   down B, up B  presses or releases button B (1 left, 3 right)
//   click B     presses and releases it
//   pause MS    waits MS milliseconds
//   where       prints the pointer's place in the window, "X Y"
// Exit code 1 while no such window is mapped, 2 on any other failure.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/window_capture/find_window.h"

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_pointer NAME STEP...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "window_pointer: no X display\n");
    return 2;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "window_pointer: the X server has no test extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  Window w = find_titled(d, root, argv[1]);
  if (!w) {
    XCloseDisplay(d);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::string step = argv[i];
    auto number = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (step == "to") {
      int x = number(), y = number(), rx = 0, ry = 0;
      Window child;
      XTranslateCoordinates(d, w, root, x, y, &rx, &ry, &child);
      XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    } else if (step == "by") {
      int dx = number(), dy = number();
      XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
    } else if (step == "down" || step == "up") {
      XTestFakeButtonEvent(d, unsigned(number()), step == "down", CurrentTime);
    } else if (step == "click") {
      unsigned b = unsigned(number());
      XTestFakeButtonEvent(d, b, True, CurrentTime);
      XSync(d, False);
      usleep(60000);
      XTestFakeButtonEvent(d, b, False, CurrentTime);
    } else if (step == "pause") {
      XSync(d, False);
      usleep(useconds_t(number()) * 1000);
    } else if (step == "where") {
      Window r, c;
      int rx, ry, wx, wy;
      unsigned mask;
      XQueryPointer(d, w, &r, &c, &rx, &ry, &wx, &wy, &mask);
      std::printf("%d %d\n", wx, wy);
    } else {
      std::fprintf(stderr, "window_pointer: unknown step %s\n", step.c_str());
      XCloseDisplay(d);
      return 2;
    }
    XSync(d, False);
  }
  XCloseDisplay(d);
  return 0;
}
