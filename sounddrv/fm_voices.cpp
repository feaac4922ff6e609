// The FM voice manager. Runs in the timer interrupt (the sequencer's notes and
// controllers) and in the main loop (all notes off, channel volumes); the main
// loop's changes to one voice are made with interrupts off.
#include "sounddrv/fm_voices.h"

#include <initializer_list>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/note_samples.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

// Indexed by OPL voice number; an OPL2 uses only 0..8. A four-operator pair is a first voice 0, 1,
// 2, 9, 10 or 11 with its second half three voices above.
FmVoice fm_voices[FM_VOICES];
// Bits 0-2 stand for the pairs starting at voices 0-2 and bits 3-5 for those at 9-11, as
// fm_set_four_op computes them.
uint8_t fm_pair_mask = 0;

namespace {

constexpr int OPL2_VOICES = 9;
// The OPL3's two-operator voices in the order they are taken: the second
// halves of pairs first, so that pairs stay free for four-operator notes.
constexpr uint8_t OPL3_ORDER[FM_VOICES] = {17, 16, 15, 8, 7, 6, 14, 11, 13, 10, 12, 9, 5, 2, 4, 1, 3, 0};
constexpr uint8_t OPL2_ORDER[OPL2_VOICES] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// The second halves are these plus PAIR_SECOND_OFFSET: 3, 4, 5, 12, 13, 14.
constexpr uint8_t PAIR_FIRST[6] = {0, 1, 2, 9, 10, 11};
constexpr int PAIR_SECOND_OFFSET = 3;

// Output bits of register 0xC0 (OPL3): output A is the left, B the right.
constexpr uint8_t OUT_LEFT = 0x10, OUT_RIGHT = 0x20, OUT_BOTH = 0x30;

// The raw BIOS tick counter from the BIOS data area, used to stamp key-offs.
uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }

// Every loop over the voices stops here, so voices 9..17 are never touched on an OPL2.
int voice_count() { return sound_config.midi_opl3 ? FM_VOICES : OPL2_VOICES; }
bool is_free(int v) { return fm_voices[v].owner == VOICE_FREE; }
bool second_half(int v) { return fm_voices[v].four_op == 2; }
// A busy voice whose MIDI channel (low four bits of owner) is protected; none of the steal passes
// takes it.
bool is_protected(int v) { return !is_free(v) && midi_channels[fm_voices[v].owner & 15].protect; }

// Muting needs the voice's instrument record, so a voice that was never programmed is left alone.
void mute(int v) {
  if (fm_voices[v].record) opl_mute_voice(fm_voices[v].record, v);
}

// The key bit off, so that the next note starts its attack afresh.
void key_up(int v) {
  // A second half has no key register of its own: the pair's key lives in the first voice.
  if (!second_half(v)) opl_key_register(v, fm_voices[v].key);
}

// Clears only the release stamp and the sustain flag; the caller sets owner, note and velocity.
void take(int v) {
  fm_voices[v].released = 0;
  fm_voices[v].held = 0;
}

// For a second half this is the voice three below; any other voice is its own first.
int pair_first(int v) { return fm_voices[v].four_op == 2 ? v - PAIR_SECOND_OFFSET : v; }

// A two-operator note takes a voice that is half of a pair: the pair ends.
void dissolve_pair(int v, int step) {
  // The pair's instrument record is held on the first voice, so it is cleared whenever the second
  // half is taken, which forces the first voice to be programmed afresh for its next note.
  int first = pair_first(v), second = first + PAIR_SECOND_OFFSET;
  int other = v == first ? second : first;
  if (step == 1) {
    if (v == second) fm_voices[first].record = 0;
  } else {
    if (step >= 3 && !is_free(other)) fm_voice_key_off(other);
    uint32_t pair_record = fm_voices[first].record;
    if (pair_record) opl_mute_voice(pair_record, first);
    fm_voices[other].released = 0;
    fm_voices[other].owner = VOICE_FREE;
    fm_voices[other].held = 0;
    if (v == second) fm_voices[first].record = 0;
  }
  fm_set_four_op(first, false);
}

