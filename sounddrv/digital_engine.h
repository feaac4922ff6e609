// The digital engine's public operations: voices playing samples.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr uint16_t NO_VOICE = 0xFFFF;

// A voice handle, or NO_VOICE when the output is not running or the length is below 4.
uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop);
void stop_voice(uint16_t handle);
void stop_all_voices();
void sound_free_resources();

}  // namespace sounddrv
