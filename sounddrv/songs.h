// Songs and MIDI channels: nine song slots, the state of the sixteen MIDI
// channels all songs share (with a shadow copy for a channel lent out), the
// routing of channel messages to the music device, and the public song
// operations.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr uint16_t NO_SONG = 0xFFFF;
constexpr int SONG_SLOTS = 9;
constexpr int MIDI_CHANNELS = 16;
constexpr int DRUM_CHANNEL = 9;
constexpr int SONG_LOOP_DEPTH = 4;
// song_position of a stale or free handle.
constexpr uint32_t NO_POSITION = 0x7FFFFFFF;

struct SongLoop {
  uint8_t count;     // repeats left; 0 = for ever
  uint32_t resume;   // the stream right after the loop start
  uint32_t tick;     // the loop start's tick (moved by every repeat)
  uint8_t status;    // the running status there
};

struct SongSlot {
  uint32_t position;  // the next event in the stream (linear); 0 = slot free
  uint8_t status;     // running status: kind | channel
  uint32_t division;
  uint32_t next_tick;
  uint8_t delta_read;
  uint32_t start_tick;  // the sequencer tick at which the song's tick 0 falls
  uint8_t seeking;
  uint8_t generation;
  uint8_t loop_depth;
  SongLoop loops[SONG_LOOP_DEPTH];
  uint8_t channel_map[MIDI_CHANNELS];  // 0 = itself, n = borrowed channel n - 1
};
extern SongSlot song_slots[SONG_SLOTS];
extern uint8_t songs_active;

// Claim states of a channel.
constexpr uint8_t CHANNEL_FREE = 0, CHANNEL_RESERVED = 1, CHANNEL_LENT = 2;

// What a channel lent out keeps of its song's state until it comes back.
struct ChannelShadow {
  uint8_t volume, sustain, modulation, pan, expression, program;
  int16_t pitch_bend;
  uint8_t reverb, chorus, pressure, fm_bank, protect, bank;
  bool operator==(const ChannelShadow&) const = default;
};

struct MidiChannel {
  uint8_t bank, modulation;
  uint8_t volume, volume_sent;      // controller 7 as received and as sent
  uint8_t pan;
  uint8_t expression;               // controller 11 as received
  uint8_t scale_base;               // the received value the volume scale applies to
  uint8_t expression_sent;
  uint8_t volume_scale;             // 0..16, 16 = unity
  uint8_t sustain;
  uint8_t reverb, chorus, program, pressure;
  int16_t pitch_bend;               // received - 8192
  int32_t pitch_offset;             // 1/4096 semitone
  uint16_t bend_range;              // semitones << 7 | fine
  uint16_t rpn;
  uint8_t fm_bank, protect, claim;
  uint32_t last_note_on;            // BIOS ticks
  ChannelShadow shadow;
};
extern MidiChannel midi_channels[MIDI_CHANNELS];

// Data bytes after a status of this kind (high nibble).
int midi_message_length(uint8_t kind);

// --- public operations ---------------------------------------------------------------
// 1 with the song stream (a linear address, locked), its length in bytes, the
// file's division and the song's length in ticks; 0 when it cannot be loaded.
int load_midi_file(const char* name, uint32_t* stream, uint32_t* stream_length, uint32_t* division,
                   uint32_t* song_ticks);
// A song handle, or NO_SONG.
uint16_t song_play(uint32_t stream, uint32_t song_length, uint32_t start_tick, uint32_t division);
void song_stop(uint16_t handle);
// Ticks since the song's start tick, or NO_POSITION.
uint32_t song_position(uint16_t handle);
// Scale 0..16 (16 = unity) of a MIDI channel's volume.
void set_channel_volume(int channel, int scale);
void midi_all_notes_off();
void midi_reset_channels();
// Loads and plays a file, freeing the song it loaded before; a handle or 0.
uint16_t play_midi_file(const char* name, uint32_t start_tick);
// Unlocks and frees the song play_midi_file holds.
void release_song_buffer();

// --- for the sequencer and the effect engine -------------------------------------------
// Routes one channel message to the external music device; the data bytes are
// read at `data` (linear); returns the address after them.
uint32_t midi_send_message(uint8_t kind, uint8_t channel, uint32_t data);
// One message from bytes held by the caller.
void midi_send_bytes(uint8_t status, uint8_t data1, uint8_t data2);
void emu8000_message(uint8_t kind, uint8_t channel, uint8_t data1, uint8_t data2);
// Controller 7 or 11 as received: stores it and works out the value sent.
void channel_receive_volume(int channel, uint8_t value);
void channel_receive_expression(int channel, uint8_t value);
void channel_claim(int channel);
void channel_restore(int channel);
// A channel for an effect of its own, or 0xFF.
uint8_t claim_free_channel();
void release_claimed_channel(int channel);
// Controller 110 of a song: a value of 64 or more borrows a channel for the
// song's channel, a smaller one gives it back.
void song_channel_loan(int slot, int song_channel, uint8_t value);
void release_slot_channels(int slot);
uint16_t song_slot_start(uint32_t stream, uint32_t start_tick, uint32_t division);
uint8_t seq_update_active();
void timer_release_if_idle();

// The library's channel and slot state back to program start (tests).
void songs_reset();

}  // namespace sounddrv
