// Positional sound effects and voices.
#pragma once
#include <cstdint>

namespace flight {

void sound_frame_update();
void sound_stop_all_samples();
// The simulation's requests (core/sound_requests.h): an effect at a thing, or
// without position for thing index 0; the local wizard's looped sound ends.
void play_sound_at(int32_t thing_index, int32_t player, int32_t effect_id);
void stop_local_loop_sound(int32_t ignored, int32_t player, int32_t effect_id);

}  // namespace flight
