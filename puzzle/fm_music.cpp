/*
 * Plays songs from MISC.DAT on an OPL2-compatible FM chip. A driver writes the chip's registers
 * and keeps a mirror of its voice state in drv; a sequencer walks the tracks of a standard MIDI
 * file held in memory; a replacement handler for timer interrupt 8 runs the sequencer at the
 * song's tempo. Calls go init_fm_music (probe, install the timer), load_song (the song, then the
 * instrument block after it), start_midi; each interrupt then counts down and calls
 * sequencer_step, whose return is the interrupts until the next step. seq.playing is cleared
 * before song memory changes, since the handler may read it at any moment.
 */
#include "puzzle/fm_music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "puzzle/asset_files.h"
#include "puzzle/main_loop.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

namespace {

// --- the chip's layout --------------------------------------------------------------
constexpr int kSlots = 18;
constexpr int kVoices = 11;  // 9 melodic, or 6 melodic and 5 percussion
constexpr int kBassDrum = 6, kSnare = 7, kTom = 8;  // then the cymbal (9) and the hi-hat (10)
constexpr int kTomNote = 24, kSnareNote = 31, kTomToSnare = 7;
constexpr int kBendCentre = 0x2000;

// Register offsets of the 18 operator slots; the chip leaves offsets 6, 7, 14 and 15 unused, so
// slot 6 is at offset 8.
constexpr uint8_t kSlotOffset[kSlots] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
constexpr uint8_t kSlotVoiceMelodic[kSlots] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
// In rhythm mode slot 13 belongs to voice 10, 14 to the tom, 16 to the snare and 17 to the cymbal;
// slots 12 and 15 stay the bass drum's pair.
constexpr uint8_t kSlotVoiceRhythm[kSlots] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};
// -1: the voice has one slot.
constexpr int8_t kVoiceSlotsMelodic[9][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {13, 16}, {14, 17}};
constexpr int8_t kVoiceSlotsRhythm[kVoices][2] = {{0, 3},  {1, 4},   {2, 5},   {6, 9},   {7, 10}, {8, 11},
                                                  {12, 15}, {16, -1}, {14, -1}, {17, -1}, {13, -1}};
constexpr uint8_t kPercussionBit[kVoices] = {0, 0, 0, 0, 0, 0, 0x10, 0x08, 0x04, 0x02, 0x01};

// Operator parameters: key-scale level, multiplier, feedback, attack, sustain
// level, sustaining, decay, release, output level, AM, vibrato, key-scale rate,
// connection (1 FM, 0 additive).
enum Param { kKsl, kMulti, kFeedback, kAttack, kSustain, kSustaining, kDecay, kRelease, kLevel, kAm, kVib, kKsr, kConnection };
using Params = std::array<uint8_t, 13>;
// Rows in Param order, copied whole by set_slot_params; the piano pair goes on every slot rhythm
// mode does not claim.
constexpr Params kPianoModulator = {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1};
constexpr Params kPianoCarrier = {1, 1, 3, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0};
constexpr Params kBassDrumModulator = {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1};
constexpr Params kBassDrumCarrier = {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1};
constexpr Params kSnareParams = {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0};
constexpr Params kTomParams = {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};
constexpr Params kCymbalParams = {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0};
constexpr Params kHiHatParams = {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};

// In each group of six slots the first three are modulators and the last three carriers: slot 9
// gives 3, a carrier, the partner of modulator 6.
bool is_carrier(int slot) { return (slot % 6) >= 3; }

// --- driver state -------------------------------------------------------------------
struct Driver {
  uint16_t port = 0x388;
  bool rhythm = false;
  int voice_count = 9;
  uint8_t note[kVoices] = {};
  int bend[kVoices] = {};
  uint8_t key_on[kVoices] = {};
  // The last value written to register 0xB0 + voice, so note_off can clear the key bit and keep
  // the frequency bits.
  uint8_t b0[kVoices] = {};
  // 0 to 127; scales the slots write_slot_level treats as audible.
  int relative_volume[kVoices] = {};
  // Semitones of a full pitch bend, kept to 1..12.
  int pitch_range = 1;
  int am_depth = 0, vibrato_depth = 0, note_select = 0;
  bool wave_select = false;
  uint8_t percussion = 0;
  Params params[kSlots] = {};
  uint8_t wave[kSlots] = {};
  // Level of each instrument record, in percent (the instrument blocks).
  int level_percent[kVoices] = {};
};
Driver drv;

int slot_voice(int slot) { return drv.rhythm ? kSlotVoiceRhythm[slot] : kSlotVoiceMelodic[slot]; }
// -1 for a voice with no such slot: voices 9 and 10 outside rhythm mode, and the second slot of
// voices 7 to 10 in it.
int voice_slot(int voice, int k) {
  if (drv.rhythm) return kVoiceSlotsRhythm[voice][k];
  return voice < 9 ? kVoiceSlotsMelodic[voice][k] : -1;
}

