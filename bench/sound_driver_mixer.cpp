// setup's sound library: 64 voices mixed into a 16-bit stereo ring at 22050 Hz
// for one second of audio, as the periodic mixer does it (18.2 passes, each
// silencing the played stretch and carrying every voice on). The counter
// vs_real_time is seconds of audio mixed per second of CPU time (the goal is
// 100 or more: one pass must take well under a tick of the timer). A run is
// one pass, an 18th of a second.
//
// Output: after each pass, the whole ring (what the pass mixed ahead of
// the card, and the stretch it silenced), against the golden; every 36
// passes (two seconds) the voices start again from their beginnings over a
// silent ring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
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

// One second of a sample in the given format, looped so every voice plays
// throughout: its bytes, made once.
const std::vector<uint8_t>& sample_bytes(int channels, int bits, int seed) {
  static std::map<int, std::vector<uint8_t>> made;
  std::vector<uint8_t>& p = made[seed];
  if (p.empty()) {
    p.resize(kRate * uint32_t(channels * bits / 8));
    uint32_t s = uint32_t(seed) * 2654435761u;
    for (uint8_t& b : p) {
      s = s * 1103515245u + 12345u;
      b = uint8_t(s >> 16);
    }
  }
  return p;
}

constexpr uint32_t kStep = (kRate / kPassesPerSecond) * kFrameBytes;  // a pass's stretch of the ring

// A fresh PC with the library playing 64 voices into its ring from their
// beginnings: false when the card or a voice did not start. The card's play
// position moves on with the PC's time, and a voice starts where it stands,
// so only a fresh PC starts the voices as before.
bool sixty_four_voices() {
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
  if (!install_sound_irq() || !plain_ring(61440)) return false;
  std::memset(pc::linear(ring_base), 0, ring_size);
  rearm_transfer = 1;
  start_output(ring_phys, ring_size, uint16_t(kRate), 1);

  const struct {
    int channels, bits;
  } formats[] = {{1, 16}, {2, 16}, {1, 8}, {2, 8}};
  for (int v = 0; v < VOICE_SLOTS; ++v) {
    const auto& f = formats[v % 4];
    const std::vector<uint8_t>& bytes = sample_bytes(f.channels, f.bits, v);
    auto* p = static_cast<uint8_t*>(crt::malloc(uint32_t(bytes.size())));
    std::memcpy(p, bytes.data(), bytes.size());
    int pan = (v * 37) % 128;  // centred, panned and hard left or right
    if (play_sample(pc::linear_of(p), uint32_t(bytes.size()), 100, 64, pan, f.channels, f.bits, 1) == NO_VOICE)
      return false;
  }
  if (mix_mark < 0) mix_mark = 0;
  return true;
}

void BM_SixtyFourVoicesOnePass(benchmark::State& state) {
  if (!sixty_four_voices()) {
    state.SkipWithError("the card or a voice did not start");
    return;
  }
  uint32_t position = 0;
  bench_check::Chunks chunks;
  chunks.name = "SixtyFourVoices";
  chunks.word = "pass";
  chunks.cycle = 2 * kPassesPerSecond;
  chunks.start = [&](int64_t k) {
    if (k > 1) return;
    stop_all_voices();
    remove_sound_irq();
    if (!sixty_four_voices()) bench_check::fail("the card or a voice did not start");
    position = uint32_t(mix_mark);
  };
  // The ring in the order the card plays it from here.
  auto ring_from_here = [&] {
    std::vector<int16_t> frames(ring_size / 2);
    std::memcpy(frames.data(), pc::linear(ring_base + position), ring_size - position);
    std::memcpy(reinterpret_cast<uint8_t*>(frames.data()) + (ring_size - position), pc::linear(ring_base), position);
    return frames;
  };
  chunks.digest = [&](int64_t) {
    const std::vector<int16_t> frames = ring_from_here();
    return bench_check::digest(frames.data(), ring_size);
  };
  chunks.picture = [&](int64_t, const std::string& wav) { bench_check::write_wav(wav, ring_from_here(), kRate); };
  chunks.review_suffix = ".wav";
  // A pass as mix_into_ring makes it, with the card's play position stepped
  // by hand: the mark moves on (the voices mix no further ahead of it than
  // the library's lead), the played stretch is silenced, the voices go on.
  bench_check::against_real_time(
      state, 1.0 / kPassesPerSecond,
      [&] {
        uint32_t next = (position + kStep) % ring_size;
        mark_total += kStep;
        mix_mark = int32_t(next);
        fill_silence(position, next, 0);
        mix_voices_to(next);
        position = next;
      },
      std::move(chunks));
  state.SetLabel("goal: 100 or more");
  stop_all_voices();
  remove_sound_irq();
  pc::power_off();
}
BENCHMARK(BM_SixtyFourVoicesOnePass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
