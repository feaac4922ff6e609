// The UltraSound back end is not built yet: the board never opens.
#include "sounddrv/cards/ultrasound.h"

namespace sounddrv {

uint8_t gus_midi_opened = 0;

int gus_midi_open(const char* options, const char* ultrasnd, const char* ultradir) { return 0; }
void gus_midi_close() { gus_midi_opened = 0; }

}  // namespace sounddrv
