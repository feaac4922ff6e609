#include "flight/frontend/music.h"

namespace flight {

// Music plays with the rest of this file; until then nothing plays.
void music_play_track(int) {}
void music_stop() {}
void music_keep_playing() {}
void music_fade_channels(int32_t) {}

}  // namespace flight
