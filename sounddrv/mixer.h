// The software mixer's periodic pass.
#pragma once
#include <cstdint>

namespace sounddrv {

extern uint32_t mix_service_accumulator;

// For a host whose own timer interrupt drives the library: called on every
// tick of that timer, after sound_timer_service.
void mix_service_tick();
void mix_into_ring();

}  // namespace sounddrv
