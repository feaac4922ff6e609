// Music over the sound kit: one track of the loaded music bank at a time,
// restarted when it ends, and the fades of the action channels.
#pragma once
#include <cstdint>

namespace flight {

// The track playing, 0 for none.
extern uint16_t music_track;
// The fade of channels 3, 4 and 5: level 0..126, step +2 or -2, mode 1 down
// or 2 up, running while its timer event is registered.
struct MusicFade {
  uint8_t level;
  int8_t step;
  uint8_t mode;
  uint8_t running;
  uint32_t event;
};
extern MusicFade music_fade;

// Plays track n (1 .. music_track_count): n, or 0 when music is off.
int music_play_track(int track);
// Stops the current track; returns its argument.
int music_stop(int value = 0);
// Called once a front-end frame: starts the current track again when it ended.
void music_keep_playing();
// Mode 2 raises the action music, mode 1 lowers it.
void music_fade_channels(int32_t mode);
// The fade's timer routine (interrupt time).
void music_fade_tick();
// 1 when the current track has played to its end.
int music_song_finished();
// The current track stopped, its song released and the driver reset,
// whatever the music switches say (the shutdown's first step).
void music_release_track();

}  // namespace flight
