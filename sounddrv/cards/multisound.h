// The MultiSound-type shared-memory card.
#pragma once
#include <cstdint>

namespace sounddrv {

// 1 when the card runs.
int msnd_open();
void msnd_close();
// MIDI bytes into the card's queue.
void msnd_midi_send(const uint8_t* bytes, int count);
// Channel 0..4, level 0..127.
void msnd_set_level(int channel, int level);

}  // namespace sounddrv
