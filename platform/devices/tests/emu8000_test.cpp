// The EMU8000 model as its programming information describes it, driven at the
// ports: identification, the sample counter, sound memory through DMA voices
// with its aliasing and stale first read, and voices that play: pitch, loops,
// envelopes, pan, the filter and the sends, heard in the chip's output.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/devices/emu8000.h"
#include "platform/devices/emu8000_kernels.h"
#include "platform/devices/emu8000_rom.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"

namespace pc {
namespace {

using namespace soundtest;

constexpr uint16_t D0 = 0x620, D1 = 0xA20, D2 = 0xA22, D3 = 0xE20, PTR = 0xE22;
constexpr uint32_t RAM = 0x200000;

void select(int reg, int ch) { outpw(PTR, uint16_t(reg << 5 | ch)); }
void w16(uint16_t port, int reg, int ch, uint16_t v) {
  select(reg, ch);
  outpw(port, v);
}
uint16_t r16(uint16_t port, int reg, int ch) {
  select(reg, ch);
  return inpw(port);
}
void w32(uint16_t port, int reg, int ch, uint32_t v) {
  select(reg, ch);
  outpw(port, uint16_t(v));
  outpw(uint16_t(port + 2), uint16_t(v >> 16));
}

class Emu8000Model : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_sound("awe32,nospeaker");
    chip().channel().tap_enable(true);
    w16(D1, 1, 31, 4);  // HWCF3: audio on
  }
  static Emu8000& chip() { return *emu8000_chip(); }
  // A chip of a new power-on with its audio on, synthesising the plain way or not, heard or not.
  static void fresh_chip(bool plain, bool heard) {
    boot_with_sound("awe32,nospeaker");
    chip().channel().tap_enable(heard);
    chip().reference_synthesis(plain);
    w16(D1, 1, 31, 4);
  }

  // A voice on a waveform of the ROM: looped from its loop points, at `pitch`,
  // full volume, panned `pan`, envelope keyed on with sustain at full level.
  static void play(int v, const Emu8000RomWave& w, uint16_t pitch, uint8_t pan = 0x80, uint16_t release = 0x7F) {
    w16(D1, 5, v, 0x0080);
    w32(D0, 3, v, 0x0000FFFF);
    w16(D1, 4, v, 0x8000);                    // ENVVOL: no delay
    w16(D2, 4, v, 0x7F7F);                    // ATKHLDV: no hold, fastest attack
    w16(D3, 0, v, pitch);                     // IP
    w16(D3, 1, v, 0xFF00);                    // IFATN: filter open, no attenuation
    w32(D0, 6, v, uint32_t(pan) << 24 | w.loop_start);
    w32(D0, 7, v, w.loop_end + 1);
    w32(D1, 0, v, w.start - 46);
    w16(D1, 7, v, 0x807F);                    // DCYSUS: modulation envelope released
    w16(D1, 5, v, uint16_t(0x0000 | (release & 0x7F)));  // DCYSUSV: key on, sustain at 0 dB
  }
  static const Emu8000RomWave& wave(const char* name) {
    for (const auto& w : emu8000_rom_waves())
      if (std::string(w.name) == name) return w;
    return emu8000_rom_waves()[0];
  }
  // The chip's output since the tap was last cleared, one channel.
  static std::vector<int16_t> heard(int side) {
    chip().channel().sync();
    std::vector<int16_t> v;
    const auto& t = chip().channel().tap();
    for (size_t i = size_t(side); i < t.size(); i += 2) v.push_back(t[i]);
    return v;
  }
  static double rms(const std::vector<int16_t>& v, size_t from, size_t to) {
    double s = 0;
    to = std::min(to, v.size());
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0;
  }
  static int crossings(const std::vector<int16_t>& v, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < std::min(to, v.size()); ++i) n += (v[i - 1] < 0) != (v[i] < 0);
    return n;
  }
};

