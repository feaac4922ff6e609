// The digital engine. No output runs until the wave back ends exist, so no
// voice can start.
#include "sounddrv/digital_engine.h"

namespace sounddrv {

uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop) {
  return NO_VOICE;
}

void stop_voice(uint16_t handle) {}

void stop_all_voices() {}

void sound_free_resources() {}

}  // namespace sounddrv
