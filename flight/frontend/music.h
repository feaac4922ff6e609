// Music over the sound kit.
#pragma once

void music_play_track(int track);
void music_stop();
