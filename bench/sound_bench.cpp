// Rendering cost of the sound devices and the mixer, per second of audio.
#include <benchmark/benchmark.h>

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

using bench_check::HeardSink;

void BM_MixerOnly(benchmark::State& state) {
  boot_with("nospeaker");
  // Channels that render a constant, so only the mixing is measured.
  std::vector<std::unique_ptr<AudioChannel>> chans;
  for (int i = 0; i < state.range(0); ++i)
    chans.push_back(std::make_unique<AudioChannel>("bench", [](int16_t* out, int n, int64_t) {
      std::fill(out, out + 2 * n, int16_t(1000));
    }));
  HeardSink sink;
  mixer().add_sink(&sink);
  bench_check::heard_seconds(state, sink, "the mixer with its constant channels");
  mixer().remove_sink(&sink);
}
BENCHMARK(BM_MixerOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_FmNineVoices(benchmark::State& state) {
  boot_with(state.range(0) ? "opl3,nospeaker" : "opl2,nospeaker");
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
  HeardSink sink;
  mixer().add_sink(&sink);
  bench_check::heard_seconds(state, sink, "the FM chip with nine voices");
  mixer().remove_sink(&sink);
}
BENCHMARK(BM_FmNineVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DspSixteenBitStereo44k(benchmark::State& state) {
  boot_with("sb16,nospeaker");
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
  HeardSink sink;
  mixer().add_sink(&sink);
  bench_check::heard_seconds(state, sink, "the DSP playing 16-bit stereo");
  mixer().remove_sink(&sink);
}
BENCHMARK(BM_DspSixteenBitStereo44k)->Unit(benchmark::kMillisecond);

// A piano chord fades out within a minute, so each run strikes it afresh
// after silencing the last one: every run times the chord's first second.
void BM_GeneralMidiChord(benchmark::State& state) {
  boot_with("mpu,nospeaker");
  HeardSink sink;
  mixer().add_sink(&sink);
  bus_write8(0x331, 0x3F);
  for (uint8_t b : {0xC0, 0x00}) bus_write8(0x330, b);
  bench_check::heard_seconds(state, sink, "the MPU-401 playing a chord", [] {
    for (uint8_t b : {0xB0, 0x78, 0x00, 0x90, 60, 100, 64, 100, 67, 100, 72, 100}) bus_write8(0x330, uint8_t(b));
  });
  mixer().remove_sink(&sink);
}
BENCHMARK(BM_GeneralMidiChord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