// --- sequencer state ----------------------------------------------------------------
constexpr int kMaxTracks = 16;
struct Track {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint8_t status = 0;
  uint32_t time = 0;
  // A track starts ended, so entries past track_count are never picked.
  bool ended = true;
};
struct Sequencer {
  // Not owned: it points at the puzzle's song, which read_song and stop_music replace and free.
  const uint8_t* song = nullptr;
  uint32_t size = 0;
  int track_count = 0;
  Track tracks[kMaxTracks];
  int current = 0;
  uint32_t current_time = 0;
  int division = 480;
  bool playing = false;
  bool ended = false;
  bool restarted = false;  // the song began again in the step running now
  // The last velocity or pressure of each channel, reapplied when the volume or a fade changes.
  int channel_volume[16] = {};
};
Sequencer seq;
constexpr uint32_t kEndedTime = 0x7FFFFFFF;

// --- timer and music state ----------------------------------------------------------
struct Timer {
  uint16_t divisor = 0;
  // Adds up the divisor each interrupt; its 16-bit wrap marks 65536 timer counts, one BIOS tick.
  uint16_t phase = 0;
  // Interrupts left before the next sequencer step; may go to 0 or below while a step runs.
  int32_t countdown = 0;
  // Set while a step runs, so an interrupt arriving meanwhile only counts.
  bool busy = false;
  bool chain = false;
  bool installed = false;
  pc::FarPtr old_vector;
};
Timer timer;

bool music_on = false;      // wanted, and the chip answered
bool fade_request = false;
// 1.0 is 65536; a fade takes 6554, about a tenth, per step.
int32_t working_volume = 0;  // 16.16

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// F-numbers for block 4: entry [s][k] is s semitones and k sixteenths above 523.25 Hz, times 2^16
// / 49716 Hz, the chip's sample rate; [0][0] is 523.25 × 1.3182 ≈ 690. A value reaching 1024 does
// not fit 10 bits, so it is stored as -1024 plus half of it: its low 10 bits hold the halved
// F-number and its sign tells set_frequency to use the next block.
struct FnumTable {
  int16_t v[12][16];
  FnumTable() {
    for (int s = 0; s < 12; ++s)
      for (int k = 0; k < 16; ++k) {
        double f = 2 * 261.6256 * std::pow(2.0, (s + k / 16.0) / 12.0) * 65536.0 / 49716.0;
        long n = std::lround(f);
        v[s][k] = n < 1024 ? int16_t(n) : int16_t(-1024 + std::lround(f / 2));
      }
  }
};
const FnumTable fnum_table;

}  // namespace

// Semitone 0..11, sixteenth 0..15, not range-checked.
int16_t fnum_entry(int semitone, int sixteenth) { return fnum_table.v[semitone][sixteenth]; }

// --- the OPL2 driver ----------------------------------------------------------------

void opl_write(uint8_t reg, uint8_t value) {
  // The status reads are the chip's required pauses after the index and the data.
  pc::outp(drv.port, reg);
  pc::inp_repeat(drv.port, 6);
  pc::outp(uint16_t(drv.port + 1), value);
  pc::inp_repeat(drv.port, 35);
}

// The usual chip test: with the timers reset, the status must read 0 in its top three bits; timer
// 1 is loaded with 0xFF and started, and after about 200 status reads it must show 0xC0,
// overflowed. The timers are reset again either way.
bool detect_opl() {
  opl_write(4, 0x60);
  opl_write(4, 0x80);
  uint8_t s1 = pc::inp(drv.port);
  opl_write(2, 0xFF);
  opl_write(4, 0x21);
  pc::inp_repeat(drv.port, 200);
  uint8_t s2 = pc::inp(drv.port);
  opl_write(4, 0x60);
  opl_write(4, 0x80);
  return (s1 & 0xE0) == 0 && (s2 & 0xE0) == 0xC0;
}

// drv.port is set first because every opl_write uses it; after a failure it stays on the port that
// did not answer.
bool probe_fm_port(uint16_t port) {
  drv.port = port;
  if (!detect_opl()) return false;
  reset_opl();
  return true;
}

void write_rhythm_register() {
  // Bit 7 AM depth, bit 6 vibrato depth, bit 5 rhythm mode, then the five percussion key bits.
  opl_write(0xBD, uint8_t((drv.am_depth ? 0x80 : 0) | (drv.vibrato_depth ? 0x40 : 0) | (drv.rhythm ? 0x20 : 0) |
                          drv.percussion));
}

void set_global_params(int am_depth, int vibrato_depth, int note_select) {
  drv.am_depth = am_depth;
  drv.vibrato_depth = vibrato_depth;
  drv.note_select = note_select;
  write_rhythm_register();
  opl_write(0x08, drv.note_select ? 0x40 : 0);
}

void write_slot_level(int slot) {
  const Params& p = drv.params[slot];
  int voice = slot_voice(slot);
  int first = voice_slot(voice, 0);
  bool additive = first >= 0 && drv.params[first][kConnection] == 0;
  // Turns the attenuation into a loudness 0..63. Carriers, both slots of an additive voice and the
  // one-slot percussion voices are scaled by relative_volume / 128, rounded; a modulator of an FM
  // voice keeps its level. Attenuation 0 gives 63; relative 64 gives (4032 + 64) / 128 = 32,
  // written back as attenuation 31 under the key-scale bits.
  int level = 63 - (p[kLevel] & 63);
  if (is_carrier(slot) || additive || (drv.rhythm && voice > kBassDrum))
    level = (drv.relative_volume[voice] * level + 64) / 128;
  opl_write(uint8_t(0x40 + kSlotOffset[slot]), uint8_t((p[kKsl] & 3) << 6 | (63 - level)));
}

