// The FM voice manager: MIDI notes on the OPL2's 9 or the OPL3's 18
// two-operator voices (or the OPL3's four-operator pairs), with a steal rule
// by channel number, release tails, pan and the channel controls.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr int FM_VOICES = 18;
constexpr uint8_t NO_FM_VOICE = 0xFF;
constexpr uint8_t VOICE_FREE = 0xFF;  // owner of a free voice
// BIOS ticks a released voice keeps sounding before the idle pass mutes it.
constexpr uint32_t RELEASE_TAIL_TICKS = 6;

struct FmVoice {
  uint8_t owner;      // MIDI channel, VOICE_FREE
  uint8_t note, velocity;
  uint32_t record;    // the instrument last programmed (linear), 0 = none
  uint32_t released;  // BIOS tick of the key-off; 0 = idle
  uint8_t held;       // a note-off came under sustain
  uint8_t four_op;    // 0 two-operator voice, 1 first half of a pair, 2 second half
  uint8_t outputs;    // bits 4-5 of register 0xC0 as last programmed
  uint8_t key;        // register 0xB0 without the key bit
};
extern FmVoice fm_voices[FM_VOICES];
// The second register set's register 0x04: the four-operator pairs formed.
extern uint8_t fm_pair_mask;

// Every FM voice free and idle, as at device start.
void fm_voices_free_all();

void midi_note_on(int note, int channel, int velocity);
void midi_note_off(int note, int channel);
// A voice for a note (the first half of a pair for a four-operator
// instrument), or NO_FM_VOICE.
uint8_t fm_note_on(int note, int channel, bool four_operators);
void fm_channel_levels(int channel);
void fm_sustain_release(int channel);
void fm_channel_notes_off(int channel);
void fm_channel_retune(int channel);
void fm_channel_reset(int channel);
// Mutes the voices whose release tail has ended; after every sequencer tick.
void fm_release_idle();
void fm_set_four_op(int voice, bool on);
void fm_voice_key_off(int voice);
// All notes off on the FM: every voice keyed off and muted at once.
void fm_all_notes_off();

}  // namespace sounddrv
