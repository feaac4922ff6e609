// main's landscape view: one 640 x 480 frame over the first sample level with
// every switch of the plain view on (sky, reflections, shadows, the
// smoothing filter), against a plain copy of a 640 x 480 frame (307,200
// bytes) timed in the same run; and the same frame with the level's things
// (and a ring of them around the camera) drawn as sprites from the sample
// texture file.
//
// Each frame is drawn from other input than the one before: the camera
// turned, moved, or the land under it changed (raised a little around the
// bay, as the world's edits raise it). A cycle of 16 frames takes every mix of
// four headings, two camera places and the two landscapes, so that a frame
// kept on any part of its input meets that part again with the rest
// changed; the sky, drawn alone, takes two headings over two skies.
//
// Output: each frame's 640 x 480 pixels against the golden, the frame
// cleared before it is drawn; the camera's easing starts again every cycle.
// UPDATE_GOLDEN=1 writes each frame's picture for review.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/output_check.h"
#include "bench/sample_world.h"
#include "bench/yardstick.h"
#include "flight/core/animation_table.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/raster_target.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "tools/main/main_data.h"
#include "tools/main/main_levels.h"
#include "tools/png_preview.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 307200>> spare;
pc::Static<std::array<uint8_t, 768>> palette;
pc::Static<std::array<uint8_t, 65536>> sky;
pc::Static<std::array<uint8_t, 8192>> texture_index;

// On the sample level's shore, as the view tests see it: land, beach and sea.
constexpr uint16_t kBayX = 0xC880, kBayY = 0xA580;

// The maps the view reads, of the two landscapes: the level's, and the same
// with the land around the bay raised a little, in ridges, and its shades
// made again (the camera's own cells left as they were, so that it stands
// as high and sees the same shore).
struct Landscapes {
  std::vector<uint8_t> maps[2];
  template <class F>
  static void each_map(F&& f) {
    f(height_map, sizeof height_map);
    f(terrain_type_map, sizeof terrain_type_map);
    f(cell_shade_map, sizeof cell_shade_map);
    f(cell_flag_map, sizeof cell_flag_map);
  }
  void take(int v) {
    maps[v].clear();
    each_map([&](const uint8_t* m, size_t n) { maps[v].insert(maps[v].end(), m, m + n); });
  }
  void put(int v) const {
    size_t at = 0;
    each_map([&](uint8_t* m, size_t n) {
      std::memcpy(m, maps[v].data() + at, n);
      at += n;
    });
  }
  void make() {
    take(0);
    const int cx = kBayX >> 8, cy = kBayY >> 8;
    for (int y = cy - 32; y <= cy + 32; ++y)
      for (int x = cx - 32; x <= cx + 32; ++x) {
        uint8_t& h = height_map[map_index(x, y)];
        if (std::max(std::abs(x - cx), std::abs(y - cy)) > 2 && h >= 8)
          h = uint8_t(std::min(200, h + 2 + ((x + y) & 3)));
      }
    compute_cell_shades();
    take(1);
    put(0);
  }
};
Landscapes landscapes;

// Drive C:, for the texture file: a folder of this run's own under the
// temporary folder, removed at the end or when a check stops the bench
// (bench/bench_files.h).
const std::filesystem::path& drive() {
  static const bench_files::TempDir folder("bench_landscape_view");
  static const bool made = std::filesystem::create_directories(folder.path / "data");
  (void)made;
  return folder.path;
}

void set_up_scene(uint8_t smoothing, LevelRecord* level_out = nullptr) {
  pc::Config config;
  config.drives['C'].host_dir = drive().string();
  config.cwd = "C:\\";
  pc::boot(config);
  LevelRecord& level = set_up_sample_world();
  if (level_out) *level_out = level;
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
  landscapes.make();
}

int32_t view_roll = 0;  // of the frames drawn next
constexpr int32_t kTurn = 37;

// A frame's camera, and the landscape under it.
struct View {
  int32_t heading;
  uint16_t x, y;
  int landscape;
};
View view;  // of the frames drawn next

void frame_at(int32_t heading, uint16_t x = kBayX, uint16_t y = kBayY) {
  set_view_window(40);
  draw_view(frame->data(), x, y, heading, terrain_height_at(x, y) + 300, 0, view_roll, 128);
}

// Frame k of the cycle (1 to 16). Frame 0, which the runs that size the
// blocks draw, is the first's camera over the other landscape: the first
// frame checked, even in a run of one, then has the camera of the frames
// before it over other land.
View view_of(int64_t k) {
  const int i = k == 0 ? 0 : int(k - 1);
  const int at = i / 4 % 2;
  return {(i % 4) * 4 * kTurn, uint16_t(kBayX + at * 0x300), uint16_t(kBayY - at * 0x200), k == 0 ? 1 : i / 8};
}

void frame_640() {
  frame_at(view.heading, view.x, view.y);
  benchmark::DoNotOptimize(frame->data());
}

