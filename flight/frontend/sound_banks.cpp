#include "flight/frontend/sound_banks.h"

namespace flight {

uint8_t sound_available = 0;
uint8_t music_available = 0;
uint8_t music_enabled = 0;
uint8_t sound_quality = 0;

namespace {
DataPointer sample_bank_data, sample_bank_tab, sample_bank_tab_end;
DataPointer music_bank_data, music_bank_tab, music_bank_tab_end;
}  // namespace

DataFileEntry sample_bank_files[] = {
    {"data/snds0-0.dat", &sample_bank_data, nullptr, 0, 0},
    {"data/snds0-0.tab", &sample_bank_tab, &sample_bank_tab_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};
DataFileEntry music_bank_files[] = {
    {"data/music0-0.dat", &music_bank_data, nullptr, 0, 0},
    {"data/music0-0.tab", &music_bank_tab, &music_bank_tab_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// The sound kit is started with the rest of this file; until then no device
// is found and no bank loads.
void init_music() { music_available = 0; }
void init_sound_effects() { sound_available = 0; }
int sound_load_sample_bank(int) { return 1; }
int music_load_bank(int) { return 1; }
void sound_shutdown_samples() {}
void music_shutdown() {}

uint16_t music_track_count = 0;

// The kit's timer service comes with the sound kit; until then no event is
// registered (and no caller reaches it, since no device is found).
uint32_t sound_timer_register(void (*)(), uint32_t) { return 0; }
void sound_timer_remove(uint32_t) {}

}  // namespace flight
