// FM music on an OPL2 chip, driven by the program's own timer interrupt.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

struct FmVoice;

void init_fm_music();
// True when music is on and the chip answered.
bool fm_music_available();
// Song n of MISC.DAT with its instruments, into the song buffer, started.
void load_song(int song);
// Plays the song buffer (the board's song, or the title's).
void start_board_song();
void stop_music();
void shutdown_music();
void set_music_volume(int32_t step);
void load_instruments(crt::FILE* f);
// A u32 size and the song behind it into the song buffer; false, with the
// buffer as it was, when the size reaches past the end of the file.
bool read_song(crt::FILE* f);
// A bank voice straight into the registers of channel 0..8.
void program_instrument(int channel, const FmVoice& voice);

// The OPL2 driver. Voices are 0..8, or 0..10 in rhythm mode; slots 0..17.
// True when a chip answers at the port; the port is kept for the driver.
bool probe_fm_port(uint16_t port);
void reset_opl();
bool detect_opl();
void opl_write(uint8_t reg, uint8_t value);
void set_rhythm_mode(bool on);
void set_wave_select(bool on);
void set_pitch_range(int semitones);
void set_global_params(int am_depth, int vibrato_depth, int note_select);
// 28 bytes: 13 parameters per slot, then the two wave selects.
void set_voice_timbre(int voice, const uint8_t* params);
void set_note_volume(int voice, int volume);
void set_voice_pitch(int voice, int bend);
void note_on(int voice, int midi_note);
void note_off(int voice);
void init_slot_params();
// 13 operator parameters and the wave select of one slot.
void set_slot_params(int slot, const uint8_t* params, uint8_t wave_select);
void write_slot_level(int slot);
void write_rhythm_register();
// key_on is the register's key-on bit, 0x20 or 0.
void set_frequency(int voice, int note, int bend, int key_on);
// F-number of semitone 0..11 in sixteenths 0..15, one block below the note's
// octave; values of 1024 and more are kept halved with the top six bits set.
int16_t fnum_entry(int semitone, int sixteenth);

// The MIDI sequencer. Every read stays inside the `size` bytes of the song
// and inside each track's chunk.
void start_midi(const uint8_t* song, uint32_t size);
// Timer interrupts to the next event, at least 1.
int32_t sequencer_step();
int32_t next_event();
// Big-endian 7-bit groups; at most four bytes, never past `end`.
uint32_t read_varlen(const uint8_t** p, const uint8_t* end);
void handle_channel_event(uint8_t status);
void play_note_event(int channel, int note, int velocity);
void handle_meta_event();
// The data of a meta event 0x7F, which carries timbres and driver modes.
void handle_timbre_event(const uint8_t* data, uint32_t length);
void set_tempo(int division, uint32_t tempo);

// Timer interrupt 8, at the song's tempo.
void timer_isr();
void install_music_timer();
void remove_music_timer();
void set_timer_divisor(uint16_t divisor);

// A pause measured in bus cycles (reads of the diagnostic port).
void pause_ms(int ms);

// What the music is doing, for tests.
bool music_playing();
int32_t music_working_volume();
uint16_t music_timer_divisor();
// Back to the state of a program that has just started.
void forget_fm_music();

}  // namespace ztxb
