// kelvar's MOD kit: replaying a song with every voice busy, per second of
// audio, alone and through the PC's mixer;
// vs_real_time is seconds of audio made per second. Output: each second's
// sound against the golden; every 4 seconds the song starts again.
#include <benchmark/benchmark.h>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/kits/mod_player.h"
#include "platform/kits/mod_replay.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"

namespace {

template <class T>
T* arena_new(uint32_t bytes) {
  uint32_t a = pc::heap_malloc(bytes);
  std::memset(pc::linear(a), 0, bytes);
  return reinterpret_cast<T*>(pc::linear(a));
}

// Eight channels with a note on every row, vibrato and volume slides, over a
// looped sample of 2000 bytes.
ModSong* busy_song(int channels) {
  auto* s = arena_new<ModSong>(sizeof(ModSong));
  s->channel_count = uint16_t(channels);
  s->song_length = uint16_t(1);
  auto* cells = arena_new<uint8_t>(uint32_t(channels) * 256);
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < channels; ++c) {
      uint8_t* cell = cells + (row * channels + c) * 4;
      cell[0] = uint8_t(1 + (row * 5 + c * 7) % 36);
      cell[1] = 1;
      cell[2] = uint8_t(row % 2 ? 0x44 : 0x21);
      cell[3] = uint8_t(row % 2 ? 4 : 0xA);
    }
  s->patterns[0] = reinterpret_cast<pc::U8*>(cells);
  auto* wave = arena_new<int8_t>(2000);
  for (int i = 0; i < 2000; ++i) wave[i] = int8_t(100 * std::sin(i * 0.05));
  s->sample_start[1] = reinterpret_cast<pc::I8*>(wave);
  s->sample_loop_start[1] = reinterpret_cast<pc::I8*>(wave + 1000);
  s->sample_loop_end[1] = reinterpret_cast<pc::I8*>(wave + 2000);
  s->sample_volume[1] = 64;
  return s;
}

void boot_pc() {
  pc::Config c;
  c.headless = true;
  pc::boot(c);
}

void BM_ReplayerOneSecondAt11kHz(benchmark::State& state) {
  boot_pc();
  modkit::Replayer r;
  r.set_rate(11000);
  ModSong* song = busy_song(int(state.range(0)));
  std::vector<int16_t> out(11000 * 2);
  bench_check::Chunks c;
  c.name = "ReplayerOneSecondAt11kHz/" + std::to_string(state.range(0));
  c.word = "second";
  c.cycle = 4;
  c.start = [&](int64_t k) {
    if (k == 1) r.load(*song);
    std::fill(out.begin(), out.end(), int16_t(0));
  };
  c.digest = [&](int64_t) { return bench_check::digest(out.data(), out.size() * 2); };
  c.picture = [&](int64_t, const std::string& wav) { bench_check::write_wav(wav, out, 11000); };
  c.review_suffix = ".wav";
  bench_check::against_real_time(state, 1.0, [&] { r.render(out.data(), 11000); }, std::move(c));
  pc::power_off();
}
BENCHMARK(BM_ReplayerOneSecondAt11kHz)->Arg(4)->Arg(8);

void BM_KitThroughTheMixerOneSecond(benchmark::State& state) {
  bench_check::heard_seconds(state, "KitThroughTheMixerOneSecond", 4, [] {
    mod_stop();
    boot_pc();
  }, [] {
    uint16_t port;
    uint8_t irq, dma;
    mod_detect(&port, &irq, &dma);
    mod_play(busy_song(4), 5, 11000, port, irq, dma);
  });
  mod_stop();
  pc::power_off();
}
BENCHMARK(BM_KitThroughTheMixerOneSecond);

}  // namespace

BENCHMARK_MAIN();
