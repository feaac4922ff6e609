#include "flight/frontend/sound_effects.h"

namespace flight {

// Effects play with the rest of this file; until then nothing sounds.
void sound_frame_update() {}
void sound_stop_all_samples() {}
void play_sound_at(int32_t, int32_t, int32_t) {}
void stop_local_loop_sound(int32_t, int32_t, int32_t) {}

}  // namespace flight