void set_slot_params(int slot, const uint8_t* params, uint8_t wave_select) {
  // The caller gives 13 bytes in Param order; write_slot_level later rebuilds the level from this
  // copy.
  std::memcpy(drv.params[slot].data(), params, 13);
  drv.wave[slot] = wave_select;
  const Params& p = drv.params[slot];
  uint8_t o = kSlotOffset[slot];
  write_slot_level(slot);
  opl_write(uint8_t(0x60 + o), uint8_t((p[kAttack] & 15) << 4 | (p[kDecay] & 15)));
  opl_write(uint8_t(0x80 + o), uint8_t((p[kSustain] & 15) << 4 | (p[kRelease] & 15)));
  opl_write(uint8_t(0x20 + o), uint8_t((p[kAm] ? 0x80 : 0) | (p[kVib] ? 0x40 : 0) | (p[kSustaining] ? 0x20 : 0) |
                                       (p[kKsr] ? 0x10 : 0) | (p[kMulti] & 15)));
  // Waveform bits are written only while wave select is on; otherwise the slot gets waveform 0.
  opl_write(uint8_t(0xE0 + o), drv.wave_select ? uint8_t(wave_select & 3) : 0);
  // Feedback and connection share one register per voice, written from the modulator slot only.
  if (!is_carrier(slot))
    opl_write(uint8_t(0xC0 + slot_voice(slot)), uint8_t((p[kFeedback] & 7) << 1 | (p[kConnection] == 0 ? 1 : 0)));
}

void init_slot_params() {
  for (int slot = 0; slot < kSlots; ++slot) {
    const Params* p = is_carrier(slot) ? &kPianoCarrier : &kPianoModulator;
    // Rhythm mode replaces the piano on slots 12 to 17; slots 0 to 11 keep it in both modes.
    if (drv.rhythm) {
      switch (slot) {
        case 12: p = &kBassDrumModulator; break;
        case 15: p = &kBassDrumCarrier; break;
        case 16: p = &kSnareParams; break;
        case 14: p = &kTomParams; break;
        case 17: p = &kCymbalParams; break;
        case 13: p = &kHiHatParams; break;
        default: break;
      }
    }
    set_slot_params(slot, p->data(), 0);
  }
}

// Works in sixteenths of a semitone: note × 256 is in 1/256 semitone, the bend adds (bend -
// 0x2000) / 32 × pitch_range of those, and +8 then >> 4 rounds. MIDI 60 arrives as note 48: x =
// 768, F-number 690, block 3, about 261.7 Hz. A full bend up at range 1 adds 255/256 semitone.
// Below semitone 12 the block would be -1, so block 0 is used with the F-number halved.
void set_frequency(int voice, int note, int bend, int key_on) {
  int d = bend - kBendCentre;
  if (d != 0) d = int16_t((d >> 5) * drv.pitch_range);
  int x = (d + note * 256 + 8) >> 4;
  // Kept within semitone 95 and 15 sixteenths, so the table index and block stay in range.
  x = std::clamp(x, 0, 1535);
  int semitone = x >> 4;
  int f = fnum_table.v[semitone % 12][x & 15];
  int block = semitone / 12 - 1 + (f < 0 ? 1 : 0);
  if (block < 0) {
    block = 0;
    f >>= 1;
  }
  // Bits 0-1 the top of the F-number, 2-4 the block, 5 the key.
  uint8_t b0 = uint8_t(((f >> 8) & 3) | block << 2 | key_on);
  drv.b0[voice] = b0;
  opl_write(uint8_t(0xA0 + voice), uint8_t(f & 0xFF));
  opl_write(uint8_t(0xB0 + voice), b0);
}

void set_rhythm_mode(bool on) {
  if (on) {
    // Tom and snare get fixed pitches 7 semitones apart with keys off; note_on keeps that gap when
    // the tom note changes.
    drv.note[kTom] = kTomNote;
    drv.note[kSnare] = kSnareNote;
    set_frequency(kTom, kTomNote, kBendCentre, 0);
    set_frequency(kSnare, kSnareNote, kBendCentre, 0);
  }
  drv.rhythm = on;
  drv.voice_count = on ? 11 : 9;
  drv.percussion = 0;
  // Every slot is reprogrammed because the slot-to-voice mapping has just changed.
  init_slot_params();
  write_rhythm_register();
}

void set_wave_select(bool on) {
  drv.wave_select = on;
  // Bit 5 of register 0x01 enables waveform select; every slot starts on waveform 0.
  opl_write(0x01, on ? 0x20 : 0);
  for (uint8_t o : kSlotOffset) opl_write(uint8_t(0xE0 + o), 0);
}

void set_pitch_range(int semitones) { drv.pitch_range = std::clamp(semitones, 1, 12); }

void reset_opl() {
  // Clears registers 1 to 245, then sets the mirror to match: keys off, bends centred, full
  // relative volume, melodic mode, wave select on.
  for (int r = 1; r <= 245; ++r) opl_write(uint8_t(r), 0);
  opl_write(0x04, 0x06);
  for (int v = 0; v < kVoices; ++v) {
    drv.bend[v] = kBendCentre;
    drv.key_on[v] = 0;
    drv.note[v] = 0;
    drv.relative_volume[v] = 127;
  }
  set_rhythm_mode(false);
  drv.am_depth = drv.vibrato_depth = drv.note_select = 0;
  drv.pitch_range = 1;
  set_wave_select(true);
}