// The camera back at heading 0 as a view drawn there leaves it: the sky
// takes its place from the view drawn last, and the camera eases from frame
// to frame.
void camera_at_start() {
  view_heading = view_slope_x = view_slope_y = 0;
  frame_at(0);
  view_slope_x = view_slope_y = 0;
}

// The frame's pixels through the sample palette, for review.
void write_frame_png(const std::string& png) {
  std::string error;
  if (!write_indexed_png(png, frame->data(), 640, 480, 640, palette->data(), error)) bench_check::fail(png + ": " + error);
}

// Each frame checked, drawn over a cleared frame: a cycle of `cycle`.
bench_check::Chunks checked_frames(const std::string& name, int64_t cycle) {
  bench_check::Chunks c;
  c.name = name;
  c.word = "frame";
  c.cycle = cycle;
  c.start = [](int64_t) { std::memset(frame->data(), 0, frame->size()); };
  c.digest = [](int64_t) { return bench_check::digest(frame->data(), frame->size()); };
  c.picture = [](int64_t, const std::string& png) { write_frame_png(png); };
  return c;
}

// The frames of view_of(), from the camera's first easing.
bench_check::Chunks frames(const std::string& name) {
  bench_check::Chunks c = checked_frames(name, 16);
  c.start = [clear = c.start](int64_t k) {
    if (k == 1) view_heading = view_slope_x = view_slope_y = 0;
    view = view_of(k);
    landscapes.put(view.landscape);
    clear(k);
  };
  c.start(0);
  return c;
}

// Counter copies: the frame's time in frame copies (the goal is at most 30).
void report_copies(benchmark::State& state) {
  const double vs = state.counters["vs_memcpy"];
  state.counters["copies"] = vs > 0 ? 1.0 / vs : 0.0;
}

// Arg: the smoothing filter off or on.
void BM_LandscapeFrame640(benchmark::State& state) {
  set_up_scene(uint8_t(state.range(0)));
  view_roll = 0;
  bench_check::against(state, "memcpy", frame_640, bench_yardstick::Memcpy(307200),
                       frames("LandscapeFrame640/" + std::to_string(state.range(0))));
  report_copies(state);
}
// Three times each: one run of these varies by a quarter on a loaded host.
BENCHMARK(BM_LandscapeFrame640)->Arg(0)->Arg(1)->Repetitions(3);

// The texture cache over the sample texture file in a 1 MB heap, and a
// sprite for every thing of the level and for a ring around the camera.
void set_up_things() {
  LevelRecord level;
  set_up_scene(0, &level);
  std::vector<uint8_t> dat, tab;
  sample_tmap_files(&dat, &tab);
  std::ofstream(drive() / "data" / "tmaps.dat", std::ios::binary).write(reinterpret_cast<const char*>(dat.data()), std::streamsize(dat.size()));
  std::copy(tab.begin(), tab.end(), texture_index->begin());
  tmap_index->set_addr(texture_index.addr());
  tmap_index_end->set_addr(texture_index.addr() + uint32_t(tab.size()));
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  pool_init();
  const uint32_t heap = 1u << 20;
  void* block = heap_alloc(heap);
  std::memset(block, 0, heap);
  game_state->texture_heap = pc::linear_of(block);
  game_state->texture_heap_size = heap;
  tmap_init_animation_sizes();
  tmap_cache_init();
  reset_free_things();
  // Rows by class and model, for the level's things.
  static const uint16_t creatures[] = {40, 86, 3, 88, 0, 185, 49, 85, 47, 204, 208, 200, 221, 217, 219, 0, 207};
  static const uint16_t scenery[] = {83, 84, 79, 60};
  auto row_of = [](int cls, int model) -> uint16_t {
    switch (cls) {
      case 2: return scenery[model % 4];
      case 3: return model == 2 ? 177 : model == 3 ? 169 : 44;
      case 5: return creatures[model % 17];
      case 12: return 77;
      default: return 83;
    }
  };
  auto lay = [](uint16_t row, uint16_t x, uint16_t y, int32_t above, uint16_t heading) {
    Thing* t = thing_alloc();
    if (!t) return;
    t->thing_class = 2;
    t->animation = row;
    t->heading = heading;
    Position p;
    p.x = x;
    p.y = y;
    p.z = int16_t(terrain_height_at(x, y) + above);
    link_thing_to_cell(t, p);
  };
  for (const LevelThingEntry& e : level.things)
    if (e.thing_class != 0)
      lay(row_of(e.thing_class, e.model), uint16_t(e.cell_x * 256 + 128), uint16_t(e.cell_y * 256 + 128), 0, 0);
  static const uint16_t ring[] = {83, 84, 60, 177, 169, 40, 47, 85, 0, 44, 42, 70};
  for (int k = 0; k < 36; ++k) {
    const int32_t a = k * 2048 / 36, d = 1500 + (k % 5) * 600;
    const uint16_t x = uint16_t(kBayX + ((d * sine_table[a]) >> 16));
    const uint16_t y = uint16_t(kBayY - ((d * sine_table[a + 512]) >> 16));
    const uint16_t row = ring[k % 12];
    lay(row, x, y, row == 169 || row == 44 || row == 40 ? 400 : 0, uint16_t(a * 3));
  }
}

