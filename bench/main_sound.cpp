// main's sound in a busy level: a level track on the FM chip, all 32 voices
// playing (looped effects, with a few new requests every frame at 30 frames
// a second), for a minute of virtual time. vs_real_time is seconds of that
// sound per second of CPU time: the program's own work (the kit's timer and
// voices, the library's mixing and sequencing) alone, and with the cards'
// emulation and the PC's mixer rendering it too. Above 50 the sound of a
// frame costs under 2 % of the frame's time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/headless_pc.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/frontend/music.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "platform/devices/audio_mixer.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "tools/main/main_sound.h"

namespace {

constexpr int kFramesASecond = 30;
// Effects a busy level asks for each frame, without a thing (full volume).
constexpr int kRequests[] = {3, 9, 23, 24, 33, 17, 10, 41};

void run_for(double seconds) {
  pc::sti();
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(pc::Ticks(seconds * pc::kPitHz));
  while (!done) pc::idle();
}

void busy_level(benchmark::State& state, bool rendered) {
  HeadlessPc pc_of("bench_main_sound");
  pc::dos_set_host_stdout(false);
  for (const SampleFile& f : tools::main_sound_files(false)) {
    std::filesystem::path p = pc_of.drive / f.name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  std::filesystem::create_directories(pc_of.drive / "vorlan.cd");
  std::ofstream(pc_of.drive / "vorlan.cd" / "sndsetup.inf") << "SOUNDFX = SBLAST 220 5 1\r\nMUSIC = ADLIB 388 0 0\r\n";
  flight::game_state = reinterpret_cast<flight::GameState*>(pc::linear(pc::heap_malloc(sizeof(flight::GameState))));
  std::memset(flight::game_state, 0, sizeof(flight::GameState));
  flight::world = reinterpret_cast<flight::WorldState*>(pc::linear(pc::heap_malloc(sizeof(flight::WorldState))));
  std::memset(static_cast<void*>(flight::world), 0, sizeof(flight::WorldState));
  sounddrv::sound_library_reset();
  soundkit::sound_kit_reset();
  bench_check::HeardSink sink;
  if (rendered) pc::mixer().add_sink(&sink);

  flight::init_music();
  flight::init_sound_effects();
  flight::sound_load_sample_bank(0);
  flight::music_play_track(2);
  flight::music_fade_channels(2);
  // Every voice busy: the looped sounds of 32 owners.
  for (int v = 0; v < flight::kVoices; ++v) flight::start_sample_repeat(int16_t(100 + v), int16_t(1 + v % 45), 0xFFFF);
  bench_yardstick::against_real_time(state, 1.0, [] {
    for (int f = 0; f < kFramesASecond; ++f) {
      for (int id : kRequests) flight::play_sound_at(0, -1, id);
      flight::sound_frame_update();
      run_for(1.0 / kFramesASecond);
    }
  });
  state.counters["voices"] = flight::count_playing_samples();
  bench_check::require(flight::count_playing_samples() == flight::kVoices, "the voices stopped");
  bench_check::require(sounddrv::ring_size > 0 && bench_check::varied(pc::linear(sounddrv::ring_base), sounddrv::ring_size),
                       "the library's ring stayed silent");
  if (rendered) sink.require_sound("main's busy level through the cards");
  flight::sound_shutdown_samples();
  flight::music_shutdown();
  flight::sound_timer_system_shutdown();
  if (rendered) pc::mixer().remove_sink(&sink);
  flight::pool_release_all();
}

void BM_BusyLevelSoundProgramOnly(benchmark::State& state) { busy_level(state, false); }
BENCHMARK(BM_BusyLevelSoundProgramOnly)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_BusyLevelSoundWithTheCardsRendering(benchmark::State& state) { busy_level(state, true); }
BENCHMARK(BM_BusyLevelSoundWithTheCardsRendering)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
