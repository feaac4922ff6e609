// FM music on an OPL2 chip, driven by the program's own timer interrupt.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

struct FmVoice;

void init_fm_music();
// True when music is on and the chip answered.
bool fm_music_available();
void load_song(int song);
void start_board_song();
void stop_music();
void shutdown_music();
void set_music_volume(int32_t step);
void load_instruments(crt::FILE* f);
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

// The MIDI sequencer.
void start_midi(const uint8_t* song);
// Timer interrupts to the next event, at least 1.
int32_t sequencer_step();
int32_t next_event();
uint32_t read_varlen(const uint8_t** p);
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

}  // namespace ztxb
