// The library's timer service and the timer hand-over with a host that runs
// its own fast timer interrupt (the setup's 200 Hz timer).
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace sounddrv {

// Timer counts per host tick while the host's timer drives the library, else 0.
extern uint32_t timer_tick_increment;
// The host timer's divisor, set when it first starts and never cleared.
extern uint32_t external_timer_divisor;
// 1 while the library's timer service runs.
extern uint8_t driver_timer_active;
// The INT 8 vector sound_timer_isr chains to; 0 when the library has not hooked INT 8.
extern pc::FarPtr driver_old_int8;
// The sequencer's own PIT divisor.
extern uint16_t driver_timer_divisor;

extern uint32_t sequencer_ticks;
extern uint32_t elapsed_counts_a, elapsed_counts_b;

// 1 when the service runs (also when it already ran); 0 when a lock failed.
int start_timer_service();
// Takes the timer service down: INT 8 and the timer's rate given back when the
// library had hooked them.
void stop_timer_service();
// The sequencer's divisor; programs the timer when the library drives it itself.
void set_sequencer_divisor(uint16_t divisor);
// Called (not as an interrupt) from the host's timer handler on every tick,
// before mix_service_tick.
void sound_timer_service();
// The library's own INT 8 handler.
void sound_timer_isr();

// What the service locks while it runs.
constexpr uint32_t OPL_LAYER_LOCK_SIZE = 1845;
constexpr uint32_t SEQUENCER_DATA_LOCK_SIZE = 2342;
constexpr uint32_t SEQUENCER_CODE_LOCK_SIZE = 9472;
constexpr uint32_t TIMER_STACK_SIZE = 1024;
int lock_sequencer();
void unlock_sequencer();

void timer_service_reset();

}  // namespace sounddrv
