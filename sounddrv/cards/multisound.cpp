// The MultiSound-type back end is not built yet: the card never opens.
#include "sounddrv/cards/multisound.h"

namespace sounddrv {

int msnd_open() { return 0; }
void msnd_close() {}
void msnd_midi_send(const uint8_t* bytes, int count) {}
void msnd_set_level(int channel, int level) {}

}  // namespace sounddrv
