/*
 * Synthesises the GF1 patches and the ULTRAMID.INI text of the UltraSound MIDI set from two
 * constant tables: sixteen melodic families and eight drums. family_patch and drum_patch turn a
 * table row into samples, loop points and envelopes, and ultrasound_patch picks one of them by
 * name. ultramid_ini maps every program and drum note to a patch through melodic_owner, drum_of,
 * leader_note and small_drum. setup_ultrasound_files gathers the text and every patch into files.
 * All noise comes from shift registers with fixed seeds.
 */
#include "tools/setup/setup_ultrasound_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 22050;

// A 16-bit Galois-style shift register seeded by the caller; next() scales its new state to -1..1,
// so state 0 gives -1 and 65535 gives just under 1.
struct Lfsr {
  uint16_t state;
  double next() {
    state = uint16_t((state >> 1) ^ (-(state & 1) & 0xB400u));
    return (int(state) - 32768) / 32768.0;
  }
};

// Rounds to nearest and saturates instead of wrapping: 40000.4 becomes 32767 and -40000 becomes
// -32768.
int16_t clip16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }
// Equal-tempered pitch around A 440 Hz in millihertz, truncated: note 69 gives 440000, note 60
// gives 261625, note 62 gives 293664.
uint32_t note_mhz(int note) { return uint32_t(440000.0 * std::pow(2.0, (note - 69) / 12.0)); }

// One family's sound: a periodic wave of `period` samples (harmonic
// amplitudes), a noisy attack of two periods, and a loop of `loop_periods`.
struct Family {
  const char* name;
  // Relative amplitudes of harmonics 1 to 6, all non-negative; family_samples divides by their
  // sum, so the tone alone never exceeds 20000.
  double harmonics[6];
  // Samples per cycle at 22050 Hz; 84 gives a root of 22050000 / 84 = 262500 mHz.
  int period;
  // Cycles between loop start and loop end; 0 only for percuss, whose modes lack GF1_LOOP.
  int loop_periods;
  uint8_t modes;
  bool bits16 = false, is_unsigned = false;
  // layers 2 adds a second layer an octave up; waves 2 splits the first layer into a low and a
  // high wave.
  int layers = 1, waves = 1;
  uint8_t vibrato_depth = 0, vibrato_rate = 0, tremolo_depth = 0, tremolo_rate = 0;
  uint8_t balance = 7;
  uint8_t fractions = 0;
};

constexpr uint8_t SUSTAINED = GF1_LOOP | GF1_SUSTAIN | GF1_ENVELOPE;
// Rows fill members in declaration order, so the numbers after modes are bits16, is_unsigned,
// layers, waves, vibrato depth and rate, tremolo depth and rate, balance and fractions; "strings"
// thus gets vibrato 20/40 and fractions 0x53.
const Family kFamilies[16] = {
    {"piano", {1, 0.5, 0.3, 0.15, 0.08, 0.04}, 84, 6, SUSTAINED, false, false, 1, 2},
    {"chromper", {1, 0, 0.4, 0, 0.2, 0}, 42, 12, GF1_LOOP | GF1_BIDIRECTIONAL | GF1_ENVELOPE},
    {"organ", {1, 0.7, 0, 0.5, 0, 0.3}, 84, 6, SUSTAINED, true},
    {"guitar", {1, 0.6, 0.4, 0.3, 0.2, 0.1}, 84, 6, SUSTAINED, false, true},
    {"bass", {1, 0.4, 0.1, 0, 0, 0}, 168, 3, SUSTAINED, true},
    {"strings", {1, 0.5, 0.33, 0.25, 0.2, 0.16}, 84, 8, SUSTAINED, false, false, 1, 1, 20, 40, 0, 0, 7, 0x53},
    {"ensemble", {1, 0.45, 0.3, 0.2, 0.15, 0.1}, 84, 8, SUSTAINED, false, false, 2, 2, 0, 0, 0, 0, 3},
    {"brass", {1, 0.8, 0.6, 0.4, 0.3, 0.2}, 84, 6, SUSTAINED | GF1_CLAMPED},
    {"reed", {1, 0, 0.6, 0, 0.4, 0}, 84, 6, GF1_LOOP},
    {"pipe", {1, 0.1, 0.05, 0, 0, 0}, 84, 6, SUSTAINED, false, false, 1, 1, 0, 0, 40, 60},
    {"synlead", {1, 0, 0.33, 0, 0.2, 0}, 84, 6, SUSTAINED, true, true},
    {"synpad", {1, 0.3, 0.2, 0.1, 0.05, 0.02}, 84, 8, SUSTAINED, false, false, 1, 1, 30, 30, 30, 30, 11},
    {"synfx", {1, 0.2, 0.6, 0.1, 0.4, 0.1}, 84, 6, SUSTAINED | GF1_BACKWARD},
    {"ethnic", {1, 0.3, 0.5, 0.2, 0.1, 0.3}, 84, 6, GF1_LOOP | GF1_BIDIRECTIONAL | GF1_ENVELOPE | GF1_SUSTAIN},
    {"percuss", {1, 0.5, 0.25, 0.12, 0.06, 0.03}, 84, 0, GF1_ENVELOPE},
    {"sfx", {1, 1, 1, 1, 1, 1}, 84, 6, SUSTAINED},
};

