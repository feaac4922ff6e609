// What the kit's files share.
#pragma once
#include <cstdint>

namespace soundkit {

// The PIT's input clock.
constexpr uint32_t PIT_HZ = 1193182;

// The timer's divisor now (counts per tick of the kit's timer interrupt), 0
// while the timer system is stopped.
uint32_t timer_divisor();

// The digital driver's per-tick work (repeats, the ends of voices), run by
// its service routine after the mixer's pass.
void digital_service_voices();

// Each file's own part of sound_kit_reset.
void timer_reset();
void detect_reset();
void digital_reset();
void midi_reset();

// A linear range [address, address + size) lies in the PC's memory.
bool in_memory(uint32_t address, uint32_t size);

}  // namespace soundkit
