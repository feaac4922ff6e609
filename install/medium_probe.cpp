// Where the installer runs from, and its answers to DOS critical errors: the
// quiet one of the medium probe and the interactive one used from then on.
#include <cstring>

#include "install/installer.h"
#include "platform/kits/crt.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace install {

using textui::language_text;

int probe_critical_error_handler(unsigned, unsigned, uint32_t) {
  critical_error_flag = 1;
  return crt::_HARDERR_IGNORE;
}

void detect_install_medium(int c_switch) {
  critical_error_flag = 0;
  cd_install_mode = 0;
  crt::_harderr(probe_critical_error_handler);
  int handle = crt::creat(PROBE_FILE, crt::kIREAD | crt::kIWRITE);
  if (handle >= 0) {
    crt::close(handle);
    crt::unlink(PROBE_FILE);
    // A writable medium behaves like a read-only one only when asked to.
    cd_install_mode = c_switch ? 1 : 0;
    return;
  }
  handle = crt::open(MINIMAL_SET, crt::O_RDONLY | crt::O_BINARY);
  if (handle >= 0) {
    crt::close(handle);
    cd_install_mode = 1;
  }
}

int install_critical_error_handler(unsigned device_error, unsigned error_code, uint32_t) {
  // After an Esc every later error fails quietly until a step clears the flag.
  if (critical_error_flag == CRITICAL_ESCAPE) return crt::_HARDERR_IGNORE;
  if (!(device_error & 0x8000)) critical_error_flag = (error_code & 0xFF) == 0 ? 1 : 2;

  textui::set_colours(textui::ALERT_BACKGROUND, textui::ALERT_FOREGROUND);
  int window = textui::open_centred_window(80, 5, language_text(77));
  char text[COMPOSED_TEXT_SIZE];
  textui::copy_text(text, sizeof text, language_text(78));
  textui::window_put_text(window, (80 - int(std::strlen(text))) / 2, 1, text);
  textui::present_screen();
  int key = crt::getch();
  if (key == 0) crt::getch();

  // Esc during an extraction leaves the box on the screen until the run's
  // next message draws over it.
  if (textui::progress_window != -1 && key == 27) textui::close_window_quiet(window);
  else textui::close_window(window);
  textui::set_colours(textui::NORMAL_BACKGROUND, textui::NORMAL_FOREGROUND);

  if (key == 27) {
    critical_error_flag = CRITICAL_ESCAPE;
    return crt::_HARDERR_IGNORE;
  }
  critical_error_flag = 0;
  return crt::_HARDERR_RETRY;
}

}  // namespace install
