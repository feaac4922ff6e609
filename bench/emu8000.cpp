// The EMU8000 model's synthesis: 32 voices playing looped waves of its ROM,
// one second of audio per run, against real time. Arg 0: the filters open and
// no sends; arg 1: every voice filtered, resonant, with reverb and chorus sends.
// Output: each second's mixed sound against the golden; every 8 seconds a
// fresh PC sets the voices going again.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/devices/emu8000_rom.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace {

using namespace pc;

constexpr uint16_t D0 = 0x620, D1 = 0xA20, D2 = 0xA22, D3 = 0xE20, PTR = 0xE22;

void w16(uint16_t port, int reg, int ch, uint16_t v) {
  bus_write8(PTR, uint8_t(reg << 5 | ch));
  outpw(port, v);
}
void w32(uint16_t port, int reg, int ch, uint32_t v) {
  w16(port, reg, ch, uint16_t(v));
  outpw(uint16_t(port + 2), uint16_t(v >> 16));
}

void set_voices_going(bool rich) {
  w16(D1, 1, 31, 4);  // audio on
  const auto& waves = emu8000_rom_waves();
  for (int v = 0; v < 32; ++v) {
    const Emu8000RomWave& w = waves[size_t(v % 9)];  // the looped ones
    w16(D1, 5, v, 0x0080);
    w16(D1, 4, v, 0x8000);
    w16(D2, 4, v, 0x7F7F);
    w16(D3, 0, v, uint16_t(0xD000 + 211 * v));
    w16(D3, 1, v, rich ? uint16_t(0x6010 + (v << 8)) : 0xFF10);
    w16(D3, 5, v, rich ? 0x0860 : 0);  // some vibrato
    w32(D0, 1, v, rich ? 0x4000u : 0);
    w32(D0, 6, v, uint32_t(v * 8) << 24 | w.loop_start);
    w32(D0, 7, v, (rich ? 0x40000000u : 0) | (w.loop_end + 1));
    w32(D1, 0, v, (rich ? 0x60000000u : 0) | (w.start - 46));
    w16(D1, 7, v, 0x807F);
    w16(D1, 5, v, 0x0000);
  }
}

void BM_Emu8000ThirtyTwoVoices(benchmark::State& state) {
  const bool rich = state.range(0) != 0;
  bench_check::heard_seconds(state, "Emu8000ThirtyTwoVoices/" + std::to_string(state.range(0)), 8,
                             [] {
                               Config c;
                               c.sound = "awe32,nospeaker";
                               boot(c);
                             },
                             [rich] { set_voices_going(rich); });
}
BENCHMARK(BM_Emu8000ThirtyTwoVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
