// The EMU8000 wavetable chip of the AWE cards.
#pragma once
#include <cstdint>

namespace sounddrv {

extern int emu8000_voice_count;
// Puts the built-in ROM preset set into bank slot 0's tables.
void emu8000_rom_tables();
// 0 when the chip answers at the port, 1 when not.
int emu8000_detect(uint16_t port);
// 0 on success.
int emu8000_init();
void emu8000_midi_init();
void emu8000_nrpn_init();
void emu8000_shutdown();

}  // namespace sounddrv
