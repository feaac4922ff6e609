// The EMU8000 back end is not built yet: the chip is never found.
#include "sounddrv/cards/emu8000.h"

namespace sounddrv {

int emu8000_voice_count = 0;

void emu8000_rom_tables() {}
int emu8000_detect(uint16_t port) { return 1; }
int emu8000_init() { return 1; }
void emu8000_midi_init() {}
void emu8000_nrpn_init() {}
void emu8000_shutdown() {}

}  // namespace sounddrv
