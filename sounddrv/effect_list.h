// The effect list (wav.cfg): the samples that MIDI drum notes and programs
// play, loaded and converted once to the engine's output format.
#pragma once
#include <cstdint>

#include "sounddrv/wave_loader.h"

namespace sounddrv {

constexpr int MAX_EFFECTS = 256;
constexpr uint8_t EFFECT_NO_VOLUME = 128, EFFECT_NO_PAN = 128;
constexpr uint8_t EFFECT_BASE_NOTE = 60;

// The effects, numbered in the order of the list's loaded lines.
extern uint32_t effect_sample[MAX_EFFECTS];  // linear address, 0 when not in memory
extern uint32_t effect_length[MAX_EFFECTS];
extern uint8_t effect_channels[MAX_EFFECTS];
extern uint8_t effect_bits[MAX_EFFECTS];
extern uint8_t effect_base_note[MAX_EFFECTS];
extern uint8_t effect_volume[MAX_EFFECTS];  // EFFECT_NO_VOLUME when the list gave none
extern uint8_t effect_pan[MAX_EFFECTS];     // EFFECT_NO_PAN when the list gave none
extern uint8_t effect_emu_sample[MAX_EFFECTS];  // the EMU8000 sample number, 0 when not uploaded
// Effect number + 1 per drum note and per program, 0 = none.
extern uint8_t drum_map[128];
extern uint8_t program_map[128];
extern int effect_count;
extern uint8_t effects_loaded;
// The failure text of the last failing line, or the text of a "t" option.
extern char effect_message[256];
// The loaded song's instruments: 256 entries, programs 0..127 then drum notes at
// 128 + note, non-zero when used; nullptr while no song is loaded.
extern uint8_t* used_instruments;

// 0 when the list cannot be opened, 1 when every line loaded, 2 when one failed.
// Without a list name it only frees every effect and returns 1.
int load_effect_list(const char* list_file, const char* driver_directory);
void gus_reload_used_patches();

}  // namespace sounddrv
