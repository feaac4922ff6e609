// The software mixer's service from the host's timer.
#include "sounddrv/mixer.h"

#include "sounddrv/timer_service.h"

namespace sounddrv {

uint32_t mix_service_accumulator = 0;

// One pass every 65536 timer counts: 18.2 a second, whatever the host's rate.
void mix_service_tick() {
  mix_service_accumulator += external_timer_divisor;
  if (mix_service_accumulator < 0x10000) return;
  mix_service_accumulator &= 0xFFFF;
  mix_into_ring();
}

// No output ring exists until a wave back end starts one: nothing to fill.
void mix_into_ring() {}

}  // namespace sounddrv