void set_voice_timbre(int voice, const uint8_t* params) {
  // params holds 28 bytes: the first slot's 13, the second's 13, then the two waveform selects at
  // 26 and 27.
  if (voice < 0 || voice >= drv.voice_count) return;
  int first = voice_slot(voice, 0), second = voice_slot(voice, 1);
  set_slot_params(first, params, params[26]);
  // Percussion voices 7 to 10 have one slot and use only the first 13 bytes.
  if (second >= 0) set_slot_params(second, params + 13, params[27]);
}

void set_note_volume(int voice, int volume) {
  if (voice < 0 || voice >= drv.voice_count) return;
  // volume, kept to 0..127, is multiplied by the 16.16 working volume: at 1.0, volume 100 gives m
  // = 100, and level_percent 80 then gives 80. A voice no instrument record reached has
  // level_percent 0 and gets relative volume 0.
  int64_t m = (int64_t(working_volume) * std::min(std::max(volume, 0), 127)) >> 16;
  // A level above 100 percent would carry into the key-scale bits.
  drv.relative_volume[voice] = int(std::clamp<int64_t>(drv.level_percent[voice] * m / 100, 0, 127));
  for (int k = 0; k < 2; ++k)
    if (int slot = voice_slot(voice, k); slot >= 0) write_slot_level(slot);
}

void set_voice_pitch(int voice, int bend) {
  // Bends apply to melodic voices only: 0..8, or 0..6 in rhythm mode, where the bass drum still
  // has a pitch.
  if (voice < 0 || voice > (drv.rhythm ? kBassDrum : 8)) return;
  drv.bend[voice] = std::clamp(bend, 0, 0x3FFF);
  // The key state passes unchanged, so a sounding note moves pitch without a new attack.
  set_frequency(voice, drv.note[voice], drv.bend[voice], drv.key_on[voice]);
}

void note_on(int voice, int midi_note) {
  if (voice < 0 || voice >= drv.voice_count) return;
  // MIDI notes are taken an octave down (60 becomes 48, as set_frequency expects); anything below
  // 12 becomes 0.
  int note = std::max(midi_note - 12, 0);
  if (!drv.rhythm || voice < kBassDrum) {
    drv.note[voice] = uint8_t(note);
    drv.key_on[voice] = 0x20;
    set_frequency(voice, note, drv.bend[voice], 0x20);
    return;
  }
  // The bass drum takes the note's pitch with its 0xB0 key left as it was; it sounds through its
  // percussion bit below.
  if (voice == kBassDrum) {
    drv.note[voice] = uint8_t(note);
    set_frequency(voice, note, drv.bend[voice], drv.key_on[voice]);
  } else if (voice == kTom && drv.note[kTom] != note) {
    drv.note[kTom] = uint8_t(note);
    drv.note[kSnare] = uint8_t(note + kTomToSnare);
    set_frequency(kTom, drv.note[kTom], drv.bend[kTom], drv.key_on[kTom]);
    set_frequency(kSnare, drv.note[kSnare], drv.bend[kSnare], drv.key_on[kSnare]);
  }
  // Cymbal and hi-hat change no pitch; every percussion voice sounds by its bit in 0xBD.
  drv.percussion |= kPercussionBit[voice];
  write_rhythm_register();
}

void note_off(int voice) {
  if (voice < 0 || voice >= drv.voice_count) return;
  if (!drv.rhythm || voice < kBassDrum) {
    drv.key_on[voice] = 0;
    // The frequency bits stay so the release keeps its pitch.
    drv.b0[voice] = uint8_t(drv.b0[voice] & ~0x20);
    opl_write(uint8_t(0xB0 + voice), drv.b0[voice]);
    return;
  }
  drv.percussion = uint8_t(drv.percussion & ~kPercussionBit[voice]);
  write_rhythm_register();
}

void program_instrument(int channel, const FmVoice& voice) {
  if (channel < 0 || channel > 8) fatal(true, "Error reading instrument data.\n");
  uint8_t mod = kSlotOffset[kVoiceSlotsMelodic[channel][0]], car = kSlotOffset[kVoiceSlotsMelodic[channel][1]];
  opl_write(uint8_t(0x20 + mod), voice.reg20[0]);
  opl_write(uint8_t(0x40 + mod), voice.reg40[0]);
  opl_write(uint8_t(0x60 + mod), voice.reg60[0]);
  opl_write(uint8_t(0x80 + mod), voice.reg80[0]);
  opl_write(uint8_t(0xE0 + mod), voice.regE0[0]);
  opl_write(uint8_t(0xC0 + channel), voice.regC0);
  opl_write(uint8_t(0x20 + car), voice.reg20[1]);
  opl_write(uint8_t(0x40 + car), voice.reg40[1]);
  opl_write(uint8_t(0x60 + car), voice.reg60[1]);
  opl_write(uint8_t(0x80 + car), voice.reg80[1]);
  opl_write(uint8_t(0xE0 + car), voice.regE0[1]);
}