std::vector<int16_t> family_samples(const Family& f, int period, uint16_t seed) {
  // Two attack periods, the loop, and one spare period after the loop end, with at least four loop
  // periods: piano gets 9 × 84 = 756 samples, and bass and percuss get 7 periods.
  int periods = 2 + std::max(f.loop_periods, 4) + 1;
  std::vector<int16_t> s;
  Lfsr noise{seed};
  double norm = 0;
  for (double h : f.harmonics) norm += h;
  for (int i = 0; i < periods * period; ++i) {
    // i % period restarts the phase every cycle, so all periods match before noise and the loop
    // joins without a step.
    double x = 2 * kPi * (i % period) / period, v = 0;
    for (int h = 0; h < 6; ++h) v += f.harmonics[h] * std::sin((h + 1) * x);
    v = v / norm * 20000;
    // The breath fades linearly from ±4000 at sample 0 to nothing at 2·period, exactly where
    // loop_start lies.
    if (i < 2 * period) v += 4000 * (1 - double(i) / (2 * period)) * noise.next();  // the attack's breath
    // For sfx the harmonics are discarded and the whole wave becomes noise at ±12000.
    if (std::string(f.name) == "sfx") v = 12000 * noise.next();
    s.push_back(clip16(v));
  }
  return s;
}

// Envelope rates: bits 0-5 the step, 6-7 how often (every 1, 8, 64, 512 frames).
void sustained_envelope(Gf1Wave& w) {
  // Six stages; the top bits pick the frame interval as the note above says, so 64 | 20 steps by
  // 20 every 8 frames toward offset 236.
  const uint8_t rate[6] = {63, 64 | 20, 64 | 10, 40, 64 | 30, 64 | 40};
  const uint8_t offset[6] = {250, 236, 226, 200, 120, 5};
  std::copy(rate, rate + 6, w.env_rate);
  std::copy(offset, offset + 6, w.env_offset);
}
void decaying_envelope(Gf1Wave& w) {
  // Unlike the sustained shape, stage 3 is 128 | 8, a step of 8 every 64 frames, so the fall from
  // 210 to 160 is slow.
  const uint8_t rate[6] = {63, 64 | 6, 64 | 4, 128 | 8, 64 | 30, 64 | 40};
  const uint8_t offset[6] = {250, 230, 210, 160, 60, 5};
  std::copy(rate, rate + 6, w.env_rate);
  std::copy(offset, offset + 6, w.env_offset);
}

