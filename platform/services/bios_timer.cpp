/*
 * Counts timer ticks in the BIOS data area and passes each tick on to whatever handler INT 1Ch
 * points at. bios_timer_install hooks vectors 08h and 1Ch and zeroes the count.
 */
#include "platform/services/bios_timer.h"

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {

namespace {
constexpr uint32_t kTicksPerDay = 0x1800B0;
void bios_user_tick() {}  // INT 1Ch: an IRET until a program hooks it
}  // namespace

void bios_timer_isr() {
  uint32_t t = peek32(kBdaTickCount) + 1;
  // After one day of ticks the count wraps to 0 and the midnight byte is set.
  if (t >= kTicksPerDay) {
    t = 0;
    poke8(kBdaMidnight, 1);
  }
  poke32(kBdaTickCount, t);
  call_vector(get_vector(0x1C));
  outp(0x20, 0x20);
}

void bios_timer_install() {
  set_vector(0x08, register_handler(bios_timer_isr, "bios int 08"));
  set_vector(0x1C, register_handler(bios_user_tick, "bios int 1c"));
  poke32(kBdaTickCount, 0);
}

}  // namespace pc
