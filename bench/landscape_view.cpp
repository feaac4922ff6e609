// main's landscape view: one 640 x 480 frame over the first sample level with
// every switch of the plain view on (sky, reflections, shadows, the
// smoothing filter), the camera turning a little each frame, against a plain
// copy of a 640 x 480 frame (307,200 bytes) timed in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/yardstick.h"
#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "tools/main_data.h"
#include "tools/main_levels.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 307200>> spare;
pc::Static<std::array<uint8_t, 768>> palette;
pc::Static<std::array<uint8_t, 65536>> sky;
pc::Static<WorldState> world_record;
pc::Static<GameState> game_record;

// On the sample level's shore, as the view tests see it: land, beach and sea.
constexpr uint16_t kBayX = 0xC880, kBayY = 0xA580;

void set_up_scene(uint8_t smoothing) {
  pc::boot(pc::Config{});
  std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(game_record.get()), 0, sizeof(GameState));
  world = world_record.get();
  game_state = game_record.get();
  static LevelRecord level;
  make_sample_level(0, &level);
  generate_landscape(level);
  std::vector<uint8_t> p = sample_palette(), page = sample_tile_page(32), s = sample_sky();
  std::copy(p.begin(), p.end(), palette->begin());
  std::copy(s.begin(), s.end(), sky->begin());
  *game_palette = palette->data();
  *sky_texture = sky->data();
  *sky_texture_end = sky->data() + sky->size();
  sample_drawing_tables(p, page);  // the tables and the tile pointers
  set_tile_uv_extent(32);
  world->tile_size = 32;
  world->reflections = 1;
  world->sky = 1;
  world->shadows = 1;
  world->smoothing = smoothing;
  world->view_size = 40;
  *screen_buffer = frame->data();
  stereo_buffer = spare->data();
  screen_width = 640;
  screen_height = 480;
  screen_mode_flags = kScreenMode640;
}

// The turning camera's next frame.
void frame_640() {
  static int32_t heading = 0;
  set_view_window(40);
  draw_view(frame->data(), kBayX, kBayY, heading, terrain_height_at(kBayX, kBayY) + 300, 0, 0, 128);
  heading = (heading + 37) & 2047;
  benchmark::DoNotOptimize(frame->data());
}

// Counter copies: the frame's time in frame copies (the goal is at most 30).
void report_copies(benchmark::State& state) {
  const double vs = state.counters["vs_memcpy"];
  state.counters["copies"] = vs > 0 ? 1.0 / vs : 0.0;
}

// Arg: the smoothing filter off or on.
void BM_LandscapeFrame640(benchmark::State& state) {
  set_up_scene(uint8_t(state.range(0)));
  bench_yardstick::against(state, "memcpy", frame_640, bench_yardstick::Memcpy(307200));
  report_copies(state);
}
BENCHMARK(BM_LandscapeFrame640)->Arg(0)->Arg(1);

// Where the time goes: the sky alone, which every frame draws behind the
// land, at no roll and at a roll.
void BM_Sky640(benchmark::State& state) {
  set_up_scene(0);
  set_view_window(40);
  const int32_t roll = int32_t(state.range(0));
  bench_yardstick::against(
      state, "memcpy",
      [roll] {
        draw_sky(roll);
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(307200));
  report_copies(state);
}
BENCHMARK(BM_Sky640)->Arg(0)->Arg(100);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