void load_instruments(crt::FILE* f) {
  constexpr int kRecords = 8;
  // A 16-bit count of 5-byte records, up to 8, record i going to channel i, so
  // program_instrument's range test always passes from here.
  int count = read_u16(f);
  // A block naming more channels than it may hold, or a bank voice before
  // the bank's start, is damaged: nothing of it reaches the chip.
  if (count > kRecords) fatal(true, "Error reading instrument data.\n");
  uint8_t records[kRecords][5] = {};
  // A short file ends the reading early; only records read whole are used.
  int read = 0;
  while (read < count && crt::fread(records[read], 1, 5, f) == 5) ++read;
  for (int i = 0; i < read; ++i)
    if (int8_t(records[i][0]) < 0) fatal(true, "Error reading instrument data.\n");
  // The bank comes through a second handle, so f stays where the instrument block ended.
  crt::FILE* misc = crt::fopen("MISC.DAT", "rb");
  if (!misc) fatal(true, "MISC.DAT not found.\r\n");
  // The directory word at 4 × kMiscFmBank gives the bank's offset; its 200 voices start 8 bytes
  // after it.
  crt::fseek(misc, 4 * kMiscFmBank, SEEK_SET);
  uint32_t offset = read_u32(misc);
  crt::fseek(misc, long(offset) + 4 + 4, SEEK_SET);
  constexpr int kBankVoices = 200;
  auto* bank = static_cast<FmVoice*>(checked_calloc(sizeof(FmVoice) * kBankVoices));
  // The buffer is zeroed first, so voices past the file's end stay 0.
  crt::fread(bank, sizeof(FmVoice), kBankVoices, misc);
  crt::fclose(misc);
  for (int i = 0; i < read; ++i) {
    // Byte 0 picks the bank voice, 0..127 after the check above; byte 1 is voice i's level in
    // percent.
    program_instrument(i, bank[records[i][0]]);
    drv.level_percent[i] = records[i][1];
  }
  crt::free(bank);
}

// --- the sequencer ------------------------------------------------------------------

namespace {

// The next byte of a track, -1 (the track ended) at the end of its chunk.
int take(Track& t) {
  if (t.p >= t.end) {
    t.ended = true;
    return -1;
  }
  return *t.p++;
}

// A jump reaching or passing what is left stops at the chunk's end.
void skip(Track& t, uint32_t n) { t.p = n >= uint32_t(t.end - t.p) ? t.end : t.p + n; }

// Points every track at its first event; false when the header or a chunk
// does not fit in the song.
bool rewind_song() {
  seq.track_count = 0;
  for (Track& t : seq.tracks) t = Track{};
  seq.current = 0;
  seq.current_time = 0;
  seq.ended = false;
  // A header chunk needs 14 bytes: id, length at 4, format, track count at 10, division at 12.
  if (!seq.song || seq.size < 14) return false;
  const uint8_t* s = seq.song;
  uint32_t header = be32(s + 4);
  int tracks = be16(s + 10);
  seq.division = be16(s + 12);
  // size is at least 14 here, so size - 8 does not wrap.
  if (header > seq.size - 8) return false;
  uint32_t at = 8 + header;
  for (int i = 0; i < tracks && i < kMaxTracks; ++i) {
    // Each track chunk has an 8-byte header whose id is not checked; a chunk longer than the song
    // is cut at the song's end, and tracks past 16 are dropped.
    if (seq.size - at < 8) break;
    uint32_t length = be32(s + at + 4);
    uint32_t data = at + 8;
    uint32_t end = length > seq.size - data ? seq.size : data + length;
    Track& t = seq.tracks[i];
    t.p = s + data;
    t.end = s + end;
    t.ended = false;
    // The first delta is read now; status peeks at the first event byte without taking it, and
    // sequencer_step takes it as a new status when its top bit is set.
    t.time = read_varlen(&t.p, t.end);
    if (t.p >= t.end) t.ended = true;
    else t.status = *t.p;
    seq.track_count = i + 1;
    at = end;
  }
  return seq.track_count > 0;
}

}  // namespace

// Up to 4 bytes of 7 bits each, high first, a set top bit meaning more follow: 0x81 0x00 gives
// 128. At end it stops with what it has.
uint32_t read_varlen(const uint8_t** p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && *p < end; ++i) {
    uint8_t b = *(*p)++;
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return v;
}

void set_tempo(int division, uint32_t tempo) {
  // tempo is microseconds per quarter note and the timer runs about 1194 counts a millisecond, so
  // the divisor is counts per tick: 500000 at division 480 gives 500 × 1194 / 480 = 1243, one
  // interrupt per tick. Division 0 leaves divisor 0, the BIOS rate.
  uint16_t divisor = division == 0 ? 0 : uint16_t((tempo / 1000) * 1194 / uint32_t(division));
  // At a few counts each timer interrupt would outlast its period and the
  // program would never run again: a damaged tempo plays at the floor.
  constexpr uint16_t kFastestDivisor = 100;
  if (divisor != 0 && divisor < kFastestDivisor) divisor = kFastestDivisor;
  // Interrupts stay off while the divisor and the timer change together, so the handler never adds
  // a divisor the timer is not using.
  uint32_t flags = pc::save_flags_cli();
  timer.divisor = divisor;
  set_timer_divisor(divisor);
  pc::restore_flags(flags);
}

