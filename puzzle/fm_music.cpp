#include "puzzle/fm_music.h"

#include "puzzle/puzzle_state.h"

namespace ztxb {

void init_fm_music() {}
bool fm_music_available() { return false; }
void load_song(int song) {}
void start_board_song() {}
void stop_music() {}
void shutdown_music() {}
void set_music_volume(int32_t step) {}
void load_instruments(crt::FILE* f) {}
void program_instrument(int channel, const FmVoice& voice) {}

// No chip has been looked for yet.
bool probe_fm_port(uint16_t port) { return false; }
void reset_opl() {}
bool detect_opl() { return false; }
void opl_write(uint8_t reg, uint8_t value) {}
void set_rhythm_mode(bool on) {}
void set_wave_select(bool on) {}
void set_pitch_range(int semitones) {}
void set_global_params(int am_depth, int vibrato_depth, int note_select) {}
void set_voice_timbre(int voice, const uint8_t* params) {}
void set_note_volume(int voice, int volume) {}
void set_voice_pitch(int voice, int bend) {}
void note_on(int voice, int midi_note) {}
void note_off(int voice) {}
void init_slot_params() {}
void set_slot_params(int slot, const uint8_t* params, uint8_t wave_select) {}
void write_slot_level(int slot) {}
void write_rhythm_register() {}
void set_frequency(int voice, int note, int bend, int key_on) {}

void start_midi(const uint8_t* song) {}
// Nothing plays: the timer looks again on its next interrupt.
int32_t sequencer_step() { return 1; }
// No track has moved.
int32_t next_event() { return 0; }
uint32_t read_varlen(const uint8_t** p) { return 0; }
void handle_channel_event(uint8_t status) {}
void play_note_event(int channel, int note, int velocity) {}
void handle_meta_event() {}
void handle_timbre_event(const uint8_t* data, uint32_t length) {}
void set_tempo(int division, uint32_t tempo) {}

void timer_isr() {}
void install_music_timer() {}
void remove_music_timer() {}
void set_timer_divisor(uint16_t divisor) {}

}  // namespace ztxb
