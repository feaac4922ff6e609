// Sound start-up and the sound and music banks over the sound kit.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/core/sound_requests.h"

namespace flight {

// The four sound switches (sound_enabled is the simulation's, core/sound_requests.h).
extern uint8_t sound_available;
extern uint8_t music_available;
extern uint8_t music_enabled;
// 0, or 3 when only 1 to 2 MB of memory were free: chooses the sample banks.
extern uint8_t sound_quality;
// 1 while the music start-up holds the kit's timer system.
extern uint8_t timer_system_running;
// 0 FM, 1 Roland, 2 General MIDI: the music bank files.
extern uint8_t music_variant;
extern uint8_t fm_banks_loaded;
extern uint8_t use_hardware_detection;

// The kit's handles: the digital driver, its service event, the MIDI driver.
extern uint32_t digital_driver_handle;
extern uint32_t digital_service_handle;
extern uint32_t midi_driver_handle;

// The bank tables: a .dat row and a .tab row each, rewritten before a load.
extern DataFileEntry sample_bank_files[];
extern DataFileEntry music_bank_files[];
// Rows of the loaded banks.
extern uint16_t music_track_count;
extern uint16_t sample_count;
// A row of a loaded bank (1..count): the item's address and its length in bytes.
struct SoundBankItem {
  uint32_t address, length;
};
SoundBankItem music_bank_item(int row);
SoundBankItem sample_bank_item(int row);
constexpr uint32_t kSoundBankRowSize = 32;
constexpr uint32_t kBankRowOffset = 18, kBankRowLength = 26;

void init_music();
void start_music_driver(uint16_t type);
void init_sound_effects();
void select_digital_driver();
// A whole file, unpacked when packed, in fresh pool memory; null for a
// missing or empty file.
void* load_file_image(const char* name);
int sound_load_sample_bank(int bank);  // 0 loaded, 1 not
int music_load_bank(int bank);
void sound_shutdown_samples();
void music_shutdown();
// At the end of the sound shutdown: the kit's timer system stopped if it
// still runs (a track that failed to start leaves it).
void sound_timer_system_shutdown();

// The sound kit's timer service: a routine called at the given rate at
// interrupt time, by a handle; 0 when no event could be registered.
uint32_t sound_timer_register(void (*callback)(), uint32_t rate_hz);
void sound_timer_remove(uint32_t handle);

// The sound set-up file in the game directory, and its two lines when it
// has to be made.
constexpr char kSoundSetupRead[] = "c:%s/sndsetup.inf";
constexpr char kSoundSetupDefaultFx[] = "SOUNDFX = none 0 0 0\n";
constexpr char kSoundSetupDefaultMusic[] = "MUSIC = none 388 0 0\n";

}  // namespace flight
