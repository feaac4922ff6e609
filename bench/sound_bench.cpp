// Rendering cost of the sound devices and the mixer, per second of audio.
// Output: each second's mixed sound against the golden; every few seconds a
// fresh PC sets the sound going again.
#include <benchmark/benchmark.h>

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
