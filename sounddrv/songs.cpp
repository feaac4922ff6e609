// Songs, channel state and MIDI routing. Without the sequencer and the music
// back ends nothing can load or play: loads fail, plays give no handle.
#include "sounddrv/songs.h"

namespace sounddrv {

int load_midi_file(const char* name, uint32_t* stream, uint32_t* stream_length, uint32_t* division,
                   uint32_t* song_ticks) {
  return 0;
}

uint16_t song_play(uint32_t stream, uint32_t song_length, uint32_t start_tick, uint32_t division) { return NO_SONG; }

void song_stop(uint16_t handle) {}

void set_channel_volume(int channel, int scale) {}

void midi_all_notes_off() {}

}  // namespace sounddrv