// The landscape frame with the things drawn (their entries load on demand in
// the first frames and stay), against the frame copy.
void BM_LandscapeFrameWithThings640(benchmark::State& state) {
  set_up_things();
  view_roll = 0;
  bench_check::against(state, "memcpy", frame_640, bench_yardstick::Memcpy(307200),
                       frames("LandscapeFrameWithThings640"));
  report_copies(state);
  tmap_cache_shutdown();
  tmap_index->set_addr(0);
  tmap_index_end->set_addr(0);
}
BENCHMARK(BM_LandscapeFrameWithThings640)->Repetitions(3);

// Every feature at once: the things drawn, the smoothing filter on and the
// camera rolled by 100 (the goal is at most 30 copies).
void BM_LandscapeFrameEveryFeature640(benchmark::State& state) {
  set_up_things();
  world->smoothing = 1;
  view_roll = 100;
  bench_check::against(state, "memcpy", frame_640, bench_yardstick::Memcpy(307200),
                       frames("LandscapeFrameEveryFeature640"));
  report_copies(state);
  view_roll = 0;
  tmap_cache_shutdown();
  tmap_index->set_addr(0);
  tmap_index_end->set_addr(0);
}
BENCHMARK(BM_LandscapeFrameEveryFeature640)->Repetitions(3);

// The smoothing filter alone over a drawn 640 x 480 window, put back before
// each run (the figure holds that copy too): four frames of the turning
// camera in turn.
void BM_Smoothing640(benchmark::State& state) {
  set_up_scene(0);
  view_roll = 0;
  camera_at_start();
  static std::vector<std::vector<uint8_t>> drawn;
  drawn.clear();
  for (int k = 1; k <= 4; ++k) {
    frame_at(k * kTurn);
    drawn.emplace_back(frame->begin(), frame->end());
  }
  static size_t next = 3;  // the runs that size the blocks smooth the last
  bench_check::Chunks c = checked_frames("Smoothing640", 4);
  c.start = [](int64_t k) {
    next = size_t(k - 1);
    std::memset(frame->data(), 0, frame->size());
  };
  bench_check::against(
      state, "memcpy",
      [] {
        std::memcpy(frame->data(), drawn[next].data(), drawn[next].size());
        smooth_window();
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(307200), std::move(c));
  report_copies(state);
}
BENCHMARK(BM_Smoothing640)->Repetitions(3);

// The sky of the view: sky k of a cycle of four takes the view's heading
// 467 or 934 over the level's sky or another (the same picture a colour on),
// put in place before each run, the camera otherwise where
// camera_at_start() left it. Sky 0, which the runs that size the blocks
// draw, is the first's heading over the other picture.
void sky_cycle(bench_check::Chunks& c) {
  static std::vector<uint8_t> skies[2];
  skies[0].assign(sky->begin(), sky->end());
  skies[1] = skies[0];
  for (uint8_t& b : skies[1]) ++b;
  c.cycle = 4;
  c.start = [](int64_t k) {
    const int i = k == 0 ? 0 : int(k - 1);
    flight::view_heading = (1 + i % 2) * 467;
    std::copy(skies[k == 0 ? 1 : i / 2].begin(), skies[k == 0 ? 1 : i / 2].end(), sky->begin());
    std::memset(frame->data(), 0, frame->size());
  };
  c.start(0);
}

// Where the time goes: the sky alone, which every frame draws behind the
// land, level, against the frame copy.
void BM_Sky640(benchmark::State& state) {
  set_up_scene(0);
  view_roll = 0;
  camera_at_start();
  set_view_window(40);
  bench_check::Chunks c = checked_frames("Sky640", 4);
  sky_cycle(c);
  bench_check::against(
      state, "memcpy",
      [] {
        draw_sky(0);
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(307200), std::move(c));
  report_copies(state);
}
BENCHMARK(BM_Sky640)->Repetitions(3);

// The sky at a roll against the level sky, in alternate blocks of one run:
// counter rolled_over_level is the rolled sky's cost in level skies (the goal
// is at most 1.2).
void BM_RolledSky640(benchmark::State& state) {
  set_up_scene(0);
  view_roll = 0;
  camera_at_start();
  set_view_window(40);
  const int32_t roll = int32_t(state.range(0));
  bench_check::Chunks c = checked_frames("RolledSky640/" + std::to_string(roll), 4);
  sky_cycle(c);
  bench_check::against(
      state, "level_sky",
      [roll] {
        draw_sky(roll);
        benchmark::DoNotOptimize(frame->data());
      },
      [] {
        draw_sky(0);
        benchmark::DoNotOptimize(frame->data());
      },
      std::move(c));
  const double vs = state.counters["vs_level_sky"];
  state.counters["rolled_over_level"] = vs > 0 ? 1.0 / vs : 0.0;
}
BENCHMARK(BM_RolledSky640)->Arg(100)->Arg(300)->Repetitions(3);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