void start_midi(const uint8_t* song, uint32_t size) {
  // Without the timer no step would ever run.
  if (!timer.installed) return;
  // Stopping first keeps the handler out of the tracks while rewind_song rebuilds them.
  seq.playing = false;
  seq.song = song;
  seq.size = size;
  if (!rewind_song()) return;  // a song that does not hold together stays silent
  seq.playing = true;
  // Until the song's own tempo event, it plays at 500000 microseconds and 480 ticks per quarter.
  set_tempo(480, 500000);
  uint32_t flags = pc::save_flags_cli();
  // The first step runs on the next interrupt.
  timer.countdown = 1;
  pc::restore_flags(flags);
}

void play_note_event(int channel, int note, int velocity) {
  if (velocity == 0) {
    note_off(channel);
    return;
  }
  // The chip's levels are rewritten only when a channel's velocity changes.
  if (velocity != seq.channel_volume[channel]) {
    seq.channel_volume[channel] = velocity;
    set_note_volume(channel, velocity);
  }
  note_on(channel, note);
}

void handle_channel_event(uint8_t status) {
  Track& t = seq.tracks[seq.current];
  int channel = status & 0x0F;
  // Only channels 0 to 7 sound; the data bytes of the others are still taken so the track stays in
  // step.
  bool heard = channel < 8;
  switch (status & 0xF0) {
    case 0x80: {
      take(t);
      take(t);
      if (heard) note_off(channel);
      break;
    }
    case 0x90: {
      int note = take(t), velocity = take(t);
      if (heard && velocity >= 0) play_note_event(channel, note, velocity);
      break;
    }
    case 0xA0:
      take(t);  // the key; the pressure follows as in a channel pressure
      [[fallthrough]];
    case 0xD0: {
      // Pressure sets the channel's volume as a velocity does.
      int pressure = take(t);
      if (heard && pressure >= 0) {
        seq.channel_volume[channel] = pressure;
        set_note_volume(channel, pressure);
      }
      break;
    }
    case 0xE0: {
      int lsb = take(t), msb = take(t);
      // msb × 128 + lsb is the 14-bit bend, centred on 0x2000: 64 × 128 + 0 = 8192.
      if (heard && msb >= 0) set_voice_pitch(channel, msb * 128 + lsb);
      break;
    }
    case 0xB0:
      // Controller and program changes are passed over by their data length.
      skip(t, 2);
      break;
    case 0xC0:
      skip(t, 1);
      break;
    default:
      break;
  }
}

void handle_timbre_event(const uint8_t* data, uint32_t length) {
  // Only events beginning 00 00 3F are used; a 16-bit type follows.
  if (length < 5 || data[0] != 0x00 || data[1] != 0x00 || data[2] != 0x3F) return;
  int type = be16(data + 3);
  const uint8_t* body = data + 5;
  uint32_t left = length - 5;
  switch (type) {
    case 1:
      // A timbre needs the voice byte plus 28 bytes of parameters.
      if (left >= 29) set_voice_timbre(body[0], body + 1);
      break;
    case 2:
      if (left >= 1) set_rhythm_mode(body[0] != 0);
      break;
    case 3:
      if (left >= 1) set_pitch_range(body[0]);
      break;
    default:
      break;
  }
}

void handle_meta_event() {
  Track& t = seq.tracks[seq.current];
  int type = take(t);
  if (type < 0) return;
  if (type == 0x2F) {
    t.ended = true;
    return;
  }
  uint32_t length = read_varlen(&t.p, t.end);
  const uint8_t* data = t.p;
  uint32_t available = uint32_t(t.end - t.p);
  // A length running past the chunk is cut to what is there.
  if (length > available) length = available;
  // 0x51 is a tempo: 3 bytes, big endian, microseconds per quarter note.
  if (type == 0x51 && length >= 3) set_tempo(seq.division, uint32_t(data[0]) << 16 | data[1] << 8 | data[2]);
  else if (type == 0x7F) handle_timbre_event(data, length);
  skip(t, length);
}

// Only the track just handled reads its next delta; the others keep the times they wait for. The
// earliest unfinished track is chosen, the lowest index on a tie, and the result is the ticks from
// the previous event to this one.
int32_t next_event() {
  Track& cur = seq.tracks[seq.current];
  if (cur.ended) cur.time = kEndedTime;
  else {
    cur.time += read_varlen(&cur.p, cur.end);
    if (cur.p >= cur.end) {
      cur.ended = true;
      cur.time = kEndedTime;
    }
  }
  int best = -1;
  for (int i = 0; i < seq.track_count; ++i)
    if (!seq.tracks[i].ended && (best < 0 || seq.tracks[i].time < seq.tracks[best].time)) best = i;
  if (best < 0) {
    // Every track has ended: the song begins again in this same step. A song
    // that ends twice in one step has nothing that takes time, and stops.
    if (seq.restarted || !rewind_song()) {
      seq.ended = true;
      seq.playing = false;
      return 1;
    }
    seq.restarted = true;
    for (int i = 0; i < seq.track_count; ++i)
      if (!seq.tracks[i].ended && (best < 0 || seq.tracks[i].time < seq.tracks[best].time)) best = i;
    if (best < 0) {
      seq.ended = true;
      seq.playing = false;
      return 1;
    }
  }
  // After a restart current_time is 0, so the delta is the first event's own time.
  uint32_t previous = seq.current_time;
  seq.current = best;
  seq.current_time = seq.tracks[best].time;
  return int32_t(seq.current_time - previous);
}

