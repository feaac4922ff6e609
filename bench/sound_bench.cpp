// Rendering cost of the sound devices and the mixer, per second of audio.
// Output: each second's mixed sound against the golden; every few seconds a
// fresh PC sets the sound going again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace {

using namespace pc;

void boot_with(const char* sound) {
  Config c;
  c.sound = sound;
  boot(c);
}

void opl(uint16_t reg, uint8_t v) {
  bus_write8(uint16_t(0x388 + ((reg >> 8) ? 2 : 0)), uint8_t(reg));
  bus_write8(uint16_t(0x389 + ((reg >> 8) ? 2 : 0)), v);
}

void BM_MixerOnly(benchmark::State& state) {
  // Channels that render little more than a constant each, so that mostly
  // the mixing is measured: a ramp on it that goes on with the mixer's
  // frame, so that every second mixes other samples.
  std::vector<std::unique_ptr<AudioChannel>> chans;
  const int count = int(state.range(0));
  bench_check::heard_seconds(state, "MixerOnly/" + std::to_string(count), 4, [&] {
    chans.clear();
    boot_with("nospeaker");
  }, [&] {
    for (int i = 0; i < count; ++i)
      chans.push_back(std::make_unique<AudioChannel>("bench", [i](int16_t* out, int n, int64_t first) {
        for (int f = 0; f < n; ++f) out[2 * f] = out[2 * f + 1] = int16_t(1000 + 100 * i + ((first + f) & 255));
      }));
  });
  chans.clear();
}
BENCHMARK(BM_MixerOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void nine_voices() {
  static const uint8_t slot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  for (int ch = 0; ch < 9; ++ch) {
    opl(uint16_t(0x20 + slot[ch]), 0x01);
    opl(uint16_t(0x40 + slot[ch]), 0x10);
    opl(uint16_t(0x60 + slot[ch]), 0xF0);
    opl(uint16_t(0x23 + slot[ch]), 0x21);
    opl(uint16_t(0x43 + slot[ch]), 0x00);
    opl(uint16_t(0x63 + slot[ch]), 0xF0);
    opl(uint16_t(0xC0 + ch), 0x30);
    opl(uint16_t(0xA0 + ch), uint8_t(0x44 + 16 * ch));
    opl(uint16_t(0xB0 + ch), 0x32);
  }
}

void BM_FmNineVoices(benchmark::State& state) {
  const bool opl3 = state.range(0) != 0;
  bench_check::heard_seconds(state, "FmNineVoices/" + std::to_string(state.range(0)), 4,
                             [opl3] { boot_with(opl3 ? "opl3,nospeaker" : "opl2,nospeaker"); }, nine_voices);
}
BENCHMARK(BM_FmNineVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A song as a program's music plays it on an OPL3: 15 voices with
// feedback and the rhythm section, a few keyed at a time and the rest
// releasing or at rest, notes changing every eighth of a second. The leads
// and the basses decay fast onto a held level, two voices have vibrato or
// tremolo (both at their full depth), and the drums play a pattern: bass
// drum, snare, hi-hat, and now and then the tom-tom and the cymbal.
struct Song {
  Event step{[this] { next(); }, "song"};
  int at = 0;
  uint8_t b0[18] = {};  // each channel's last block, F-number and key
  static bool drums(int ch) { return ch >= 6 && ch < 9; }  // channels 6-8 of the first set
  void start() {
    at = 0;
    std::fill(std::begin(b0), std::end(b0), uint8_t(0));
    opl(0x105, 1);
    opl(0x104, 0);
    for (int ch = 0; ch < 18; ++ch) {
      const uint16_t set = uint16_t(ch / 9 << 8);
      const int l = ch % 9, op = (l / 3) * 8 + l % 3;
      const int kind = ch % 3;  // lead, pad, bass
      static constexpr uint8_t kR20[3][2] = {{0x21, 0x21}, {0xE2, 0x61}, {0x01, 0x21}};
      static constexpr uint8_t kR40[3][2] = {{0x1A, 0x00}, {0x24, 0x04}, {0x12, 0x02}};
      static constexpr uint8_t kR60[3][2] = {{0xF4, 0xFC}, {0x83, 0x72}, {0xF6, 0xFE}};
      static constexpr uint8_t kR80[3][2] = {{0x38, 0x46}, {0x26, 0x37}, {0x5A, 0x2B}};
      for (int k = 0; k < 2; ++k) {
        opl(uint16_t(set | (0x20 + op + 3 * k)), kR20[kind][k] & uint8_t(ch < 6 ? 0xFF : 0x3F));
        opl(uint16_t(set | (0x40 + op + 3 * k)), kR40[kind][k]);
        opl(uint16_t(set | (0x60 + op + 3 * k)), kR60[kind][k]);
        opl(uint16_t(set | (0x80 + op + 3 * k)), kR80[kind][k]);
      }
      opl(uint16_t(set | (0xC0 + l)), uint8_t(0x10 << (ch % 2) | (ch % 4 == 3 ? 0x30 : 0) | (1 + ch % 7) << 1));
    }
    // The drums' operators (10h-15h) and pitches, and rhythm mode with the
    // deep tremolo and vibrato.
    static constexpr uint8_t kDrum[6][4] = {{0x00, 0x0B, 0xF8, 0x47}, {0x01, 0x08, 0xFA, 0xF8},
                                            {0x01, 0x00, 0xF7, 0x67}, {0x01, 0x00, 0xF6, 0x57},
                                            {0x01, 0x04, 0xF9, 0x98}, {0x01, 0x06, 0xF6, 0x66}};
    static constexpr uint8_t kDrumSlot[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    for (int k = 0; k < 6; ++k)
      for (int r = 0; r < 4; ++r) opl(uint16_t(0x20 + 0x20 * r + kDrumSlot[k]), kDrum[k][r]);
    opl(0xC6, 0x3C);
    opl(0xC7, 0x30);
    opl(0xC8, 0x30);
    opl(0xA6, 0x57);
    opl(0xB6, 0x09);
    opl(0xA7, 0x03);
    opl(0xB7, 0x0A);
    opl(0xA8, 0x57);
    opl(0xB8, 0x09);
    opl(0xBD, 0xE0);
    step.schedule_in(0);
  }
  void next() {
    static constexpr uint16_t kScale[8] = {0x157, 0x181, 0x1B0, 0x1CA, 0x202, 0x241, 0x287, 0x2AE};
    for (int ch = 0; ch < 18; ++ch) {
      if (drums(ch)) continue;
      const uint16_t set = uint16_t(ch / 9 << 8);
      const int l = ch % 9, period = 4 + ch % 5, hold = 1 + ch % 3;
      const int t = (at + 3 * ch) % period;
      if (t == hold) opl(uint16_t(set | (0xB0 + l)), b0[ch] &= 0x1F);  // key off: it releases
      if (t != 0 || (at / 8 + ch) % 4 == 3) continue;  // a rest now and then
      const uint16_t f = kScale[(at * 3 + ch * 5) % 8];
      const int block = ch % 3 == 1 ? 4 : 3;
      opl(uint16_t(set | (0xB0 + l)), b0[ch] &= 0x1F);
      opl(uint16_t(set | (0xA0 + l)), uint8_t(f));
      opl(uint16_t(set | (0xB0 + l)), b0[ch] = uint8_t(0x20 | block << 2 | f >> 8));
    }
    // Bass drum on the beats, snare between, hi-hat on every step, the
    // tom-tom and the cymbal at the end of every other bar; each hit keyed
    // off at the next step.
    const int beat = at % 8;
    uint8_t hit = 0x01;
    if (beat % 4 == 0) hit |= 0x10;
    if (beat % 4 == 2) hit |= 0x08;
    if (at % 16 >= 14) hit |= beat == 6 ? 0x04 : 0x02;
    opl(0xBD, 0xE0);
    opl(0xBD, uint8_t(0xE0 | hit));
    ++at;
    step.schedule_in(kPitHz / 8);
  }
};

void BM_FmSong(benchmark::State& state) {
  Song song;
  bench_check::heard_seconds(state, "FmSong", 4, [] { boot_with("opl3,nospeaker"); }, [&] { song.start(); });
}
BENCHMARK(BM_FmSong)->Unit(benchmark::kMillisecond);

void dsp_playing() {
  for (uint32_t i = 0; i < 65536; i += 2) poke16(0x40000 + i, uint16_t(i * 7));
  auto w = [](uint16_t p, uint8_t v) { bus_write8(p, v); };
  w(0x226, 1);
  w(0x226, 0);
  bus_read8(0x22A);
  w(0xD4, 5);
  w(0xD8, 0);
  w(0xD6, 0x59);
  w(0xC4, 0x00);
  w(0xC4, 0x00);
  w(0x8B, 0x04);
  w(0xC6, 0xFF);
  w(0xC6, 0x7F);
  w(0xD4, 1);
  for (uint8_t b : {0x41, 0xAC, 0x44, 0xB6, 0x30, 0xFF, 0x3F}) w(0x22C, b);
}

void BM_DspSixteenBitStereo44k(benchmark::State& state) {
  bench_check::heard_seconds(state, "DspSixteenBitStereo44k", 4, [] { boot_with("sb16,nospeaker"); }, dsp_playing);
}
BENCHMARK(BM_DspSixteenBitStereo44k)->Unit(benchmark::kMillisecond);

// A wave driver's buffer played on while it has nothing to play: 8-bit
// mono at 22 kHz, auto-initialised, silent but for one short blip a pass
// (so the output checked is not only silence), with the card heard.
void dsp_silent_buffer() {
  constexpr uint32_t kBuffer = 0x40000, kBytes = 8192;
  for (uint32_t i = 0; i < kBytes; ++i) poke8(kBuffer + i, uint8_t(i >= 1000 && i < 1064 ? 0x80 + (i & 31) : 0x80));
  auto w = [](uint16_t p, uint8_t v) { bus_write8(p, v); };
  w(0x226, 1);
  w(0x226, 0);
  bus_read8(0x22A);
  w(0x0A, 0x05);  // channel 1 masked while it is set up
  w(0x0C, 0);
  w(0x0B, 0x59);  // single, auto-initialise, read
  w(0x02, 0x00);
  w(0x02, 0x00);
  w(0x83, uint8_t(kBuffer >> 16));
  w(0x03, uint8_t((kBytes - 1) & 0xFF));
  w(0x03, uint8_t((kBytes - 1) >> 8));
  w(0x0A, 0x01);
  for (uint8_t b : {0xD1, 0x40, 0xD3, 0x48, 0xFF, 0x0F, 0x1C}) w(0x22C, b);
}

void BM_DspEightBitSilentBuffer(benchmark::State& state) {
  bench_check::heard_seconds(state, "DspEightBitSilentBuffer", 4, [] { boot_with("sb16,nospeaker"); },
                             dsp_silent_buffer);
}
BENCHMARK(BM_DspEightBitSilentBuffer)->Unit(benchmark::kMillisecond);

// A piano chord fades out within a minute: every cycle strikes it afresh
// and times its first four seconds.
void BM_GeneralMidiChord(benchmark::State& state) {
  bench_check::heard_seconds(state, "GeneralMidiChord", 4, [] { boot_with("mpu,nospeaker"); }, [] {
    bus_write8(0x331, 0x3F);
    for (uint8_t b : {0xC0, 0x00, 0x90, 60, 100, 64, 100, 67, 100, 72, 100}) bus_write8(0x330, uint8_t(b));
  });
}
BENCHMARK(BM_GeneralMidiChord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
