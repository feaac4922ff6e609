// The round's own keyboard handler (keys held, for both players at once) and
// a microsecond clock from the BIOS tick count and the timer's latched count.
#pragma once
#include <cstdint>

namespace kelvar {

struct KeyState {
  uint8_t key_down[128];  // by scan code: 1 while held
  int32_t install_count;
  uint8_t last_key;
};
extern KeyState keys;
extern uint8_t* const key_down;

void hook_fight_keys();
void unhook_fight_keys();
void key_interrupt_handler();
bool fight_keys_hooked();

extern uint32_t precise_timer_base, precise_timer_last;
void start_precise_timer();
uint32_t read_precise_timer_us();
// The microseconds for `ticks` BIOS ticks since the start and a latched
// channel-0 count `count` (counting down from 65,536).
uint32_t precise_timer_us(uint32_t ticks, uint16_t count);

}  // namespace kelvar
