// The screen on the host side: the backend presents at every retrace, and at
// exit --dump-screen writes the last picture.
#include <cstdio>
#include <string>

#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"

namespace pc {

void start_screen_output() {
  vga().set_retrace_listener("host", [] { host().present(); });
}

void finish_screen_output() {
  vga().set_retrace_listener("host", nullptr);
  std::string text, ignored;
  bool in_text = screen_text(text, ignored);
  dos_finish_console(in_text ? &text : nullptr);
  const std::string& path = config().dump_screen;
  if (path.empty()) return;
  std::string error, note;
  if (!dump_screen(path, error, &note)) std::fprintf(stderr, "screen dump: %s\n", error.c_str());
  if (!note.empty()) std::fprintf(stderr, "screen dump: %s\n", note.c_str());
}

}  // namespace pc
