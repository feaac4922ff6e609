// Songs and MIDI channels: the public operations the setup's sound test uses.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr uint16_t NO_SONG = 0xFFFF;

// 1 with the song stream (a linear address, locked), its length in bytes, the
// file's division and the song's length in ticks; 0 when it cannot be loaded.
int load_midi_file(const char* name, uint32_t* stream, uint32_t* stream_length, uint32_t* division,
                   uint32_t* song_ticks);
// A song handle, or NO_SONG.
uint16_t song_play(uint32_t stream, uint32_t song_length, uint32_t start_tick, uint32_t division);
void song_stop(uint16_t handle);
// Scale 0..16 (16 = unity) of a MIDI channel's volume.
void set_channel_volume(int channel, int scale);
void midi_all_notes_off();

}  // namespace sounddrv