TEST_F(Emu8000Model, IdentificationConfigurationAndTheSampleCounter) {
  EXPECT_EQ(r16(D3, 7, 0) & 0xF, 0xC);
  EXPECT_EQ(r16(D1, 1, 29) & 0x7E, 0x58);
  w16(D1, 1, 29, 0x00);  // bits 1-6 are the chip's own
  EXPECT_EQ(r16(D1, 1, 29) & 0x7E, 0x58);
  EXPECT_EQ(r16(D1, 1, 30) & 3, 3);
  EXPECT_TRUE(r16(D1, 1, 30) & 0x40);  // audio on
  w16(D1, 1, 31, 0);
  EXPECT_FALSE(r16(D1, 1, 30) & 0x40);
  // WC counts 44,100 a second.
  uint16_t a = r16(D2, 1, 27);
  idle_for(kPitHz / 10);
  uint16_t b = r16(D2, 1, 27);
  EXPECT_NEAR(uint16_t(b - a), 4410, 1);
  // Pointer bit 12 follows the sample clock: both values show within a sample's time.
  int set = 0, clear = 0;
  for (int i = 0; i < 40; ++i) (inpw(PTR) & 0x1000 ? set : clear)++;
  EXPECT_GT(set, 0);
  EXPECT_GT(clear, 0);
  // Nothing at all at the other EMU ports.
  EXPECT_EQ(inpw(0x640), 0xFFFF);
}

TEST_F(Emu8000Model, SoundMemoryTakesDmaVoicesAliasesAndReadsOneLate) {
  // No voice carries the writes: nothing reaches memory.
  w32(D1, 1, 22, RAM + 5);
  w16(D1, 1, 26, 0x1111);
  EXPECT_EQ(chip().memory_word(RAM + 5), 0);
  w32(D1, 0, 1, 0x06000000);  // voice 1 writes
  w32(D1, 0, 2, 0x04000000);  // voice 2 reads
  w32(D1, 1, 22, RAM + 5);
  for (uint16_t x : {0x1111, 0x2222, 0x3333}) w16(D1, 1, 26, x);
  EXPECT_EQ(chip().memory_word(RAM + 6), 0x2222);
  EXPECT_EQ(chip().peek(Emu8000::kData1, 1, 22) & 0xFFFFFF, RAM + 8);
  // 512 KB: an address 256K words on is the same word.
  EXPECT_EQ(chip().memory_word(RAM + 0x40000 + 6), 0x2222);
  w32(D1, 1, 22, RAM + 0x40000 + 6);
  w16(D1, 1, 26, 0x4444);
  EXPECT_EQ(chip().memory_word(RAM + 6), 0x4444);
  // The first read after a new address gives what was fetched before.
  w32(D1, 1, 20, RAM + 5);
  r16(D1, 1, 26);
  EXPECT_EQ(r16(D1, 1, 26), 0x1111);
  EXPECT_EQ(r16(D1, 1, 26), 0x4444);
  // The ROM: its name first, and writes there change nothing.
  w32(D1, 1, 20, 0);
  r16(D1, 1, 26);
  EXPECT_EQ(r16(D1, 1, 26), 'G' | 'M' << 8);
  EXPECT_EQ(r16(D1, 1, 26), 'R' | '1' << 8);
  w32(D1, 1, 22, 0);
  w16(D1, 1, 26, 0x5555);
  EXPECT_EQ(chip().memory_word(0), 'G' | 'M' << 8);
}

TEST_F(Emu8000Model, AVoiceLoopsItsWaveAtThePitchItIsGiven) {
  play(0, wave("sine"), 0xE000, 0x80);
  idle_for(kPitHz * 6 / 5);
  std::vector<int16_t> left = heard(0);
  // 262.5 Hz: 525 zero crossings a second (the first millisecond is the lead of zeros).
  EXPECT_NEAR(crossings(left, 4410, 44100 + 4410), 525, 3);
  EXPECT_GT(rms(left, 4410, 44100), 8000);
  chip().channel().tap_clear();
  w16(D3, 0, 0, 0xF000);  // an octave up
  idle_for(kPitHz * 6 / 10);
  left = heard(0);
  EXPECT_NEAR(crossings(left, 2000, 2000 + 22050), 525, 3);
  // The address stays inside the loop.
  uint32_t at = chip().peek(Emu8000::kData1, 0, 0) & 0xFFFFFF;
  EXPECT_GE(at, wave("sine").loop_start);
  EXPECT_LE(at, wave("sine").loop_end);
}