// Four passes in order: a free voice with no release tail, any free voice, a non-protected voice
// held by sustain, and finally a steal from the highest-numbered channel. Example: channel 3 asks
// while voices belong to channels 2 and 5, so the channel 5 voice is taken; if all belong to
// channels 0-2, nothing is.
uint8_t take_two_operator(const uint8_t* order, int n, int channel) {
  int chosen = -1, step = 0;
  for (int i = 0; i < n && chosen < 0; ++i)
    if (is_free(order[i]) && fm_voices[order[i]].released == 0) chosen = order[i], step = 1;
  for (int i = 0; i < n && chosen < 0; ++i)
    if (is_free(order[i])) chosen = order[i], step = 2;
  for (int i = 0; i < n && chosen < 0; ++i)
    if (!is_free(order[i]) && fm_voices[order[i]].held && !is_protected(order[i])) chosen = order[i], step = 3;
  if (chosen < 0) {
    int best = -1, best_channel = -1;
    for (int i = 0; i < n; ++i) {
      int v = order[i];
      if (is_free(v) || is_protected(v)) continue;
      // With >=, a tie goes to the voice found last in the order.
      if (fm_voices[v].owner >= best_channel) best = v, best_channel = fm_voices[v].owner;
    }
    if (best < 0 || best_channel < channel) return NO_FM_VOICE;
    chosen = best, step = 4;
  }
  // A held voice is keyed off properly; a stolen one only loses its key bit, and any voice that
  // may still sound its tail is muted before reuse.
  if (step == 3) fm_voice_key_off(chosen);
  if (step == 4) key_up(chosen);
  if (step >= 2) mute(chosen);
  take(chosen);
  if (fm_voices[chosen].four_op) dissolve_pair(chosen, step);
  return uint8_t(chosen);
}

// The same four passes as for two-operator voices, applied to both halves of each pair at once.
uint8_t take_pair(int channel) {
  auto free_idle = [](int v) { return is_free(v) && fm_voices[v].released == 0; };
  auto free_or_held = [](int v) { return is_free(v) || fm_voices[v].held; };
  int chosen = -1, step = 0;
  for (int p : PAIR_FIRST)
    if (chosen < 0 && free_idle(p) && free_idle(p + PAIR_SECOND_OFFSET)) chosen = p, step = 1;
  for (int p : PAIR_FIRST)
    if (chosen < 0 && is_free(p) && is_free(p + PAIR_SECOND_OFFSET)) chosen = p, step = 2;
  for (int p : PAIR_FIRST) {
    int q = p + PAIR_SECOND_OFFSET;
    if (chosen < 0 && free_or_held(p) && free_or_held(q) && !is_protected(p) && !is_protected(q))
      chosen = p, step = 3;
  }
  if (chosen < 0) {
    // Rank a pair by the lower of its two channels (a free voice counts as 255).
    int best = -1, best_rank = 0;
    for (int p : PAIR_FIRST) {
      int q = p + PAIR_SECOND_OFFSET;
      if (is_protected(p) || is_protected(q)) continue;
      auto qualifies = [&](int v) { return fm_voices[v].held || fm_voices[v].owner >= best_rank; };
      if (!qualifies(p) || !qualifies(q)) continue;
      // Example: owners 4 and 255 (one half free) give rank 4, so this pair is stolen only by a
      // channel numbered 4 or lower.
      int rank = fm_voices[p].owner < fm_voices[q].owner ? fm_voices[p].owner : fm_voices[q].owner;
      if (rank >= best_rank) best = p, best_rank = rank;
    }
    if (best < 0 || best_rank < channel) return NO_FM_VOICE;
    chosen = best, step = 4;
  }
  for (int v : {chosen, chosen + PAIR_SECOND_OFFSET}) {
    // A stolen pair is keyed off too, so that the new note starts its attack.
    if (step >= 3 && !is_free(v)) fm_voice_key_off(v);
    // Only a half still in its release tail needs muting; an idle one is already silent.
    if (step >= 2 && fm_voices[v].released) mute(v);
    take(v);
  }
  // A pair already in four-operator mode is not reformed, which saves a write to register 0x04.
  if (fm_voices[chosen].four_op != 1) fm_set_four_op(chosen, true);
  return uint8_t(chosen);
}

// When bytes 2-5 and 8-11 of the record are all zero, the note is dropped before any voice is
// taken.
bool silent_record(uint32_t record) {
  for (int i : {2, 3, 4, 5, 8, 9, 10, 11})
    if (pc::peek8(record + uint32_t(i))) return false;
  return true;
}

// Melodic notes add the record's signed offset, so note 60 with -12 gives 48, wrapped to 0..255.
// On the drum channel the record's byte itself is the pitch, whatever note was struck.
int note_pitch(uint32_t record, int note, int channel) {
  int8_t value = int8_t(pc::peek8(record + FM_RECORD_PITCH));
  return channel != DRUM_CHANNEL ? (note + value) & 0xFF : uint8_t(value);
}

// Rewrites bits 4-5 of both connection bytes inside the bank's own memory, so the record carries
// the pan outputs that opl_program_voice then writes.
void put_output_bits(uint32_t record, uint8_t bits) {
  for (uint32_t at : {record + FM_RECORD_CONNECTION, record + FM_RECORD_CONNECTION2})
    pc::poke8(at, uint8_t((pc::peek8(at) & 0xCF) | bits));
}

// The output bits for one voice, plus a fraction that scales its level.
struct PanPass {
  uint8_t outputs;
  int numerator, denominator;
};

}  // namespace

