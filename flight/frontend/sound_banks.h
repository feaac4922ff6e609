// Sound start-up and the sound and music banks over the sound kit.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/core/sound_requests.h"

namespace flight {

extern uint8_t sound_available;
extern uint8_t music_available;
extern uint8_t music_enabled;
// 0, or 3 when only 1 to 2 MB of memory were free: chooses the sample banks.
extern uint8_t sound_quality;

// The bank tables: a .dat row and a .tab row each, rewritten before a load.
extern DataFileEntry sample_bank_files[];
extern DataFileEntry music_bank_files[];

void init_music();
void init_sound_effects();
int sound_load_sample_bank(int bank);  // 0 loaded, 1 not
int music_load_bank(int bank);
void sound_shutdown_samples();
void music_shutdown();

// Rows of the loaded music bank.
extern uint16_t music_track_count;

// The sound kit's timer service: a far routine called at the given rate, by a
// handle; 0 when no event could be registered.
uint32_t sound_timer_register(void (*callback)(), uint32_t rate_hz);
void sound_timer_remove(uint32_t handle);

}  // namespace flight
