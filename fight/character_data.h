// The readers of kelvar's own files: the roster, sprite sets, MOD songs, WAV
// samples, and the sample slots with their play operation.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"
#include "platform/kits/mod_player.h"

namespace kelvar {

constexpr int kSprites = 1001;
constexpr int kSampleSlots = 20;

struct SpriteSet {
  uint8_t* image[kSprites];  // nullptr: no picture for that sprite number
  int32_t width[kSprites];
  int32_t height[kSprites];
};

extern SpriteSet sprite_sets[3];  // players 1 and 2
extern ModSample* sample_slots[kSampleSlots];
extern char character_names[9][10];  // slots 1..8
extern int32_t character_count;

int init_roster_and_pages();
void loadsprites(const char* file, int32_t player);
void free_sprite_set(int32_t player);
uint16_t read_u16_le(crt::FILE* f);
ModSong* load_mod_module(const char* file);
void free_mod_module(ModSong* song);
ModSample* load_wav_sample(const char* file);
void free_sample(ModSample* sample);
void load_sample_slot(int32_t slot, const char* file);
void play_sample_slot(int32_t slot);
// A roster name and an extension ("NAME" + ".SPR") in a buffer of 14 bytes.
void character_file(char* out, int32_t n, const char* extension);

}  // namespace kelvar
