// The software mixer's periodic pass.
#pragma once
#include <cstdint>

#include "platform/machine/memory.h"

namespace sounddrv {

extern uint32_t mix_service_accumulator;

// The mixer's private stack, locked with the other interrupt-time memory.
constexpr uint32_t MIX_STACK_SIZE = 1024;
struct MixStack {
  uint8_t bytes[MIX_STACK_SIZE];
};
extern pc::Static<MixStack> mix_stack;

// For a host whose own timer interrupt drives the library: called on every
// tick of that timer, after sound_timer_service.
void mix_service_tick();
void mix_into_ring();
// The INT 1Ch handler that keeps the ring filled when the library has the timer to itself.
void user_tick_isr();

}  // namespace sounddrv