TEST_F(Emu8000Model, PanSendsTheVoiceLeftOrRight) {
  play(0, wave("square"), 0xE000, 0xFF);
  idle_for(kPitHz / 10);
  EXPECT_GT(rms(heard(0), 441, 4410), 8000);
  EXPECT_LT(rms(heard(1), 441, 4410), 10);
  chip().channel().tap_clear();
  play(0, wave("square"), 0xE000, 0x00);
  idle_for(kPitHz / 10);
  EXPECT_LT(rms(heard(0), 441, 4410), 10);
  EXPECT_GT(rms(heard(1), 441, 4410), 8000);
}

TEST_F(Emu8000Model, TheEnvelopeDecaysToItsSustainAndTheReleaseSilencesIt) {
  const Emu8000RomWave& w = wave("organ");
  play(0, w, 0xE000);
  idle_for(kPitHz / 2);
  double full = rms(heard(0), 20000, 22050);
  chip().channel().tap_clear();
  play(0, w, 0xE000);
  w16(D1, 5, 0, uint16_t(40 << 8 | 100));  // sustain 30 dB down, a quick decay
  idle_for(kPitHz / 2);
  std::vector<int16_t> left = heard(0);
  EXPECT_NEAR(20 * std::log10(full / rms(left, 20000, 22050)), 30, 1);
  // The volume target shows the envelope's level to the allocator.
  uint32_t target = chip().peek(Emu8000::kData0, 3, 0) >> 16;
  EXPECT_NEAR(target, 65535 * std::pow(10, -30 / 20.0), 200);
  chip().channel().tap_clear();
  w16(D1, 5, 0, 0x807F);  // release at the fastest rate: 23 ms for 96 dB
  idle_for(kPitHz / 10);
  left = heard(0);
  EXPECT_GT(rms(left, 0, 100), 100);
  EXPECT_EQ(rms(left, 2205, 4410), 0);
  EXPECT_EQ(chip().peek(Emu8000::kData0, 3, 0) >> 16, 0u);
  ASSERT_GE(chip().voice_log().size(), 2u);
  EXPECT_EQ(chip().voice_log().back().kind, Emu8000::VoiceEventKind::Release);
}

TEST_F(Emu8000Model, AOneShotPlaysOnceAndIdlesPastItsEnd) {
  Emu8000RomWave w = wave("kick");
  // It loops in the zeros after its end.
  w.loop_start = w.end + 4;
  w.loop_end = w.end + 7;
  play(0, w, 0xD000);  // 22050 Hz samples
  idle_for(kPitHz);
  std::vector<int16_t> left = heard(0);
  size_t length = 2 * (w.end - w.start);
  EXPECT_GT(rms(left, 100, length / 4), 3000);
  EXPECT_EQ(rms(left, length + 200, 44100), 0);
  uint32_t at = chip().peek(Emu8000::kData1, 0, 0) & 0xFFFFFF;
  EXPECT_GE(at, w.end + 4);
  EXPECT_LT(at, w.end + 8);
}

TEST_F(Emu8000Model, TheFilterCutoffTakesTheTopOffAndTheAudioBitGatesEverything) {
  auto loudness = [&](uint16_t ifatn) {
    chip().channel().tap_clear();
    play(0, wave("noise"), 0xE000);
    w16(D3, 1, 0, ifatn);
    idle_for(kPitHz / 5);
    std::vector<int16_t> left = heard(0);
    // The high part: differences of neighbouring frames.
    double s = 0;
    for (size_t i = 2000; i + 1 < left.size(); ++i) s += std::pow(double(left[i + 1] - left[i]), 2);
    return s;
  };
  double open = loudness(0xFF00), closed = loudness(0x4000);
  EXPECT_LT(closed * 20, open);
  chip().channel().tap_clear();
  w16(D1, 1, 31, 0);
  idle_for(kPitHz / 10);
  EXPECT_EQ(rms(heard(0), 0, 4410), 0);
}

