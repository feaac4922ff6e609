// The GF1 model's synthesis of 32 looping voices (19293 frames a second, the
// rate at 32 active voices), heard through the PC's mixer, against real time.
// The voices' volumes use all 12 bits of the volume, and every fourth voice
// ramps its volume up and down through every step of 3 between two bounds.
// Output: each second's mixed sound against the golden; every 8 seconds a
// fresh PC sets the voices going again.
#include <benchmark/benchmark.h>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace {

using namespace pc;

constexpr uint16_t kBase = 0x240;

void reg8(uint8_t r, uint8_t v) {
  bus_write8(kBase + 0x103, r);
  bus_write8(kBase + 0x105, v);
}
void reg16(uint8_t r, uint16_t v) {
  bus_write8(kBase + 0x103, r);
  bus_write8(kBase + 0x104, uint8_t(v));
  bus_write8(kBase + 0x105, uint8_t(v >> 8));
}
void address(uint8_t high, uint32_t a) {
  reg16(high, uint16_t((a >> 7) & 0x1FFF));
  reg16(uint8_t(high + 1), uint16_t((a & 0x7F) << 9));
}

void set_voices_going() {
  reg8(0x4C, 0x00);
  reg8(0x4C, 0x03);
  reg8(0x0E, 0xC0 | 31);
  // A bank of 8-bit and one of 16-bit waves of a few periods each.
  for (uint32_t i = 0; i < 0x10000; ++i) {
    reg16(0x43, uint16_t(i));
    reg8(0x44, 0);
    bus_write8(kBase + 0x107, uint8_t((i * 37) ^ (i >> 3)));
  }
  for (int v = 0; v < 32; ++v) {
    bool bits16 = v & 1;
    uint32_t start = bits16 ? 0x40000 | uint32_t(v) * 512 : uint32_t(v) * 1024;
    bus_write8(kBase + 0x102, uint8_t(v));
    reg8(0x0C, uint8_t(v & 15));
    reg16(0x09, uint16_t((0xB80 + v * 0x0F) << 4));  // the volume in bits 4-15
    address(0x0A, start);
    address(0x02, start);
    address(0x04, start + 900);
    reg16(0x01, uint16_t(600 + v * 53));  // every voice its own pitch
    reg8(0x00, uint8_t(0x08 | (bits16 ? 0x04 : 0) | (v % 5 == 0 ? 0x10 : 0)));
    if (v % 4 == 2) {
      reg8(0x06, 0x40 | 3);  // a step of 3 every 8 frames
      reg8(0x07, 0xA8);      // between A80h and D80h
      reg8(0x08, 0xD8);
      reg8(0x0D, 0x18);      // looping both ways, going
    }
  }
}

void BM_Gf1ThirtyTwoVoices(benchmark::State& state) {
  bench_check::heard_seconds(state, "Gf1ThirtyTwoVoices", 8, [] {
    Config c;
    c.sound = "gus,nospeaker";
    boot(c);
  }, set_voices_going);
}
BENCHMARK(BM_Gf1ThirtyTwoVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