void fm_voices_free_all() {
  for (FmVoice& v : fm_voices) v = FmVoice{VOICE_FREE, 0, 0, 0, 0, 0, 0, 0, 0};
  fm_pair_mask = 0;
}

void midi_note_on(int note, int channel, int velocity) {
  // A note sample that plays takes the place of the FM note entirely.
  if (wave_opened && play_note_sample(note, channel, velocity, NO_NOTE_PAN) != NO_VOICE) return;
  MidiChannel& c = midi_channels[channel];
  uint32_t record = fm_instrument_lookup(c.program, note, c.fm_bank, channel);
  if (!record || silent_record(record)) return;
  bool four = pc::peek8(record + FM_RECORD_FOUR_OP) != 0;
  // A four-operator instrument would write into the neighbouring channel's
  // operators of an OPL2: it is an OPL3 instrument only.
  if (four && !sound_config.midi_opl3) return;
  uint16_t fnum = opl_note_fnum(note_pitch(record, note, channel), c.pitch_offset);

  PanPass passes[2] = {{0, 1, 1}, {0, 1, 1}};
  int pass_count = 1;
  if (sound_config.midi_opl3) {
    int pan = c.pan;
    // Pans 17-47 and 80-110 take two voices. Pan 32 gives full left and right at (32-16)/32, half
    // level; pan 90 gives full right and left at (111-90)/32 = 21/32.
    if (pan <= 16) passes[0].outputs = OUT_LEFT;
    else if (pan >= 111) passes[0].outputs = OUT_RIGHT;
    else if (pan >= 48 && pan <= 79) passes[0].outputs = OUT_BOTH;
    else {
      // Two voices, the far side quieter.
      pass_count = 2;
      passes[0] = {OUT_RIGHT, pan < 63 ? pan - 16 : 1, pan < 63 ? 32 : 1};
      passes[1] = {OUT_LEFT, pan > 64 ? 111 - pan : 1, pan > 64 ? 32 : 1};
    }
  }
  // Each pass takes its own voice. If the second finds none, the first keeps sounding on its
  // single output.
  for (int i = 0; i < pass_count; ++i) {
    uint8_t v = fm_note_on(note, channel, four);
    if (v == NO_FM_VOICE) return;
    FmVoice& voice = fm_voices[v];
    for (int half = 0; half < (four ? 2 : 1); ++half) {
      FmVoice& h = fm_voices[v + half * PAIR_SECOND_OFFSET];
      h.owner = uint8_t(channel);
      h.note = uint8_t(note);
      h.velocity = uint8_t(velocity);
    }
    // The level is scaled by the pass's fraction before either write path uses it.
    int level = opl_level(velocity, channel) * passes[i].numerator / passes[i].denominator;
    // Bits 8-12 of fnum; kept without the key bit so that key_up can clear only that bit later.
    uint8_t key = uint8_t((fnum >> 8) & 0x1F);
    // With the same instrument already on the voice, only outputs and levels change; otherwise the
    // whole instrument is programmed.
    if (voice.record == record) {
      if (voice.outputs != passes[i].outputs) opl_set_outputs(record, v, passes[i].outputs);
      opl_set_levels(record, v, level);
    } else {
      voice.record = record;
      if (four) fm_voices[v + PAIR_SECOND_OFFSET].record = 0;
      put_output_bits(record, passes[i].outputs);
      opl_program_voice(record, v, level);
    }
    voice.outputs = passes[i].outputs;
    opl_fnum_register(v, uint8_t(fnum));
    opl_key_register(v, uint8_t(key | OPL_KEY_ON));
    voice.key = key;
  }
}

// An OPL2 always gets a two-operator voice, since midi_note_on already drops four-operator
// instruments there.
uint8_t fm_note_on(int note, int channel, bool four_operators) {
  if (!sound_config.midi_opl3) return take_two_operator(OPL2_ORDER, OPL2_VOICES, channel);
  if (!four_operators) return take_two_operator(OPL3_ORDER, FM_VOICES, channel);
  return take_pair(channel);
}

void fm_set_four_op(int voice, bool on) {
  int first = pair_first(voice);
  // Example: first voice 1 gives bit 1; first voice 10 gives 10 % 3 + 3 = 4.
  uint8_t bit = uint8_t(1 << (first < 9 ? first % 3 : first % 3 + 3));
  fm_pair_mask = on ? uint8_t(fm_pair_mask | bit) : uint8_t(fm_pair_mask & ~bit);
  opl_write_reg(0x04, fm_pair_mask, 1);
  fm_voices[first].four_op = on ? 1 : 0;
  fm_voices[first + PAIR_SECOND_OFFSET].four_op = on ? 2 : 0;
}