TEST_F(Emu8000Model, TheReverbSendLeavesATailAfterTheVoiceStops) {
  for (uint8_t send : {0, 0xFF}) {
    chip().channel().tap_clear();
    play(0, wave("saw"), 0xE000, 0x80);
    w32(D0, 1, 0, uint32_t(send) << 8);
    idle_for(kPitHz / 5);
    w16(D1, 5, 0, 0x807F);
    idle_for(kPitHz / 2);
    std::vector<int16_t> left = heard(0);
    double tail = rms(left, 8820 + 2205, 8820 + 8820);
    if (send) EXPECT_GT(tail, 50) << "a reverb tail";
    else EXPECT_EQ(tail, 0);
  }
}

// Reverb and chorus tails die away to nothing: the output is exactly 0 again
// well before the effects are switched off for want of sends.
TEST_F(Emu8000Model, TheEffectsTailsDecayToExactSilence) {
  for (uint8_t send : {0x40, 0xFF}) {
    SCOPED_TRACE(int(send));
    chip().channel().tap_clear();
    play(0, wave("saw"), 0xE000, 0x80);
    w32(D0, 1, 0, uint32_t(send) << 8);
    w32(D0, 7, 0, uint32_t(send) << 24 | (wave("saw").loop_end + 1));
    idle_for(kPitHz / 5);
    w16(D1, 5, 0, 0x807F);
    idle_for(kPitHz * 3);
    for (int side : {0, 1}) {
      std::vector<int16_t> out = heard(side);
      ASSERT_GT(out.size(), 44100u * 3);
      size_t last = 0;  // the last frame that is not silent
      for (size_t i = 0; i < out.size(); ++i)
        if (out[i]) last = i;
      EXPECT_LT(last, out.size() - 22050) << "still " << out.back() << " at the end";
      EXPECT_GT(last, 8820u + 2205) << "a tail";
    }
  }
}