Gf1Wave family_wave(const Family& f, int period, uint32_t low, uint32_t high, uint16_t seed) {
  Gf1Wave w;
  // Wave names are cut to seven characters: "ensemble" becomes "ensembl".
  w.name = std::string(f.name).substr(0, 7);
  // Only percuss lacks GF1_LOOP in kFamilies, so it alone is faded by the exponential and left
  // without loop points.
  bool one_shot = !(f.modes & GF1_LOOP);
  std::vector<int16_t> samples = family_samples(f, period, seed);
  if (one_shot) {
    // A plucked note: the same wave, fading.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = clip16(samples[i] * std::exp(-double(i) / (3.0 * period)));
  }
  // Loop offsets count bytes, so 16-bit samples double them.
  int unit = f.bits16 ? 2 : 1;
  w.data = gf1_sample_bytes(samples, f.bits16, f.is_unsigned);
  w.modes = uint8_t(f.modes | (f.bits16 ? GF1_16BIT : 0) | (f.is_unsigned ? GF1_UNSIGNED : 0));
  if (!one_shot) {
    // Piano (8-bit) loops from byte 168 to 672; organ (16-bit) from 336 to 1344.
    w.loop_start = uint32_t(2 * period * unit);
    w.loop_end = uint32_t((2 + f.loop_periods) * period * unit);
  }
  w.fractions = f.fractions;
  w.rate = kRate;
  // Root pitch in millihertz from the period: 84 gives 262500, 168 gives 131250.
  w.root = uint32_t(kRate * 1000.0 / period);
  w.low = low;
  w.high = high;
  w.balance = f.balance;
  w.vibrato_depth = f.vibrato_depth;
  w.vibrato_rate = f.vibrato_rate;
  // A sweep of 10 only when there is vibrato to sweep.
  w.vibrato_sweep = f.vibrato_depth ? 10 : 0;
  w.tremolo_depth = f.tremolo_depth;
  w.tremolo_rate = f.tremolo_rate;
  // Chromper, reed and percuss lack GF1_SUSTAIN and get the decaying shape.
  if (f.modes & GF1_SUSTAIN) sustained_envelope(w);
  else decaying_envelope(w);
  return w;
}

Gf1Patch family_patch(int family) {
  const Family& f = kFamilies[family];
  Gf1Patch p;
  p.description = std::string("Our own ") + f.name + ", made by our synthesiser";
  p.instrument = f.name;
  // Seeds lie 77 apart per family; the octave layer uses seed + 1 so its breath differs.
  uint16_t seed = uint16_t(0x1D00 + family * 77);
  if (f.waves == 2) {
    // Two waves, an octave below and above, their ranges overlapping from A
    // below middle C to the D above it: there the second plays.
    p.layers.push_back({family_wave(f, f.period * 2, 8176, note_mhz(62), seed),
                        family_wave(f, f.period / 2, note_mhz(57), 12543853, seed)});
  } else {
    p.layers.push_back({family_wave(f, f.period, 8176, 12543853, seed)});
  }
  if (f.layers == 2) {
    Gf1Wave octave = family_wave(f, f.period / 2, 8176, 12543853, uint16_t(seed + 1));
    // With period 42 the wave's own pitch is 525000 mHz; labelling it 262500 makes a 262.5 Hz note
    // play it at 525 Hz.
    octave.root = uint32_t(kRate * 1000.0 / (f.period / 2)) / 2;  // sounds an octave up
    octave.balance = 11;
    p.layers.push_back({octave});
  }
  return p;
}

// --- drums ---------------------------------------------------------------------------------------

// A drum's key, its wave's root and scale frequency, sounds at its own pitch
// (scale factor 0) or follows the key by its scale factor (1024 a semitone a
// key): the toms half a semitone a key, the crash rooted high.
struct Drum {
  const char* name;
  double seconds;
  int rate;
  bool bits16, is_unsigned;
  uint16_t scale_factor;
  int root_note;
};
// Only crash is recorded at 11025 Hz, and only tom follows the key (512); snare and perc are
// 16-bit, clap and perc unsigned.
const Drum kDrums[8] = {
    {"kick", 0.25, kRate, false, false, 0, 36},  {"snare", 0.2, kRate, true, false, 0, 38},
    {"clap", 0.15, kRate, false, true, 0, 39},   {"hihat", 0.08, kRate, false, false, 0, 42},
    {"openhat", 0.3, kRate, false, false, 0, 46}, {"crash", 0.9, 11025, false, false, 0, 96},
    {"tom", 0.3, kRate, false, false, 512, 45},   {"perc", 0.1, kRate, true, true, 0, 60},
};

