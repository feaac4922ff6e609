// The FM synthesis itself, rendered at the chip's own rate: pitch, envelope
// times against the data sheet's, key-off, the rhythm section, the
// four-operator connections and the YM3812's waveform enable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/devices/opl_synth.h"
#include "platform/devices/tests/sound_test_util.h"

namespace pc::opl_synth_test {
namespace {

using soundtest::measured_hz;
using soundtest::peak;

constexpr int kRate = Ymf262::kChipRate;
// Silence: a silent operator gives -1 on its negative half-waves, so a few
// channels at rest swing by a few units.
constexpr int kQuiet = 32;

struct Chip {
  Ymf262 y;
  int rate;
  explicit Chip(bool opl3 = true, int rate_ = kRate) : y(rate_, opl3), rate(rate_) {}
  void w(uint16_t r, uint8_t v) { y.write(r, v); }
  // An operator at register offset `off`: 20h, 40h, 60h, 80h, E0h.
  void op(uint16_t off, uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t ws = 0) {
    w(uint16_t(0x20 + off), r20);
    w(uint16_t(0x40 + off), r40);
    w(uint16_t(0x60 + off), r60);
    w(uint16_t(0x80 + off), r80);
    w(uint16_t(0xE0 + off), ws);
  }
  // A silent operator: attack rate 0 leaves its envelope where it starts, off.
  void quiet(uint16_t off) { op(off, 0x01, 0x3F, 0x00, 0x0F); }
  void note(int ch, int fnum, int block, bool on) {
    const uint16_t set = uint16_t(ch / 9 * 0x100), l = uint16_t(ch % 9);
    w(uint16_t(set + 0xA0 + l), uint8_t(fnum));
    w(uint16_t(set + 0xB0 + l), uint8_t((on ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
  }
  std::vector<int16_t> run(double seconds) {
    std::vector<int16_t> s(size_t(seconds * rate) * 2);
    y.render(s.data(), int(s.size() / 2));
    return s;
  }
};

// Channel 0 as a carrier alone (its modulator silent), sine, sustained.
void carrier_voice(Chip& c, uint8_t mult, uint8_t r60 = 0xF0, uint8_t r80 = 0x00) {
  c.quiet(0x00);
  c.op(0x03, uint8_t(0x20 | mult), 0x00, r60, r80);
  c.w(0xC0, 0x30);
}

struct PitchCase {
  int fnum, block;
  uint8_t mult;
  double hz;  // F-number * 2^block * 49716 / 2^20, times the multiple
};

class OplSynthPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(OplSynthPitch, ANoteSoundsAtTheFrequencyOfItsFNumberBlockAndMultiple) {
  const PitchCase& p = GetParam();
  Chip c;
  carrier_voice(c, p.mult);
  c.note(0, p.fnum, p.block, true);
  const std::vector<int16_t> s = c.run(0.5);
  EXPECT_NEAR(measured_hz(s, 1000, kRate), p.hz, p.hz * 0.002);
  EXPECT_GT(peak(s), 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, OplSynthPitch,
    ::testing::Values(PitchCase{580, 4, 1, 439.99}, PitchCase{580, 5, 1, 879.98},  // an octave up by block
                      PitchCase{580, 4, 2, 879.98},                             // and by the multiple
                      PitchCase{580, 4, 0, 219.99},                             // multiple 0 is a half
                      PitchCase{580, 2, 11, 1099.97},                           // 11 multiplies by 10 as 10 does
                      PitchCase{256, 3, 1, 97.10}, PitchCase{1023, 7, 1, 6208.45}));

// The amplitude over windows of 256 samples (eight periods of the test tone).
std::vector<int> envelope(const std::vector<int16_t>& s) {
  std::vector<int> out;
  for (size_t at = 0; at + 512 <= s.size(); at += 512) {
    int m = 0;
    for (size_t i = at; i < at + 512; i += 2) m = std::max(m, std::abs(int(s[i])));
    out.push_back(m);
  }
  return out;
}

// Milliseconds from the first window at or under (falling) / over (rising)
// `from` of the peak to the first such window for `to`.
double ms_between(const std::vector<int>& env, int top, double from, double to, size_t start = 0) {
  const bool rising = to > from;
  auto first = [&](double level) {
    for (size_t i = start; i < env.size(); ++i)
      if (rising ? env[i] >= level * top : env[i] <= level * top) return double(i);
    return -1e9;
  };
  return (first(to) - first(from)) * 256 * 1000.0 / kRate;
}

enum Stage { kAttackStage, kDecayStage, kReleaseStage };

struct EnvelopeCase {
  Stage stage;
  uint8_t rate;  // the register's four bits, key scaling off
  double ms;     // the data sheet's time for the stretch measured
};

class OplSynthEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

// Attack: 10 % to 90 % of the amplitude, 1482.75 ms at rate 1. Decay and
// release: 90 % to 10 % (0.9 dB to 20 dB down) of a fall of 96 dB in
// 39280.64 ms at rate 1. Each rate is twice as fast as the one before; the
// note's block 6 adds 3 to the rate's four times its register even with key
// scaling off, the data sheet's column for 4 R + 3: times 4/7.
TEST_P(OplSynthEnvelope, AStageTakesTheDataSheetsTimeForItsRate) {
  const EnvelopeCase& e = GetParam();
  Chip c;
  const uint8_t r = e.rate;
  switch (e.stage) {
    case kAttackStage: carrier_voice(c, 1, uint8_t(r << 4), 0x00); break;
    case kDecayStage: carrier_voice(c, 1, uint8_t(0xF0 | r), 0xF0); break;
    case kReleaseStage: carrier_voice(c, 1, 0xF0, r); break;
  }
  c.note(0, 512, 6, true);  // 1553.6 Hz
  std::vector<int16_t> s = c.run(0.2);
  size_t start = 0;
  int top = 0;
  if (e.stage == kReleaseStage) {
    top = peak(s);
    start = envelope(s).size();
    c.note(0, 512, 6, false);
  }
  const std::vector<int16_t> more = c.run(2.0);
  s.insert(s.end(), more.begin(), more.end());
  const std::vector<int> env = envelope(s);
  if (e.stage == kAttackStage) top = *std::max_element(env.begin(), env.end());
  if (e.stage == kDecayStage) top = env[1];
  ASSERT_GT(top, 3000);
  const double ms = e.stage == kAttackStage ? ms_between(env, top, 0.1, 0.9) : ms_between(env, top, 0.9, 0.1, start);
  EXPECT_NEAR(ms, e.ms, e.ms * 0.1);
}

constexpr double kAttack = 1482.75 * 4 / 7, kFall = 39280.64 * 4 / 7 * 19.08 / 96;

INSTANTIATE_TEST_SUITE_P(Rates, OplSynthEnvelope,
                         ::testing::Values(EnvelopeCase{kAttackStage, 3, kAttack / 4},
                                           EnvelopeCase{kAttackStage, 4, kAttack / 8},
                                           EnvelopeCase{kDecayStage, 5, kFall / 16},
                                           EnvelopeCase{kDecayStage, 6, kFall / 32},
                                           EnvelopeCase{kReleaseStage, 5, kFall / 16},
                                           EnvelopeCase{kReleaseStage, 6, kFall / 32}));

TEST(OplSynth, AKeyedOffNoteIsSilentOnceReleasedAndASustainedOneHolds) {
  Chip c;
  carrier_voice(c, 1, 0xF0, 0x08);  // sustained at full level, release rate 8
  c.note(0, 580, 4, true);
  const std::vector<int> held = envelope(c.run(0.5));
  EXPECT_NEAR(held.back(), held[2], 2);
  c.note(0, 580, 4, false);
  const std::vector<int16_t> after = c.run(1.0);
  // Rate 8 falls 96 dB in 307 ms: after a second nothing but the silent
  // operator's -1 on its negative half-waves is left (the one's complement
  // of zero), as its phase runs on.
  const auto [lo, hi] = std::minmax_element(after.begin() + long(after.size() / 2), after.end());
  EXPECT_EQ(*lo, -1);
  EXPECT_EQ(*hi, 0);
}

// Channel 6's voice keyed as the bass drum sounds at its pitch, twice as
// loud as the same voice keyed as a melody; the hi-hat (channel 7's first
// operator and the noise) sounds while its bit is set, and no rhythm
// bit keys anything outside rhythm mode.
TEST(OplSynth, TheRhythmSectionsBassDrumAndHiHatSoundFromTheirBits) {
  auto voice = [](Chip& c) {
    c.quiet(0x10);
    c.op(0x13, 0x21, 0x00, 0xF0, 0x0F);
    c.op(0x11, 0x21, 0x00, 0xF0, 0x0F);  // hi-hat
    c.w(0xC6, 0x30);
    c.w(0xC7, 0x30);
    c.w(0xA6, 0x44);
    c.w(0xB6, 0x12);  // block 4, keyed by the rhythm bits only
    c.w(0xA7, 0x00);
    c.w(0xB7, 0x16);
  };
  Chip melody;
  voice(melody);
  melody.w(0xB6, 0x32);
  const std::vector<int16_t> m = melody.run(0.3);

  Chip drums;
  voice(drums);
  drums.w(0xBD, 0x10);  // bass drum bit alone: not in rhythm mode
  EXPECT_LE(peak(drums.run(0.1)), kQuiet);
  drums.w(0xBD, 0x30);
  const std::vector<int16_t> bd = drums.run(0.3);
  EXPECT_NEAR(measured_hz(bd, 1000, kRate), 0x244 * 16 * 49716.0 / (1 << 20), 1.0);
  EXPECT_NEAR(double(peak(bd)) / double(peak(m)), 2.0, 0.05);

  drums.w(0xBD, 0x20);
  drums.run(0.5);  // the drum released
  drums.w(0xBD, 0x21);
  const std::vector<int16_t> hh = drums.run(0.3);
  EXPECT_GT(peak(hh), 3000);
  drums.w(0xBD, 0x20);
  drums.run(0.5);
  EXPECT_LE(peak(drums.run(0.1)), kQuiet);
}

// The snare, the cymbal and the hi-hat share the noise and two operators'
// phases: each sounds alone, keyed by its own bit, the others silent.
struct DrumCase {
  const char* name;
  uint8_t bit, slot;
};

TEST(OplSynth, EachDrumThatSharesTheNoiseSoundsAlone) {
  for (const DrumCase& d : {DrumCase{"snare", 0x08, 0x14}, DrumCase{"cymbal", 0x02, 0x15}, DrumCase{"hi-hat", 0x01, 0x11}}) {
    SCOPED_TRACE(d.name);
    Chip c;
    for (uint16_t off : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) c.quiet(off);
    c.op(d.slot, 0x21, 0x00, 0xF0, 0x0F);
    c.w(0xA7, 0x44);
    c.w(0xB7, 0x12);
    c.w(0xA8, 0x44);
    c.w(0xB8, 0x12);
    c.w(0xBD, 0x20);
    EXPECT_LE(peak(c.run(0.1)), kQuiet);
    c.w(0xBD, uint8_t(0x20 | d.bit));
    EXPECT_GT(peak(c.run(0.3)), 3000);
  }
}

// A four-operator pair (channels 0 and 3) with one operator sounding at a
// time, each at its own multiple: heard only when it is one of the
// connection's outputs.
struct FourOpCase {
  uint8_t cnt0, cnt3;
  bool heard[4];
};

class OplSynthFourOp : public ::testing::TestWithParam<FourOpCase> {};

TEST_P(OplSynthFourOp, OnlyTheConnectionsOutputOperatorsAreHeard) {
  const FourOpCase& f = GetParam();
  static constexpr uint16_t kOff[4] = {0x00, 0x03, 0x08, 0x0B};
  for (int solo = 0; solo < 4; ++solo) {
    Chip c;
    c.w(0x105, 0x01);
    c.w(0x104, 0x01);
    for (int k = 0; k < 4; ++k)
      if (k == solo) c.op(kOff[k], uint8_t(0x20 | (k + 1)), 0x00, 0xF0, 0x00);
      else c.quiet(kOff[k]);
    c.w(0xC0, uint8_t(0x30 | f.cnt0));
    c.w(0xC3, uint8_t(0x30 | f.cnt3));
    c.note(0, 580, 4, true);
    const std::vector<int16_t> s = c.run(0.2);
    EXPECT_EQ(peak(s) > 1000, f.heard[solo]) << "operator " << solo + 1;
    if (f.heard[solo]) {
      EXPECT_NEAR(measured_hz(s, 1000, kRate), 439.99 * (solo + 1), 2.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, OplSynthFourOp,
                         ::testing::Values(FourOpCase{0, 0, {false, false, false, true}},  // 1 > 2 > 3 > 4
                                           FourOpCase{1, 0, {true, false, false, true}},   // 1 + (2 > 3 > 4)
                                           FourOpCase{0, 1, {false, true, false, true}},   // (1 > 2) + (3 > 4)
                                           FourOpCase{1, 1, {true, false, true, true}}));  // 1 + (2 > 3) + 4

TEST(OplSynth, TheSecondChannelOfAFourOperatorPairKeysNothing) {
  Chip c;
  c.w(0x105, 0x01);
  c.w(0x104, 0x01);
  for (uint16_t off : {0x00, 0x03, 0x08}) c.quiet(off);
  c.op(0x0B, 0x21, 0x00, 0xF0, 0x00);
  c.w(0xC0, 0x31);
  c.w(0xC3, 0x31);
  c.note(0, 580, 4, false);  // the pair's frequency, not keyed
  c.note(3, 580, 4, true);
  EXPECT_LE(peak(c.run(0.1)), kQuiet);
  c.note(0, 580, 4, true);
  EXPECT_GT(peak(c.run(0.1)), 1000);
}

// The half-sine (waveform 1) has no negative half: chosen on the YM3812
// only behind the enable bit of register 01h, on the YMF262 always; the
// YMF262's waveforms 4-7 only in its own mode (105h bit 0), else the
// written value's low two bits.
struct WaveCase {
  bool opl3;
  uint8_t r01, r105, ws;
  bool negative;  // the output swings below zero
};

class OplSynthWaveform : public ::testing::TestWithParam<WaveCase> {};

TEST_P(OplSynthWaveform, TheWaveformInUseFollowsTheChipsModes) {
  const WaveCase& k = GetParam();
  Chip c(k.opl3);
  c.w(0x01, k.r01);
  c.w(0x105, k.r105);
  c.quiet(0x00);
  c.op(0x03, 0x21, 0x00, 0xF0, 0x00, k.ws);
  c.w(0xC0, 0x30);
  c.note(0, 580, 4, true);
  const std::vector<int16_t> s = c.run(0.1);
  EXPECT_GT(peak(s), 3000);
  EXPECT_EQ(*std::min_element(s.begin(), s.end()) < -1000, k.negative);
}

// In its own mode the YMF262 sends a channel left, right or both by bits 4
// and 5 of C0h: so it is heard at the mixer's rate too.
TEST(OplSynth, EachSideHearsOnlyTheChannelsSentToIt) {
  for (const uint8_t sides : {0x10, 0x20, 0x30}) {
    SCOPED_TRACE(int(sides));
    Chip c(true, 44100);
    c.w(0x105, 1);
    carrier_voice(c, 1);
    c.w(0xC0, sides);
    c.note(0, 580, 4, true);
    const std::vector<int16_t> s = c.run(0.2);
    std::vector<int16_t> side[2];
    for (size_t i = 0; i < s.size(); ++i) side[i & 1].push_back(s[i]);
    for (int k = 0; k < 2; ++k) {
      if (sides & (0x10 << k)) EXPECT_GT(peak(side[k]), 3000) << k;
      else EXPECT_LE(peak(side[k]), kQuiet) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OplSynthWaveform,
                         ::testing::Values(WaveCase{false, 0x00, 0, 1, true}, WaveCase{false, 0x20, 0, 1, false},
                                           WaveCase{true, 0x00, 0, 1, false},
                                           WaveCase{true, 0x00, 0, 6, false},  // 6 & 3: |sine|
                                           WaveCase{true, 0x00, 1, 6, true}));  // the square

}  // namespace
}  // namespace pc::opl_synth_test