// Handles every event due at one tick, looping while next_event returns 0, and returns the ticks
// to the next one, at least 1 so the handler's countdown always moves on.
int32_t sequencer_step() {
  if (!seq.playing) return 1;
  seq.restarted = false;
  int32_t delta = 0;
  for (;;) {
    Track& t = seq.tracks[seq.current];
    if (!t.ended) {
      // A byte with its top bit set is a new status; otherwise the last status runs on and the
      // byte is data.
      if (t.p < t.end && (*t.p & 0x80)) t.status = *t.p++;
      // SysEx events are skipped by their length.
      if (t.status == 0xF0 || t.status == 0xF7) skip(t, read_varlen(&t.p, t.end));
      else if (t.status == 0xFF) handle_meta_event();
      else handle_channel_event(t.status);
    }
    delta = next_event();
    if (delta != 0 || seq.ended) break;
  }
  // From 1.0 (65536), nine steps leave 6550 and the tenth ends the fade without taking more;
  // stop_music then silences the channels.
  if (fade_request) {
    // Kept on purpose: a step that finds less than a tenth left ends the
    // fade there instead of taking the tenth first.
    if (working_volume < 6554) fade_request = false;
    else working_volume -= 6554;
    for (int v = 0; v < 8; ++v) set_note_volume(v, seq.channel_volume[v]);
  }
  return delta < 1 ? 1 : delta;
}

// --- the timer ----------------------------------------------------------------------

void set_timer_divisor(uint16_t divisor) {
  // Channel 0, low byte then high byte, mode 3; divisor 0 counts 65536, the BIOS rate of about
  // 18.2 interrupts a second.
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(divisor & 0xFF));
  pc::outp(0x40, uint8_t(divisor >> 8));
}

void timer_isr() {
  pc::cli();
  // With divisor 1243 the 16-bit phase wraps about every 53 interrupts (65536 / 1243 ≈ 52.7), and
  // that interrupt goes on to the old handler, so the BIOS clock keeps its rate.
  uint32_t sum = uint32_t(timer.phase) + timer.divisor;
  timer.phase = uint16_t(sum);
  // At divisor 0 the timer runs at the BIOS rate: every interrupt is the
  // BIOS's, so its clock keeps going until a song sets the tempo.
  if (sum > 0xFFFF || timer.divisor == 0) timer.chain = true;
  timer.countdown -= 1;
  // Interrupts are on during the step; busy keeps a nested interrupt from starting another.
  pc::sti();
  if (timer.countdown <= 0 && !timer.busy) {
    for (;;) {
      timer.busy = true;
      int32_t delta = sequencer_step();
      pc::cli();
      timer.busy = false;
      // The step's return is added: a delta of 3 puts the next step three interrupts later.
      timer.countdown += delta;
      if (timer.countdown > 0) break;
      timer.countdown = 0;  // more interrupts came during the step than it was worth
      pc::sti();
    }
    // A step that outlasted its period finds the next interrupt already
    // waiting; that one only counts, so the game runs between two steps of a
    // song too heavy for its tempo (the song falls behind instead).
    pc::outp(0x20, 0x0A);  // the controller's request register
    if ((pc::inp(0x20) & 1) && timer.countdown < 2) timer.countdown = 2;
  }
  // The end of interrupt with interrupts off: after a step longer than a
  // timer period the next interrupt would otherwise come in here, before the
  // return, and a song of such steps would nest the handler without end.
  pc::cli();
  if (timer.chain) {
    timer.chain = false;
    // The old handler ends the interrupt itself; the others are ended here.
    pc::call_vector(timer.old_vector);
  } else {
    pc::outp(0x20, 0x20);
  }
}

void install_music_timer() {
  if (timer.installed) return;
  timer.divisor = 0;
  timer.phase = 0;
  timer.busy = false;
  // The old vector is kept for chaining and for remove_music_timer; divisor 0 keeps the BIOS rate
  // until a song sets a tempo.
  timer.old_vector = crt::_dos_getvect(0x08);
  timer.installed = true;
  crt::_dos_setvect(0x08, pc::register_handler(timer_isr, "ztxb music timer"));
}

void remove_music_timer() {
  if (!timer.installed) return;
  seq.playing = false;
  // The timer's rate and the vector go back together with interrupts off, so no interrupt finds
  // one without the other.
  uint32_t flags = pc::save_flags_cli();
  timer.divisor = 0;
  set_timer_divisor(0);
  crt::_dos_setvect(0x08, timer.old_vector);
  timer.installed = false;
  pc::restore_flags(flags);
}

// --- music --------------------------------------------------------------------------

void pause_ms(int ms) {
  // One ISA access takes 1.25 us: 800 of them a millisecond.
  if (ms > 0) pc::inp_repeat(0x80, uint32_t(ms) * 800);
}

bool fm_music_available() { return music_on; }

