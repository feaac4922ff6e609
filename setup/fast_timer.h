// The setup's own 200 Hz timer interrupt, which drives the sound library's
// timer-time services while the setup runs and keeps the BIOS clock at its
// 18.2 ticks a second.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace setup {

constexpr uint32_t FAST_TIMER_DIVISOR = 5965;  // 1193180 / 200

extern uint8_t fast_timer_running;
extern pc::FarPtr fast_timer_saved_int8;
extern uint16_t bios_tick_accumulator;

void start_fast_timer();
void stop_fast_timer();
void fast_timer_install(uint32_t divisor);
void fast_timer_remove();
void fast_timer_isr();

}  // namespace setup
