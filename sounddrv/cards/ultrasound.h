// The Gravis UltraSound's board and MIDI side.
#pragma once
#include <cstdint>

namespace sounddrv {

// 1 while the UltraSound's MIDI side is open.
extern uint8_t gus_midi_opened;
// 1 when the board and its MIDI side are ready.
int gus_midi_open(const char* options, const char* ultrasnd, const char* ultradir);
void gus_midi_close();
// One channel message to the board's synthesiser.
void gus_midi_message(uint8_t status, uint8_t data1, uint8_t data2);
// The synthesiser's level, 0..127.
void gus_master_volume(int level);

}  // namespace sounddrv
