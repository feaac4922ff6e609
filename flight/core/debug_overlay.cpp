#include "flight/core/debug_overlay.h"

#include "flight/core/world.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace flight {

// The overlay is drawn with the rest of this file, once text can be drawn;
// until then the switch shows nothing.
void draw_debug_overlay() {}

void print_banner() {
  crt::printf("Copyright (c) 1995 Lantern Hill Software.\n");
  crt::printf("All rights reserved.\n");
  crt::printf("Vorlan \n");
}

void progress_message(const char* text) {
  if (game_state->flags1 & kFlags1DirectStart) crt::printf("%s\n", text);
}

namespace {

// The family as the flag tests and CPUID tell it: a processor whose flags
// cannot be toggled (8086, 286, 386) never reaches CPUID, and the PC
// reports the family of the processor it was set up with.
int processor_family() {
  int family = pc::cpu_family();
  return family < 3 ? 3 : family;
}

}  // namespace

void detect_processor() { game_state->pentium = processor_family() == 5 ? 1 : 0; }

}  // namespace flight
