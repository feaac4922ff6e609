// Music over the sound kit.
#pragma once
#include <cstdint>

namespace flight {

void music_play_track(int track);
void music_stop();
// Called once a front-end frame: starts the current track again when it ended.
void music_keep_playing();
// Mode 2 raises the action music, mode 1 lowers it.
void music_fade_channels(int32_t mode);

}  // namespace flight
