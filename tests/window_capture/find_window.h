// The test tools' way to the window under test on the X server.
#pragma once
#include <X11/Xlib.h>

#include <cstring>

// The mapped window whose title is `name` or begins with it (the title grows
// while the window holds the mouse), searched from `w` down; 0 when none.
inline Window find_titled(Display* d, Window w, const char* name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    bool same = std::strncmp(title, name, std::strlen(name)) == 0;
    XFree(title);
    if (same) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_titled(d, children[i], name);
  if (children) XFree(children);
  return found;
}
