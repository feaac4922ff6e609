// The UltraSound back end is not built yet: the board never opens.
#include "sounddrv/cards/ultrasound.h"

namespace sounddrv {

uint8_t gus_midi_opened = 0;

int gus_midi_open(const char* options, const char* ultrasnd, const char* ultradir) { return 0; }
void gus_midi_close() { gus_midi_opened = 0; }
void gus_midi_message(uint8_t status, uint8_t data1, uint8_t data2) {}
void gus_master_volume(int level) {}

}  // namespace sounddrv