void init_fm_music() {
  PuzzleState& p = *puzzle;
  // Music off in the configuration counts as the no-music switch; either skips the probe.
  if (!p.config.music_on) p.no_music_switch = 1;
  if (p.no_music_switch) return;
  if (probe_fm_port(p.config.fm_port)) {
    music_on = true;
    install_music_timer();
    // Every end of the program, the error ends too, gives the timer back.
    crt::atexit(shutdown_music);
    return;
  }
  say("Adlib-compatible sound card not found...\n");
}

void set_music_volume(int32_t step) {
  if (!music_on) return;
  PuzzleState& p = *puzzle;
  fade_request = false;
  // The stored volume moves by step, kept to 0..kOne, any fade is cancelled, and channels 0 to 7
  // get the new level at once.
  p.music_volume = std::clamp<int32_t>(int32_t(p.music_volume) + step, 0, kOne);
  working_volume = p.music_volume;
  for (int v = 0; v < 8; ++v) set_note_volume(v, seq.channel_volume[v]);
}

void start_board_song() {
  if (!music_on) return;
  PuzzleState& p = *puzzle;
  working_volume = p.music_volume;
  // A zero step reapplies the volume to the channels.
  set_music_volume(0);
  fade_request = false;
  if (p.song) start_midi(p.song.get(), p.song_size);
}

bool read_song(crt::FILE* f) {
  PuzzleState& p = *puzzle;
  uint32_t size = read_u32(f);
  long here = crt::ftell(f);
  long length = crt::filelength(crt::fileno(f));
  // The size must fit in what is left of the file after the size word.
  if (here < 0 || length < here || size > uint32_t(length - here)) return false;
  seq.playing = false;  // the sequencer may be reading the old one
  crt::free(p.song.get());
  // At least one byte, so a size-0 song still has a buffer; rewind_song finds it under 14 bytes
  // and the song stays silent.
  p.song = static_cast<uint8_t*>(checked_calloc(size ? size : 1));
  crt::fread(p.song.get(), 1, size, f);
  p.song_size = size;
  return true;
}

// The directory word at 4 × kMiscSongs gives a table: a 16-bit count, then a 32-bit offset per
// song. At that offset lie the song's size and bytes, then its instrument block, which
// load_instruments reads from where read_song left the file.
void load_song(int song) {
  if (!music_on) return;
  crt::FILE* f = crt::fopen("MISC.DAT", "rb");
  if (!f) fatal(true, "MISC.DAT not found.\n");
  long length = crt::filelength(crt::fileno(f));
  crt::fseek(f, 4 * kMiscSongs, SEEK_SET);
  uint32_t table = read_u32(f);
  crt::fseek(f, long(table), SEEK_SET);
  int count = read_u16(f);
  if (song < 0 || song >= count) fatal(true, "Error reading song %d in MISC.DAT\n", song);
  crt::fseek(f, long(table) + 2 + 4 * song, SEEK_SET);
  uint32_t offset = read_u32(f);
  crt::fseek(f, long(offset), SEEK_SET);
  // An offset past the file's end or a song longer than the rest of the file is fatal.
  if (offset > uint32_t(length) || !read_song(f)) fatal(true, "Error reading song %d in MISC.DAT\n", song);
  load_instruments(f);
  crt::fclose(f);
  start_board_song();
}

void stop_music() {
  PuzzleState& p = *puzzle;
  if (music_on && seq.playing) {
    // The handler lowers working_volume a tenth per step while this is set and clears it when the
    // fade ends.
    fade_request = true;
    // The handler ends the fade a tenth at a step; a song whose events stand
    // still for long cannot hold the game: after about five seconds it ends here.
    uint32_t last = pc::peek32(pc::kBdaTickCount);
    int changes = 0;
    // 91 changes of the BIOS tick count at about 18.2 a second is about five seconds; the poll
    // limit ends the wait too if the count never moves.
    for (long polls = 0; fade_request && changes <= 91 && polls < (1L << 20); ++polls) {
      pc::idle();
      uint32_t tick = pc::peek32(pc::kBdaTickCount);
      if (tick != last) {
        last = tick;
        ++changes;
      }
    }
    if (fade_request) {
      fade_request = false;
      working_volume = 0;  // where the fade would have ended
    }
    // All 8 channels are turned down and released.
    for (int v = 0; v < 8; ++v) {
      set_note_volume(v, 0);
      note_off(v);
    }
    seq.playing = false;
    // The song starts again from its beginning, runs for a second, then is stopped.
    start_midi(p.song.get(), p.song_size);
    pause_ms(1000);
    seq.playing = false;
    // Nothing of the second start may go on sounding into the next song.
    for (int v = 0; v < 8; ++v) note_off(v);
  }
  // With or without music, the song memory is freed here.
  seq.playing = false;
  crt::free(p.song.get());
  p.song = nullptr;
  p.song_size = 0;
}

void shutdown_music() {
  if (!music_on) return;
  remove_music_timer();
}

bool music_playing() { return seq.playing; }
int32_t music_working_volume() { return working_volume; }
uint16_t music_timer_divisor() { return timer.divisor; }

void forget_fm_music() {
  // Every piece of state returns to its defaults without touching the chip, the timer or the
  // interrupt vector.
  drv = Driver{};
  seq = Sequencer{};
  timer = Timer{};
  music_on = false;
  fade_request = false;
  working_volume = 0;
}

}  // namespace ztxb