std::vector<int16_t> drum_samples(int d) {
  const Drum& k = kDrums[d];
  // Kick: 0.25 × 22050 = 5512 samples; crash: 0.9 × 11025 = 9922.
  int n = int(k.seconds * k.rate);
  Lfsr noise{uint16_t(0xBEE5 + d)};
  std::vector<int16_t> s;
  double phase = 0, last = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / k.rate, v = 0, r = noise.next();
    std::string name = k.name;
    if (name == "kick" || name == "tom") {
      // The kick glides from 195 to 45 Hz, the tom from 210 to 120 Hz, both settling within about
      // 0.15 s.
      double f0 = name == "kick" ? 45 : 120, f1 = name == "kick" ? 150 : 90;
      // The phase is accumulated rather than computed from t, so the gliding frequency never makes
      // the wave jump.
      phase += 2 * kPi * (f0 + f1 * std::exp(-t / 0.05)) / k.rate;
      v = 26000 * std::exp(-t / 0.1) * std::sin(phase);
    } else if (name == "snare") {
      phase += 2 * kPi * 190 / k.rate;
      v = std::exp(-t / 0.06) * (14000 * r + 9000 * std::sin(phase));
    } else if (name == "clap") {
      double burst = std::fmod(t, 0.012) < 0.004 && t < 0.04 ? 1 : std::exp(-(t - 0.04) / 0.03);
      v = 16000 * burst * r;
    } else if (name == "hihat" || name == "openhat" || name == "crash") {
      double d = r - last;  // brighter than plain noise
      last = r;
      v = 11000 * d * std::exp(-t / (name == "hihat" ? 0.02 : name == "openhat" ? 0.1 : 0.35));
    } else {
      phase += 2 * kPi * 800 / k.rate;
      v = 20000 * std::exp(-t / 0.015) * std::sin(phase);
    }
    s.push_back(clip16(v));
  }
  return s;
}

Gf1Patch drum_patch(int d) {
  const Drum& k = kDrums[d];
  Gf1Wave w;
  w.name = k.name;
  w.data = gf1_sample_bytes(drum_samples(d), k.bits16, k.is_unsigned);
  // Drums never loop: only the envelope flag plus the sample-format bits.
  w.modes = uint8_t(GF1_ENVELOPE | (k.bits16 ? GF1_16BIT : 0) | (k.is_unsigned ? GF1_UNSIGNED : 0));
  w.rate = uint16_t(k.rate);
  w.root = note_mhz(k.root_note);
  // scale_frequency is the root's note number; with scale_factor 0 every key plays the drum at its
  // recorded pitch.
  w.scale_frequency = uint16_t(k.root_note);
  w.scale_factor = k.scale_factor;
  // Three instant stages to 250, then slow 128 | 2 steps down to 220.
  const uint8_t rate[6] = {63, 63, 63, 128 | 2, 128 | 2, 128 | 2};
  const uint8_t offset[6] = {250, 250, 250, 240, 230, 220};
  std::copy(rate, rate + 6, w.env_rate);
  std::copy(offset, offset + 6, w.env_offset);
  // Hi-hat (3) is panned to 4 and crash (5) to 10; the rest stay central at 7.
  w.balance = uint8_t(d == 3 ? 4 : d == 5 ? 10 : 7);
  Gf1Patch p;
  p.description = std::string("Our own ") + k.name + " drum";
  p.instrument = k.name;
  p.layers.push_back({w});
  return p;
}