// The fast synthesis against the plain one, one voice and one frame at a
// time: 32 voices on random registers (filters open and closed, resonant,
// swept by the envelope and LFO, sends, pans, loops in ROM and one-shots into
// RAM, loops shorter than a step), changed at random moments so passes end
// mid-block, give the same bits.
TEST_F(Emu8000Model, TheFastSynthesisGivesThePlainOnesBits) {
  auto render = [&](unsigned seed, bool plain) {
    fresh_chip(plain, true);
    std::mt19937 rng(seed);
    auto any = [&](uint32_t n) { return uint32_t(rng() % n); };
    const auto& waves = emu8000_rom_waves();
    auto setup = [&](int v) {
      const Emu8000RomWave& w = waves[any(uint32_t(waves.size()))];
      bool ram = any(6) == 0;
      w16(D1, 5, v, 0x0080);
      w16(D1, 4, v, uint16_t(0x8000 - any(3) * any(40)));
      w16(D2, 4, v, uint16_t(any(0x80) << 8 | (0x60 + any(0x20))));
      w16(D2, 6, v, uint16_t(any(0x80) << 8 | any(0x80)));
      w16(D2, 5, v, uint16_t(0x8000 - any(50)));
      w16(D2, 7, v, uint16_t(0x8000 - any(50)));
      w16(D3, 0, v, uint16_t(0xC000 + any(0x3000)));
      // A third open, the rest closed somewhere.
      w16(D3, 1, v, uint16_t((any(3) ? any(0x100) : 0xFF) << 8 | any(0x40)));
      w16(D3, 2, v, uint16_t(any(0x10000)));
      w16(D3, 3, v, uint16_t(any(0x10000)));
      w16(D3, 4, v, uint16_t(any(0x10000)));
      w16(D3, 5, v, uint16_t(any(0x10000)));
      w32(D0, 1, v, any(2) ? any(0x100) << 8 : 0);
      uint32_t ls = ram ? RAM + 100 : w.loop_start, le = ram ? RAM + 90 : w.loop_end + 1;
      if (!ram && any(8) == 0) le = ls + 1;  // shorter than a step
      w32(D0, 6, v, any(0x100) << 24 | ls);
      w32(D0, 7, v, (any(2) ? any(0x100) << 24 : 0) | le);
      w32(D1, 0, v, (any(2) ? any(16) << 28 : 0) | (ram ? RAM + 50 : w.start - 46));
      w16(D1, 7, v, uint16_t(any(2) ? 0x807F : any(0x80) << 8 | any(0x80)));
      w16(D1, 5, v, uint16_t(any(0x80) << 8 | any(0x80)));
    };
    for (int v = 0; v < 32; ++v) setup(v);
    for (int k = 0; k < 60; ++k) {
      idle_for(Ticks(any(kPitHz / 100)));
      int v = int(any(32));
      switch (any(5)) {
        case 0: setup(v); break;
        case 1: w16(D3, 1, v, uint16_t(any(0x10000))); break;
        case 2: w32(D1, 0, v, (chip().peek(Emu8000::kData1, 0, v) & 0x0FFFFFFF) | any(16) << 28); break;
        case 3: w16(D1, 5, v, uint16_t(0x8000 | any(0x80))); break;
        default: w32(D0, 3, v, any(0x10000) << 16 | 0xFFFF); break;
      }
    }
    idle_for(kPitHz / 20);
    std::vector<int16_t> out = heard(0), right = heard(1);
    out.insert(out.end(), right.begin(), right.end());
    for (int v = 0; v < 32; ++v) {
      out.push_back(int16_t(chip().peek(Emu8000::kData1, 0, v)));
      out.push_back(int16_t(chip().peek(Emu8000::kData0, 0, v)));
      out.push_back(int16_t(chip().peek(Emu8000::kData0, 2, v) >> 16));
    }
    return out;
  };
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::vector<int16_t> fast = render(seed, false), plain = render(seed, true);
    ASSERT_EQ(fast.size(), plain.size());
    EXPECT_GT(rms(plain, 0, 8820), 100);
    EXPECT_EQ(first_difference(fast, plain), fast.size());
  }
}

