// The Gravis UltraSound's board and MIDI side.
#pragma once
#include <cstdint>

namespace sounddrv {

// 1 while the UltraSound's MIDI side is open.
extern uint8_t gus_midi_opened;
// 1 when the board and its MIDI side are ready.
int gus_midi_open(const char* options, const char* ultrasnd, const char* ultradir);
void gus_midi_close();

}  // namespace sounddrv
