// The software mixer's services from the timer.
#include "sounddrv/mixer.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

uint32_t mix_service_accumulator = 0;
pc::Static<MixStack> mix_stack;

// One pass every 65536 timer counts: 18.2 a second, whatever the host's rate.
void mix_service_tick() {
  mix_service_accumulator += external_timer_divisor;
  if (mix_service_accumulator < 0x10000) return;
  mix_service_accumulator &= 0xFFFF;
  mix_into_ring();
}

// No output ring exists until a wave back end starts one: nothing to fill.
void mix_into_ring() {}

void user_tick_isr() {
  // The host's own timer drives the passes.
  if (external_timer_divisor) return;
  pc::sti();
  // Let the card's interrupt in while the pass runs.
  pc::outp(0x20, 0x60);
  if (!driver_timer_active && !timer_tick_increment) {
    elapsed_counts_a += 0x10000;
    elapsed_counts_b += 0x10000;
  }
  mix_into_ring();
  if (saved_int1c) pc::call_vector(saved_int1c);
}

}  // namespace sounddrv
