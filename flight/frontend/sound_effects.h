// Positional sound effects and voices.
#pragma once
#include <cstdint>

#include "flight/core/sound_ids.h"
#include "flight/core/world.h"

namespace flight {

// A pending request of one effect id, started by the next sound_frame_update.
struct SoundRequestSlot {
  uint16_t mode;    // 0 none, 1 restart, 3 start only when idle
  uint16_t pan;     // 0 .. 0xFFFF, 0x7FFF centre
  uint16_t volume;  // 0 .. 0x7FFF; cleared every frame
  uint16_t owner;   // owner of the thing that sounded, or 0
};
constexpr int kSoundRequestSlots = 47;
extern SoundRequestSlot sound_request_slots[kSoundRequestSlots];

// What each of the kit's 32 voices plays.
struct VoiceEntry {
  int16_t key;        // the owner that started it; 0 for the local and scripted sounds
  int16_t sample_id;
  uint16_t volume;    // current volume
  uint8_t fade_in;
  uint8_t fade_in_target;  // target x 256 - 1 is the final volume
  uint8_t fade_out;
  uint16_t fade_out_level;
  uint16_t fade_out_value;  // stored, not used
  uint16_t handle;          // what the kit's start returned (kept, not used)
};
constexpr int kVoices = 32;
extern VoiceEntry voice_table[kVoices];

// Where a sound at `source` is heard from `listener`: whether it lies within
// hearing (a squared distance of 0x9000000 at most), its volume (heard from
// 512 on) and its pan.
struct EffectPlacement {
  bool in_range;
  int32_t volume;
  uint16_t pan;
};
EffectPlacement place_effect(const Thing& listener, const Thing& source);

void sound_frame_update();
void sound_stop_all_samples();
// The simulation's requests (core/sound_requests.h): an effect at a thing, or
// without position for thing index 0; the local wizard's looped sound ends.
void play_sound_at(int32_t thing_index, int32_t player, int32_t effect_id);
void stop_local_loop_sound(int32_t ignored, int32_t player, int32_t effect_id);

// Voice operations by key and sample id (a row of the loaded sample bank).
int start_sample_on_free_voice(int16_t key, int16_t id, uint16_t volume, uint16_t pan);
void start_sample_restart(int16_t key, int16_t id, uint16_t volume, uint16_t pan);
void start_sample_if_idle(int16_t key, int16_t id, uint16_t volume, uint16_t pan);
void play_local_loop_sound(int16_t id, uint8_t target);
void start_sample_fade_in(int16_t key, int16_t id);
void start_sample_fade_out(int16_t key, int16_t id, uint16_t value);
void start_sample_repeat(int16_t key, int16_t id, uint16_t repeat);
void start_sample_once(int16_t key, int16_t id);
void restart_sample_once(int16_t key, int16_t id);
void stop_sample(int16_t key, int16_t id);
int count_playing_samples();
// 1 while a voice plays this key and sample id.
int sample_playing(int16_t key, int16_t id);

}  // namespace flight
