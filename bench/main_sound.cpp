// main's sound in a busy level: a level track on the FM chip, all 32 voices
// playing (looped effects, with a few new requests every frame at 30 frames
// a second), for a minute of virtual time. vs_real_time is seconds of that
// sound per second of CPU time: the program's own work (the kit's timer and
// voices, the library's mixing and sequencing) alone, and with the cards'
// emulation and the PC's mixer rendering it too. Above 50 the sound of a
// frame costs under 2 % of the frame's time.
//
// Output, each second against the golden: what the program leaves for the
// cards (the library's ring and the FM chip's registers) and, with the cards
// rendering, the sound mixed. Each repetition's minute starts on a fresh PC.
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
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "tools/main/main_sound.h"

namespace {

constexpr int kFramesASecond = 30;
constexpr int kSeconds = 60;  // a repetition's run
// Effects a busy level asks for each frame, without a thing (full volume).
constexpr int kRequests[] = {3, 9, 23, 24, 33, 17, 10, 41};

void run_for(double seconds) {
  pc::sti();
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(pc::Ticks(seconds * pc::kPitHz));
  while (!done) pc::idle();
}

// The music's fade as the program starts with it, taken before any run: the
// fade's state is the program's own and outlives its shutdown.
const flight::MusicFade first_fade = flight::music_fade;

// A fresh PC in the busy level: the music playing and every voice busy.
void start_level(const HeadlessPc& pc_of, pc::AudioSink* sink) {
  pc_of.boot();
  flight::music_fade = first_fade;
  pc::dos_set_host_stdout(false);
  flight::game_state = reinterpret_cast<flight::GameState*>(pc::linear(pc::heap_malloc(sizeof(flight::GameState))));
  std::memset(flight::game_state, 0, sizeof(flight::GameState));
  flight::world = reinterpret_cast<flight::WorldState*>(pc::linear(pc::heap_malloc(sizeof(flight::WorldState))));
  std::memset(static_cast<void*>(flight::world), 0, sizeof(flight::WorldState));
  sounddrv::sound_library_reset();
  soundkit::sound_kit_reset();
  if (sink) pc::mixer().add_sink(sink);
  flight::init_music();
  flight::init_sound_effects();
  flight::sound_load_sample_bank(0);
  flight::music_play_track(2);
  flight::music_fade_channels(2);
  // Every voice busy: the looped sounds of 32 owners.
  for (int v = 0; v < flight::kVoices; ++v) flight::start_sample_repeat(int16_t(100 + v), int16_t(1 + v % 45), 0xFFFF);
}

void stop_level(pc::AudioSink* sink) {
  flight::sound_shutdown_samples();
  flight::music_shutdown();
  flight::sound_timer_system_shutdown();
  if (sink) pc::mixer().remove_sink(sink);
  flight::pool_release_all();
}

// What the program left for the cards: the library's ring and the FM
// chip's registers.
uint64_t program_output() {
  bench_check::Digest d;
  if (sounddrv::ring_base) d.add(pc::linear(sounddrv::ring_base), sounddrv::ring_size);
  if (const pc::Opl3* opl = pc::opl_chip())
    for (uint16_t r = 0; r < 512; ++r) d.add_value(opl->reg(r));
  return d.value();
}

void busy_level(benchmark::State& state, bool rendered) {
  HeadlessPc pc_of("bench_main_sound");
  for (const SampleFile& f : tools::main_sound_files(false)) {
    std::filesystem::path p = pc_of.drive / f.name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  std::filesystem::create_directories(pc_of.drive / "vorlan.cd");
  std::ofstream(pc_of.drive / "vorlan.cd" / "sndsetup.inf") << "SOUNDFX = SBLAST 220 5 1\r\nMUSIC = ADLIB 388 0 0\r\n";
  bench_check::SoundDigest heard;
  pc::AudioSink* sink = rendered ? &heard : nullptr;
  bool playing = false;
  bench_check::Chunks c;
  c.name = rendered ? "BusyLevelSoundWithTheCardsRendering" : "BusyLevelSoundProgramOnly";
  c.word = "second";
  c.cycle = kSeconds;
  c.start = [&](int64_t k) {
    if (k > 1) return;
    if (playing) stop_level(sink);
    start_level(pc_of, sink);
    playing = true;
    heard.take();
  };
  c.digest = [&](int64_t) {
    bench_check::Digest d;
    d.add_value(program_output());
    if (rendered) d.add_value(heard.take());
    return d.value();
  };
  if (rendered) {
    c.picture = [&](int64_t, const std::string& wav) { bench_check::write_wav(wav, heard.last); };
    c.review_suffix = ".wav";
  }
  bench_check::against_real_time(
      state, 1.0,
      [] {
        for (int f = 0; f < kFramesASecond; ++f) {
          for (int id : kRequests) flight::play_sound_at(0, -1, id);
          flight::sound_frame_update();
          run_for(1.0 / kFramesASecond);
        }
      },
      std::move(c));
  state.counters["voices"] = flight::count_playing_samples();
  if (playing) stop_level(sink);
}

void BM_BusyLevelSoundProgramOnly(benchmark::State& state) { busy_level(state, false); }
BENCHMARK(BM_BusyLevelSoundProgramOnly)->Iterations(kSeconds)->Unit(benchmark::kMillisecond);

void BM_BusyLevelSoundWithTheCardsRendering(benchmark::State& state) { busy_level(state, true); }
BENCHMARK(BM_BusyLevelSoundWithTheCardsRendering)->Iterations(kSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