// The voice becomes free but keeps its record, so its release tail sounds until fm_release_idle
// mutes it or a new note reuses the voice.
void fm_voice_key_off(int voice) {
  key_up(voice);
  FmVoice& v = fm_voices[voice];
  v.owner = VOICE_FREE;
  // 0 means idle: a key-off at the tick of midnight counts from tick 1.
  uint32_t now = bios_ticks();
  v.released = now ? now : 1;
  v.held = 0;
}

void midi_note_off(int note, int channel) {
  bool sustain = midi_channels[channel].sustain;
  // Every voice of that channel and note is released: both voices of a panned note and both halves
  // of a pair.
  for (int v = 0; v < voice_count(); ++v) {
    if (fm_voices[v].owner != channel || fm_voices[v].note != note) continue;
    if (sustain) fm_voices[v].held = 1;
    else fm_voice_key_off(v);
  }
}

void fm_sustain_release(int channel) {
  for (int v = 0; v < voice_count(); ++v)
    if (fm_voices[v].owner == channel && fm_voices[v].held) fm_voice_key_off(v);
}

// Unlike a key-off, the voice is muted at once and left with no release tail.
void fm_channel_notes_off(int channel) {
  for (int v = 0; v < voice_count(); ++v) {
    if (fm_voices[v].owner != channel) continue;
    uint32_t flags = pc::save_flags_cli();
    if (!second_half(v)) {
      key_up(v);
      mute(v);
    }
    fm_voices[v].owner = VOICE_FREE;
    fm_voices[v].released = 0;
    fm_voices[v].held = 0;
    pc::restore_flags(flags);
  }
}

void fm_release_idle() {
  for (int v = 0; v < voice_count(); ++v) {
    FmVoice& voice = fm_voices[v];
    // Skips busy voices, idle ones, and those keyed off no more than RELEASE_TAIL_TICKS ticks ago
    // as ticks_since counts.
    if (!is_free(v) || !voice.released || ticks_since(int32_t(voice.released)) <= int32_t(RELEASE_TAIL_TICKS)) continue;
    if (!second_half(v)) mute(v);
    voice.released = 0;
  }
}

void fm_channel_levels(int channel) {
  for (int v = 0; v < voice_count(); ++v) {
    // The second half is skipped because the pair's record and levels are handled through the
    // first voice.
    if (fm_voices[v].owner != channel || second_half(v) || !fm_voices[v].record) continue;
    uint32_t flags = pc::save_flags_cli();
    opl_set_levels(fm_voices[v].record, v, opl_level(fm_voices[v].velocity, channel));
    pc::restore_flags(flags);
  }
}

void fm_channel_retune(int channel) {
  const MidiChannel& c = midi_channels[channel];
  for (int v = 0; v < voice_count(); ++v) {
    FmVoice& voice = fm_voices[v];
    if (voice.owner != channel || second_half(v)) continue;
    // The record is looked up again from the channel's current program and bank; a voice whose
    // lookup fails keeps its old pitch.
    uint32_t record = fm_instrument_lookup(c.program, voice.note, c.fm_bank, channel);
    if (!record) continue;
    uint16_t fnum = opl_note_fnum(note_pitch(record, voice.note, channel), c.pitch_offset);
    voice.key = uint8_t((fnum >> 8) & 0x1F);
    opl_fnum_register(v, uint8_t(fnum));
    // The key bit is written on again, so the note keeps sounding at its new pitch.
    opl_key_register(v, uint8_t(voice.key | OPL_KEY_ON));
  }
}

void fm_channel_reset(int channel) {
  MidiChannel& c = midi_channels[channel];
  channel_receive_volume(channel, 127);
  c.pan = 64;
  channel_receive_expression(channel, 127);
  c.bend_range = 0x100;
  c.rpn = 0;
  c.sustain = 0;
  c.pitch_bend = 0;
  c.pitch_offset = 0;
  // Sustain was cleared just above, so every note held under it is keyed off; the retune then
  // applies the zero pitch offset.
  fm_sustain_release(channel);
  fm_channel_retune(channel);
}

void fm_all_notes_off() {
  for (MidiChannel& c : midi_channels) c.sustain = 0;
  for (int v = 0; v < voice_count(); ++v) {
    if (is_free(v)) continue;
    uint32_t flags = pc::save_flags_cli();
    // A pair's second half has no key of its own; it is freed with its first.
    if (second_half(v)) {
      fm_voices[v].owner = VOICE_FREE;
      fm_voices[v].held = 0;
    } else {
      fm_voice_key_off(v);
    }
    pc::restore_flags(flags);
  }
  // The second pass mutes at once every voice with a release tail, including those keyed off
  // before this call.
  for (int v = 0; v < voice_count(); ++v) {
    if (!is_free(v) || !fm_voices[v].released) continue;
    uint32_t flags = pc::save_flags_cli();
    mute(v);
    fm_voices[v].released = 0;
    pc::restore_flags(flags);
  }
}

}  // namespace sounddrv