// With no one listening the voices move on without being rendered, a voice
// whose step holds many blocks at once: every register
// must read as if each block had been stepped, after idles of any length
// that end anywhere in a block: addresses in and out of loops (shorter than
// a step, ending beyond the address, at the top of memory), envelopes on
// their way to sustain, released or off, LFOs delayed, and DMA voices.
TEST_F(Emu8000Model, SilentVoicesSkippedInBlocksReadAsIfSteppedOneByOne) {
  auto run = [&](unsigned seed, bool plain) {
    fresh_chip(plain, false);
    EXPECT_FALSE(chip().channel().heard());
    std::mt19937 rng(seed);
    auto any = [&](uint32_t n) { return uint32_t(rng() % n); };
    const auto& waves = emu8000_rom_waves();
    auto setup = [&](int v) {
      const Emu8000RomWave& w = waves[any(uint32_t(waves.size()))];
      w16(D1, 5, v, 0x0080);
      w32(D0, 3, v, any(0x10000) << 16 | 0xFFFF);
      w16(D1, 4, v, uint16_t(0x8000 - any(3) * any(40)));
      w16(D2, 4, v, uint16_t(any(0x80) << 8 | (0x60 + any(0x20))));
      w16(D1, 6, v, uint16_t(0x8000 - any(3) * any(40)));
      w16(D2, 6, v, uint16_t(any(0x80) << 8 | (0x60 + any(0x20))));
      w16(D2, 5, v, uint16_t(0x8000 - any(50)));
      w16(D2, 7, v, uint16_t(0x8000 - any(50)));
      w16(D3, 0, v, uint16_t(any(8) == 0 ? 0 : 0x8000 + any(0x8000)));
      // Half the voices with no pitch moved by the LFOs or the modulation
      // envelope, so their steps hold while the envelopes decay or release;
      // their cutoffs in mid range, moved all the way by the envelope, show
      // its level.
      bool still = any(2);
      auto depth = [&](uint32_t low) { return uint16_t((still ? 0 : any(0x100)) << 8 | low); };
      w16(D3, 1, v, uint16_t(still ? (0x40 + any(0x80)) << 8 | any(0x100) : any(0x10000)));
      w16(D3, 2, v, depth(still ? (any(2) ? 0x7F : 0x81) : any(0x100)));
      w16(D3, 3, v, depth(any(0x100)));
      w16(D3, 4, v, depth(any(0x100)));
      w16(D3, 5, v, depth(any(0x100)));
      uint32_t ls = w.loop_start, le = w.loop_end + 1, at = w.start - 46;
      switch (any(6)) {
        case 0: le = ls + 1; break;                                   // shorter than a step
        case 1: at = le + any(5000); break;                           // beyond its end
        case 2: ls = RAM + 100, le = RAM + 90, at = RAM + 50; break;  // one-shot into RAM
        case 3: ls = 0xFFFF00, le = 0xFFFFF0, at = 0xFFFE00; break;   // at the top of memory
        case 4: ls = le = 0, at = 0xFFFFFF - any(3000); break;        // no loop: round the top
        default: break;
      }
      w32(D0, 6, v, any(0x100) << 24 | ls);
      w32(D0, 7, v, any(0x100) << 24 | le);
      w32(D0, 0, v, any(0x10000));
      w32(D1, 0, v, (any(2) ? any(16) << 28 : 0) | (any(10) == 0 ? 0x04000000 : 0) | at);
      w16(D1, 7, v, uint16_t(any(3) == 0 ? 0x0080 : any(2) << 15 | any(0x80) << 8 | any(0x80)));
      w16(D1, 5, v, uint16_t(any(4) == 0 ? 0x0080 : any(0x80) << 8 | any(0x80)));
    };
    for (int v = 0; v < 32; ++v) setup(v);
    std::vector<uint32_t> seen;
    for (int k = 0; k < 40; ++k) {
      // Mostly long: whole seconds of blocks at once.
      idle_for(Ticks(any(4) ? any(3 * kPitHz) : any(kPitHz / 500)));
      int v = int(any(32));
      switch (any(5)) {
        case 0: setup(v); break;
        case 1: w16(D1, 5, v, uint16_t(0x8000 | any(0x80))); break;
        case 2: w32(D0, 3, v, any(0x10000) << 16 | 0xFFFF); break;
        case 3: w16(D1, 7, v, uint16_t(0x8000 | any(0x80))); break;
        default: break;
      }
      for (int u = 0; u < 32; ++u)
        for (int reg : {0, 2, 3})
          seen.push_back(chip().peek(Emu8000::kData0, reg, u));
      for (int u = 0; u < 32; ++u) seen.push_back(chip().peek(Emu8000::kData1, 0, u));
    }
    return seen;
  };
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::vector<uint32_t> fast = run(seed, false), plain = run(seed, true);
    ASSERT_EQ(fast.size(), plain.size());
    EXPECT_EQ(first_difference(fast, plain), fast.size());
  }
}

