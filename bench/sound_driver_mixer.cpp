// setup's sound library: 64 voices mixed into a 16-bit stereo ring at 22050 Hz
// for one second of audio, as the periodic mixer does it (18.2 passes, each
// silencing the played stretch and carrying every voice on). The counter
// vs_real_time is seconds of audio mixed per second of CPU time (the goal is
// 100 or more: one pass must take well under a tick of the timer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/kits/crt.h"
#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace {

using namespace sounddrv;

constexpr uint32_t kRate = 22050;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
constexpr int kPassesPerSecond = 18;  // and a part pass: 18.2 a second

// One second of a sample in the given format, looped so every voice plays throughout.
uint32_t looped_sample(int channels, int bits, int seed) {
  uint32_t bytes = kRate * uint32_t(channels * bits / 8);
  auto* p = static_cast<uint8_t*>(crt::malloc(bytes));
  uint32_t s = uint32_t(seed) * 2654435761u;
  for (uint32_t i = 0; i < bytes; ++i) {
    s = s * 1103515245u + 12345u;
    p[i] = uint8_t(s >> 16);
  }
  return pc::linear_of(p);
}

// The card plays the ring; the play position is stepped by hand so that only
// the library's work is measured, not the card's.
void BM_SixtyFourVoicesOneSecond(benchmark::State& state) {
  pc::Config c;
  c.headless = true;
  c.sound = "sb16:220:5:1:5,nospeaker";
  pc::boot(c);
  sound_library_reset();
  SoundDriverConfig& cfg = sound_config;
  cfg.sb_port = 0x220;
  cfg.sb_irq = 5;
  cfg.sb_dma = 5;
  cfg.sb_type = 6;
  cfg.wave_sb_family = 1;
  cfg.stereo_mode = 2;
  cfg.output_16bit = 1;
  cfg.auto_init = 1;
  external_timer_divisor = 5965;  // no INT 1Ch passes of their own
  if (!install_sound_irq() || !plain_ring(61440)) {
    state.SkipWithError("no card");
    return;
  }
  std::memset(pc::linear(ring_base), 0, ring_size);
  rearm_transfer = 1;
  start_output(ring_phys, ring_size, uint16_t(kRate), 1);

  const struct {
    int channels, bits;
  } formats[] = {{1, 16}, {2, 16}, {1, 8}, {2, 8}};
  for (int v = 0; v < VOICE_SLOTS; ++v) {
    const auto& f = formats[v % 4];
    int pan = (v * 37) % 128;  // centred, panned and hard left or right
    uint32_t length = kRate * uint32_t(f.channels * f.bits / 8);
    if (play_sample(looped_sample(f.channels, f.bits, v), length, 100, 64, pan, f.channels, f.bits, 1) == NO_VOICE) {
      state.SkipWithError("a voice did not start");
      return;
    }
  }

  // A pass as mix_into_ring makes it, with the card's play position stepped
  // by hand: the mark moves on (the voices mix no further ahead of it than
  // the library's lead), the played stretch is silenced, the voices go on.
  if (mix_mark < 0) mix_mark = 0;
  uint32_t position = uint32_t(mix_mark);
  const uint32_t step = (kRate / kPassesPerSecond) * kFrameBytes;
  bench_yardstick::against_real_time(state, 1.0, [&] {
    for (int pass = 0; pass < kPassesPerSecond; ++pass) {
      uint32_t next = (position + step) % ring_size;
      mark_total += step;
      mix_mark = int32_t(next);
      fill_silence(position, next, 0);
      mix_voices_to(next);
      position = next;
    }
    // What the card plays next must be the voices, not the silence a pass leaves.
    bench_check::require(bench_check::varied(pc::linear(ring_base + position), std::min(step, ring_size - position)),
                         "the 64 voices left the ring silent");
  });
  state.SetLabel("goal: 100 or more");
  stop_all_voices();
  remove_sound_irq();
  pc::power_off();
}
BENCHMARK(BM_SixtyFourVoicesOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
