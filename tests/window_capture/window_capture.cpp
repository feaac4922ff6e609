// window_capture NAME|--root OUT.ppm: what the X server shows in the window
// titled NAME, or whose title begins with NAME (or the whole screen), as a binary PPM, for the window tests.
// Exit code 1 while no such window is mapped, 2 on any other failure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/window_capture/find_window.h"

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The bits of a pixel under `mask`, as 8 bits.
unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long v = (pixel & mask) >> shift, top = mask >> shift;
  return unsigned(v * 255 / top);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_capture NAME|--root OUT.ppm\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "window_capture: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);  // a window may go away while the tree is walked
  Window root = DefaultRootWindow(d);
  Window w = std::strcmp(argv[1], "--root") == 0 ? root : find_titled(d, root, argv[1]);
  if (!w) {
    XCloseDisplay(d);
    return 1;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 1;
  XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) return 1;
  std::string ppm = "P6\n" + std::to_string(a.width) + " " + std::to_string(a.height) + "\n255\n";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      ppm += char(channel(p, img->red_mask));
      ppm += char(channel(p, img->green_mask));
      ppm += char(channel(p, img->blue_mask));
    }
  XDestroyImage(img);
  XCloseDisplay(d);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(ppm.data(), 1, ppm.size(), f) != ppm.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "window_capture: cannot write %s\n", argv[2]);
    return 2;
  }
  return 0;
}