// A voice's address moves the same whether anyone hears it or not: each frame
// a step and, when that reaches the loop end, one loop length back. An address
// left past the loop end (the low word of a new address over the high word of
// the last, or a loop written before its address) so comes back a little each
// frame, and the high word written a moment later still finds it where the
// note begins; it is never thrown into the loop at once. Silent voices are
// those of volume 0 or of a chip whose output no one takes.
TEST_F(Emu8000Model, AnAddressPastItsLoopEndComesBackALoopLengthAFrameHeardOrNot) {
  struct Case {
    const char* what;
    uint32_t loop_start, loop_end, at;
    uint16_t pitch;
  };
  const Case cases[] = {
      {"a step shorter than the loop", 0x53F8, 0x53FC, 0x024CE2, 0xD000},
      {"a step as long as the loop", 0x1000, 0x1001, 0x1800, 0xE000},
      {"a step longer than the loop", 0x1000, 0x1001, 0x1800, 0xF000},
      {"inside the loop", 0x1000, 0x1400, 0x1100, 0xE800},
      {"before the loop", 0x1000, 0x1010, 0x0F00, 0xE000},
  };
  for (const Case& c : cases) {
    const uint64_t step = uint32_t(std::lround(std::ldexp(std::exp2((c.pitch & 0xFFF) / 4096.0), 30))) >>
                          (14 - ((c.pitch - 0xE000) >> 12));
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(std::string(c.what) + (way == 0 ? ", heard" : way == 1 ? ", volume 0" : ", no one listening"));
      boot_with_sound("awe32,nospeaker");
      chip().channel().tap_enable(way != 2);
      w16(D1, 1, 31, 4);
      w16(D1, 5, 0, 0x0080);  // envelope off: the volume target is the volume
      w32(D0, 3, 0, way == 1 ? 0x0000FFFF : 0x8000FFFF);
      w16(D3, 0, 0, c.pitch);
      w32(D0, 6, 0, c.loop_start);
      w32(D0, 7, 0, c.loop_end);
      idle_for(kPitHz / 1000);  // the pitch is taken up at a block's start
      uint16_t before = r16(D2, 1, 27);
      w16(D0, 0, 0, 0);  // CPF: no fraction of a word
      w32(D1, 0, 0, c.at);
      idle_for(kPitHz / 10);
      int frames = uint16_t(r16(D2, 1, 27) - before);
      uint64_t got = uint64_t(chip().peek(Emu8000::kData1, 0, 0) & 0xFFFFFF) << 16 |
                     (chip().peek(Emu8000::kData0, 0, 0) & 0xFFFF);
      // The rule, frame by frame, in 16.16 words; the write fell in the frame
      // the counter showed or the next.
      const uint64_t end = uint64_t(c.loop_end) << 16, length = uint64_t(c.loop_end - c.loop_start) << 16;
      uint64_t pos = uint64_t(c.at) << 16;
      bool found = false;
      for (int i = 0; i < frames && !found; ++i) {
        found = i >= frames - 2 && pos == got;
        pos += step;
        if (pos >= end) pos -= length;
      }
      found = found || pos == got;
      EXPECT_TRUE(found) << std::hex << "at " << (got >> 16) << " where the rule gives " << (pos >> 16);
    }
  }
}

