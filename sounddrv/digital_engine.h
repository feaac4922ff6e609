// The digital engine's public operations: the wave back end and voices playing samples.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr uint16_t NO_VOICE = 0xFFFF;

// 1 while the wave back end is open.
extern uint8_t wave_opened;

// Opens the configured wave back end: 1 when its output runs.
int wave_driver_open(const char* driver_directory);
void wave_driver_close();

// A voice handle, or NO_VOICE when the output is not running or the length is below 4.
uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop);
void stop_voice(uint16_t handle);
void stop_all_voices();
// Everything the library holds across opens: effects, banks, the ring, the stack lock.
void sound_free_resources();

}  // namespace sounddrv