// The drum patch of each note 35-81: the leader's note and the 256 KB set's.
struct DrumLine {
  int note, drum, small;
};
// Notes not listed (for example 54, 56, 58 and 60 to 81) fall to perc, drum 7.
int drum_of(int note) {
  switch (note) {
    case 35: case 36: return 0;
    case 37: case 38: case 40: return 1;
    case 39: return 2;
    case 42: case 44: return 3;
    case 46: return 4;
    case 49: case 51: case 52: case 53: case 55: case 57: case 59: return 5;
    case 41: case 43: case 45: case 47: case 48: case 50: return 6;
    default: return 7;
  }
}
// The first note of each drum's group, whose line owns the patch.
int leader_note(int drum) {
  // Leaders: kick 35, snare 37, clap 39, hihat 42, openhat 46, crash 49, tom 41, perc 54; every
  // drum 0-7 has a note, so the fallback is not reached for them.
  for (int n = 35; n <= 81; ++n)
    if (drum_of(n) == drum) return n;
  return 35;
}
// With 256 KB: the kick, snare, hi-hat and crash only.
int small_drum(int drum) {
  // Clap maps to snare, openhat and perc to hihat, tom to kick.
  static const int to[8] = {0, 1, 1, 3, 3, 5, 0, 3};
  return to[drum];
}
// Eight programs per family: 0-7 piano, 120-127 sfx.
const char* family_name(int program) { return kFamilies[program / 8].name; }
int melodic_owner(int program, int column) {
  // Rounds the program down to a multiple of 32, 16, 8 or 8 for columns 0-3: program 45 gives 32,
  // 32, 40, 40, so column 0 uses only piano, bass, reed and synfx.
  static const int masks[4] = {~31, ~15, ~7, ~7};
  return program & masks[column];
}

}  // namespace

std::string ultrasound_patch_for(int program, int column) {
  // The owner's family, not the program's own: program 45 answers "bass" in column 0 and "strings"
  // in column 2.
  if (program < 128) return family_name(melodic_owner(program, column));
  int note = program - 128;
  if (note < 35 || note > 81) return "";
  int d = drum_of(note);
  // Column 0 uses the reduced drum set: note 39 gives "snare" there and "clap" in the other
  // columns.
  return kDrums[column == 0 ? small_drum(d) : d].name;
}

std::vector<std::string> ultrasound_patch_names() {
  std::vector<std::string> v;
  // Families first, then drums, in table order: 24 names.
  for (const Family& f : kFamilies) v.push_back(f.name);
  for (const Drum& d : kDrums) v.push_back(d.name);
  return v;
}

// A linear search over both tables; a name in neither throws invalid_argument.
Gf1Patch ultrasound_patch(const std::string& name) {
  for (int f = 0; f < 16; ++f)
    if (name == kFamilies[f].name) return family_patch(f);
  for (int d = 0; d < 8; ++d)
    if (name == kDrums[d].name) return drum_patch(d);
  throw std::invalid_argument("no UltraSound patch " + name);
}

std::string ultramid_ini() {
  std::string s =
      "# Vantle! UltraSound MIDI set: program, the patch to use with 256K, 512K,\r\n"
      "# 768K and 1M of sample memory, the patch's name. Programs 0-127 are the\r\n"
      "# General MIDI instruments, 128 + note the drums.\r\n";
  char line[80];
  for (int p = 0; p < 128; ++p) {
    // The last field is p's own family, even where a column points at another program's patch.
    std::snprintf(line, sizeof line, "%d, %d, %d, %d, %d, %s\r\n", p, melodic_owner(p, 0), melodic_owner(p, 1),
                  melodic_owner(p, 2), melodic_owner(p, 3), family_name(p));
    s += line;
  }
  for (int n = 35; n <= 81; ++n) {
    // Columns point at leader notes, so every note of a group shares one patch: note 39 writes
    // "167, 165, 167, 167, 167, clap".
    int d = drum_of(n), lead = 128 + leader_note(d), small = 128 + leader_note(small_drum(d));
    std::snprintf(line, sizeof line, "%d, %d, %d, %d, %d, %s\r\n", 128 + n, small, lead, lead, lead, kDrums[d].name);
    s += line;
  }
  return s;
}

std::vector<SoundDataFile> setup_ultrasound_files() {
  std::vector<SoundDataFile> files;
  std::string ini = ultramid_ini();
  // The INI text first, then one .PAT per name, upper-cased: "piano" becomes
  // ULTRASND/MIDI/PIANO.PAT.
  files.push_back({"ULTRASND/MIDI/ULTRAMID.INI", std::vector<uint8_t>(ini.begin(), ini.end())});
  for (const std::string& name : ultrasound_patch_names()) {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(uint8_t(c)));
    files.push_back({"ULTRASND/MIDI/" + upper + ".PAT", gf1_patch_bytes(ultrasound_patch(name))});
  }
  return files;
}

}  // namespace tools