// The fetch, the filters and the mix alone, for every count of voices and every length of
// pass up to a block, on random states, coefficients and full-scale samples.
TEST(Emu8000Kernels, FastFetchFiltersAndMixMatchThePlainLoops) {
  std::mt19937 rng(7);
  auto between = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
  for (int count = 1; count <= 32; ++count) {
    int frames = int(between(1, 32));
    std::vector<std::vector<int32_t>> fast{size_t(count)}, plain;
    std::vector<FilterLane> a{size_t(count)}, b;
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < frames; ++i) fast[size_t(k)].push_back(int32_t(between(-32768, 32767)));
      int64_t b0 = between(1, 1 << 26);
      a[size_t(k)] = FilterLane{nullptr, b0, between(-(int64_t(1) << 29), 0), between(0, 1 << 28),
                                int32_t(between(-32768, 32767)), int32_t(between(-32768, 32767)),
                                int32_t(between(-300000, 300000)), int32_t(between(-300000, 300000))};
    }
    plain = fast;
    b = a;
    for (int k = 0; k < count; ++k) {
      a[size_t(k)].samples = fast[size_t(k)].data();
      b[size_t(k)].samples = plain[size_t(k)].data();
    }
    filter_lanes(a.data(), count, frames, false);
    filter_lanes(b.data(), count, frames, true);
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE(testing::Message() << count << " voices, " << frames << " frames, voice " << k);
      EXPECT_EQ(fast[size_t(k)], plain[size_t(k)]);
      EXPECT_EQ(a[size_t(k)].x1, b[size_t(k)].x1);
      EXPECT_EQ(a[size_t(k)].x2, b[size_t(k)].x2);
      EXPECT_EQ(a[size_t(k)].y1, b[size_t(k)].y1);
      EXPECT_EQ(a[size_t(k)].y2, b[size_t(k)].y2);
    }
    // The fetch of a run of the first voice at any pitch.
    std::vector<int16_t> words(1 << 16);
    for (int16_t& w : words) w = int16_t(between(-32768, 32767));
    uint32_t frac = uint32_t(between(0, 0xFFFF)), step = uint32_t(between(0, 0x40000));
    std::vector<int32_t> run_fast(32), run_plain(32);
    fetch_run(words.data(), frac, step, frames, run_fast.data(), false);
    fetch_run(words.data(), frac, step, frames, run_plain.data(), true);
    EXPECT_EQ(run_fast, run_plain) << count;
    // The mix of the first voice, ramping over the whole range of volume.
    std::vector<int32_t> sum_fast(128), sum_plain(128);
    for (size_t i = 0; i < 128; ++i) sum_fast[i] = sum_plain[i] = int32_t(between(-1 << 24, 1 << 24));
    int32_t gain = int32_t(between(0, 0xFFFF00)), target = int32_t(between(0, 0xFFFF00));
    MixLane m{fast[0].data(), gain, (target - gain) / 32, int32_t(between(0, 255)), int32_t(between(0, 255)),
              count % 2 ? int32_t(between(0, 255)) : 0, count % 3 ? int32_t(between(0, 255)) : 0};
    mix_lane(m, sum_fast.data(), 32, frames, false);
    mix_lane(m, sum_plain.data(), 32, frames, true);
    EXPECT_EQ(sum_fast, sum_plain) << count;
  }
}

TEST(Awe32Setting, ASoundBlaster16WithItsEmu8000FmChipAndMidiPort) {
  struct Case {
    const char* text;
    uint16_t base, emu;
    int irq, dma, hdma;
    uint16_t mpu;
    const char* blaster;
  };
  const Case cases[] = {
      {"awe32", 0x220, 0x620, 5, 1, 5, 0x330, "A220 I5 D1 H5 P330 E620 T6"},
      {"AWE32:240:7:3:6:660", 0x240, 0x660, 7, 3, 6, 0x330, "A240 I7 D3 H6 P330 E660 T6"},
      {"awe32:220:5:1:5:680,mpu:300,opl3:388", 0x220, 0x680, 5, 1, 5, 0x300, "A220 I5 D1 H5 P300 E680 T6"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SoundSetup s;
    std::string error;
    ASSERT_TRUE(parse_sound_setup(k.text, &s, &error)) << error;
    EXPECT_TRUE(s.sb && s.emu8000 && s.opl && s.opl3 && s.mpu);
    EXPECT_EQ(s.sb_settings.model, SbModel::Sb16);
    EXPECT_EQ(s.sb_settings.base, k.base);
    EXPECT_EQ(s.sb_settings.irq, k.irq);
    EXPECT_EQ(s.sb_settings.dma8, k.dma);
    EXPECT_EQ(s.sb_settings.dma16, k.hdma);
    EXPECT_EQ(s.emu_port, k.emu);
    EXPECT_EQ(s.mpu_port, k.mpu);
    boot_with_sound(k.text);
    EXPECT_EQ(blaster_variable(), k.blaster);
    ASSERT_NE(emu8000_chip(), nullptr);
    EXPECT_EQ(emu8000_chip()->data0(), k.emu);
  }
  boot_with_sound("sb16");
  EXPECT_EQ(emu8000_chip(), nullptr);
  EXPECT_EQ(blaster_variable(), "A220 I5 D1 H5 T6");
  for (const char* bad : {"awe32:220:5:1:5:630", "awe32:220:5:1:5:600", "awe32:220:5:1:5:620:1", "awe32,sb16",
                          "awe32,wss"}) {
    SoundSetup s;
    std::string error;
    EXPECT_FALSE(parse_sound_setup(bad, &s, &error)) << bad;
    EXPECT_NE(error.find("--sound"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace pc
