// What the simulation asks to be heard. The world code sits below the front
// end that plays sounds, so it calls through this table, which the shell
// points at the front end's routines when the game starts
// (shell/layer_links.cpp). Until then, as in tests of the simulation alone,
// a request is dropped.
#pragma once
#include <cstdint>

namespace flight {

// While 0 nothing requested is heard (the level set-up mutes it).
extern uint8_t sound_enabled;

struct SoundRequests {
  // thing_index 0 or less: no position (full volume, centred); player: the
  // player whose wizard makes the sound, or -1.
  void (*play_sound_at)(int32_t thing_index, int32_t player, int32_t effect_id);
  // The local wizard's looped sound fades out.
  void (*stop_local_loop_sound)(int32_t ignored, int32_t player, int32_t effect_id);
  // The action music: mode 2 raises it, mode 1 lowers it.
  void (*music_fade_channels)(int32_t mode);
};
extern SoundRequests sound_requests;

}  // namespace flight
