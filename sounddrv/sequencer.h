// The sequencer: once per MIDI tick, in the timer interrupt, every song slot
// plays the events of its stream that are due.
#pragma once
#include <cstdint>

namespace sounddrv {

// The timer's divisor for a tempo (microseconds per quarter note) at a
// division (ticks per quarter note).
uint16_t sequencer_divisor(uint32_t tempo, uint32_t division);
// MIDI's default tempo, 500,000 microseconds per quarter note.
constexpr uint32_t DEFAULT_TEMPO = 500000;
// The shortest divisor a tempo gives: the timer service counts sequencer
// periods in a loop that a divisor of 0 would never end.
constexpr uint16_t MIN_SEQUENCER_DIVISOR = 100;
// 500,000 microseconds per quarter note at 96 ticks.
constexpr uint16_t DEFAULT_SEQUENCER_DIVISOR = 6197;

// 1 while any song slot plays.
bool songs_running();
// One sequencer tick for all slots (the timer service calls it).
void seq_tick_all();
// One slot's turn followed by the FM idle pass; the stream position reached.
uint32_t seq_tick_slot(int slot, uint32_t position);
// One slot's turn; the stream position reached.
uint32_t midi_event_interpreter(int slot, uint32_t position);

}  // namespace sounddrv
