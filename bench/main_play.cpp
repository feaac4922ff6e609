// One minute of main's play in virtual time: the level of the sample set
// flown from a script (the pointer steering, the arrows changing speed and
// strafing), every frame read, simulated, drawn and shown on the headless PC.
// Each minute is a fresh run of the program in a process of its own, so every
// repetition times the same minute, and the run's frames are watched there
// (flight::frame_observer): the world must go on and the landscape be drawn
// every second, or the bench stops.
//
// Counters: vs_real_time, virtual seconds played per second of host CPU
// time, and wall_vs_real_time, per second of wall time; cpu_s, a minute's host
// CPU seconds, which is also the Time column (the CPU column is only the
// bench's own waiting); frames, the minute's frames, and frame_us, a frame's
// host CPU microseconds.
//
// The goal is a vs_real_time of 25 or more at 320 x 200 and 40 or more at
// 640 x 480. main draws its frames back to back, and the PC's time of one is
// mostly its copy into video memory at the bus's pace (8.1 ms for 64,000
// bytes, 38.8 ms for 307,200): the minute is some 7,400 frames at 320 x 200
// and 1,550 at 640 x 480, each a world turn and a landscape view drawn whole
// with the HUD over it. The goals leave a frame 320 and 970 us of host CPU;
// on the shared 8-core host they were set on, a frame took 160-250 and
// 640-940 us. A goal of 240 left a 640 x 480 frame some 15 copies of itself
// at memcpy's pace, where the landscape view alone takes 28 to 52
// (bench_landscape_view): only a run that skipped the drawing came near it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/program_run.h"
#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/render/raster_target.h"
#include "flight/shell/game_shell.h"
#include "platform/machine/clock.h"

namespace {

const char kScript[] = R"(at 1.0 mouse 160 100 none
after 1.0 keydown Up
after 2.0 keyup Up
after 1.0 mouse 230 80 none
after 5.0 mouse 100 130 none
after 5.0 keydown Left
after 2.0 keyup Left
after 5.0 mouse 270 60 none
after 10.0 keydown Down
after 3.0 keyup Down
after 5.0 mouse 160 100 none
after 10.0 mouse 200 120 none
)";

// What the run's frames did, taken each second of PC time by the frame
// observer in the run's own process and read by the bench after the run.
struct PlaySeen {
  int64_t frames;
  int seconds;          // seconds sampled after the first
  int world_changed;    // of those, the seconds in which the world's hash changed
  int wizard_moved;     // in which the local wizard moved
  int things_moved;     // in which something else moved
  int views_changed;    // whose view differed from the second before's
  int views_of_land;    // whose view was mostly the landscape's colours
  // The sample before.
  pc::Ticks next;
  uint64_t hash;
  uint64_t view_digest;
  uint16_t x[flight::kThingSlots], y[flight::kThingSlots];
  int16_t z[flight::kThingSlots];
  uint8_t thing_class[flight::kThingSlots];
};
bench_program::SharedRecord<PlaySeen> seen;

// The view window of the frame drawn last (the observer runs before the next
// is drawn): its digest, and whether most of it is in the colours of land,
// sea and sky (the palette's ramps of grass, earth, blue and sand, and the
// greys of the fog).
uint64_t view_digest(bool* land) {
  const flight::RasterTarget& t = flight::raster_target;
  uint64_t h = 14695981039346656037ull;
  int64_t pixels = 0, of_land = 0;
  for (int32_t y = 0; y < t.height; ++y) {
    const uint8_t* line = t.buffer + y * t.pitch;
    for (int32_t x = 0; x < t.width; ++x) {
      const uint8_t c = line[x];
      h = (h ^ c) * 1099511628211ull;
      ++pixels;
      of_land += (c >= 16 && c < 112) || (c >= 144 && c < 176) || c >= 240;
    }
  }
  *land = pixels > 0 && of_land * 2 > pixels;
  return h;
}

