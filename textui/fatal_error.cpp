// The host program's fatal-error routine (setup and install each have their own).
#include "platform/kits/crt.h"
#include "textui/language_texts.h"
#include "textui/text_format.h"
#include "textui/text_window.h"

namespace textui {

namespace {
FatalErrorHandler g_handler = nullptr;
}

void set_fatal_error_handler(FatalErrorHandler handler) { g_handler = handler; }

void fatal_error(const char* message) {
  if (g_handler) g_handler(message);
  // A handler must not return; without one the program still ends plainly.
  set_text_mode();
  crt::printf("%s\n", message ? message : "");
  crt::exit(0);
}

void print_fatal_message(const char* message) {
  print_text(language_text_loaded(84) ? language_text(84) : "%s\n", {message ? message : ""});
  print_text(language_text(85));
}

}  // namespace textui
