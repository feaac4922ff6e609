// Music over the sound kit.
#pragma once

namespace flight {

void music_play_track(int track);
void music_stop();

}  // namespace flight