void watch_frame() {
  PlaySeen& s = *seen;
  ++s.frames;
  if (pc::now() < s.next) return;
  const bool first = s.next == 0;
  s.next = pc::now() + pc::kPitHz;
  const uint64_t hash = flight::world_hash();
  const flight::Thing* wizard = flight::local_wizard();
  bool land = false;
  const uint64_t view = view_digest(&land);
  bool wizard_moved = false, things_moved = false;
  for (int i = 1; i < flight::kThingSlots; ++i) {
    const flight::Thing& t = *flight::thing_at(i);
    const bool moved = t.thing_class != 0 && t.thing_class == s.thing_class[i] &&
                       (t.pos.x != s.x[i] || t.pos.y != s.y[i] || t.pos.z != s.z[i]);
    (&t == wizard ? wizard_moved : things_moved) |= moved;
    s.x[i] = t.pos.x;
    s.y[i] = t.pos.y;
    s.z[i] = t.pos.z;
    s.thing_class[i] = t.thing_class;
  }
  if (!first) {
    ++s.seconds;
    s.world_changed += hash != s.hash;
    s.wizard_moved += wizard_moved;
    s.things_moved += things_moved;
    s.views_changed += view != s.view_digest;
    s.views_of_land += land;
  }
  s.hash = hash;
  s.view_digest = view;
}

// Stops the bench unless the minute was played: the world went on (its hash
// changed, the wizard flew, other things moved) and the landscape was drawn
// and seen to turn, each second of it (the first, which starts the level,
// aside).
void require_played(const PlaySeen& s, const std::string& what) {
  auto each = [&](int n, const char* which) {
    bench_check::require(n >= s.seconds - 1, what + ": " + which + " in only " + std::to_string(n) + " of its " +
                                                 std::to_string(s.seconds) + " seconds");
  };
  bench_check::require(s.seconds >= 55, what + " was seen for only " + std::to_string(s.seconds) + " seconds");
  each(s.world_changed, "the world changed");
  each(s.wizard_moved, "the wizard moved");
  each(s.things_moved, "other things moved");
  each(s.views_changed, "the view changed");
  each(s.views_of_land, "the view showed the landscape");
}

// Arg: 0 the 320 x 200 screen, 1 the 640 x 480 one (the R key at the start).
void BM_MainOneMinuteOfPlay(benchmark::State& state) {
  const int variant = int(state.range(0));
  const bench_program::TempFile script("main_play", ".txt", std::string(variant == 1 ? "at 0.5 key r\n" : "") + kScript);
  const bench_program::TempFile screen("main_play", ".bin");
  if (script.path.empty() || screen.path.empty() || !seen) {
    state.SkipWithError("cannot make the run's files");
    return;
  }
  const std::vector<std::string> args = {"main",          "--headless",  "--time-limit", "60", "--script", script.path,
                                         "--dump-screen", screen.path, "--",           "-custom", "-level", "0"};
  flight::frame_observer = watch_frame;
  double cpu = 0, wall = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    std::remove(screen.path.c_str());  // each run's own picture is checked
    seen.clear();
    const bench_program::Outcome run = bench_program::run_in_child(MAIN_DATA_DIR, args, flight::main_program);
    bench_program::require_full_time(run, "main's minute of play");
    bench_check::require_drawn_screen(screen.path, "main's minute of play");
    require_played(*seen, "main's minute of play");
    frames += seen->frames;
    state.SetIterationTime(run.cpu_s);
    cpu += run.cpu_s;
    wall += run.wall_s;
  }
  const double minutes = double(state.iterations());
  state.counters["vs_real_time"] = cpu > 0 ? 60.0 * minutes / cpu : 0.0;
  // On a busy machine the wall time counts the other programs' turns too.
  state.counters["wall_vs_real_time"] = wall > 0 ? 60.0 * minutes / wall : 0.0;
  state.counters["cpu_s"] = minutes > 0 ? cpu / minutes : 0.0;
  state.counters["frames"] = minutes > 0 ? double(frames) / minutes : 0.0;
  state.counters["frame_us"] = frames > 0 ? cpu * 1e6 / double(frames) : 0.0;
}
BENCHMARK(BM_MainOneMinuteOfPlay)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
