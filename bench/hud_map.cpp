// main's terrain map: the map page's square 382 x 414 window and the radar's
// blended 128 x 128 disc in 640 x 480, over the first sample level, against
// a plain copy of the window's bytes.
//
// Each call is made from other input than the one before: the map turned to
// another heading, the camera moved, the landscape's maps (the tiles and
// their shades, which the map draws) changed, or the picture under the map
// (which the disc blends with) changed. A cycle of 32 calls takes every mix
// of four headings, two camera places, two landscapes and two pictures, so
// that a map kept on any part of its input meets that part again with the
// rest changed.
//
// Output: each call's window against the golden.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sample_world.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "flight/frontend/map_page.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "tools/main/main_data.h"
#include "tools/main/main_levels.h"
#include "tools/png_preview.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;

// The two landscapes' maps that the terrain map reads: the first sample
// level's and the same level's with another seed.
struct Maps {
  std::vector<uint8_t> types, shades;
  void take() {
    types.assign(terrain_type_map, terrain_type_map + sizeof terrain_type_map);
    shades.assign(cell_shade_map, cell_shade_map + sizeof cell_shade_map);
  }
  void put() const {
    std::copy(types.begin(), types.end(), terrain_type_map);
    std::copy(shades.begin(), shades.end(), cell_shade_map);
  }
};
Maps landscapes[2];

void set_up_map() {
  pc::boot(pc::Config{});
  LevelRecord level = set_up_sample_world();
  landscapes[0].take();
  level.landscape_seed += 0x9E37;
  generate_landscape(level);
  landscapes[1].take();
  sample_drawing_tables(sample_palette(), sample_tile_page(32));
  *screen_buffer = frame->data();
  screen_width = 640;
  screen_height = 480;
  screen_mode_flags = kScreenMode640;
}

// What lies under the map before each call: one of two patterns of every
// colour over the map's window.
void pattern_window(int w, int h, int p) {
  static const std::vector<uint8_t> patterns[2] = {
      [] {
        std::vector<uint8_t> b(307200);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / 640);
        return b;
      }(),
      [] {
        std::vector<uint8_t> b(307200);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 3 + i / 640 + 101);
        return b;
      }()};
  for (int y = 0; y < h; ++y) std::memcpy(frame->data() + y * 640, patterns[p].data() + y * 640, size_t(w));
}

// The input of call k of the cycle (1 to 32). Call 0, which the runs that
// size the blocks make, is the cycle's last with the first's heading: the
// first call checked, even in a run of one, then has the same arguments as
// the calls before it over another camera place, landscape and picture.
struct Call {
  int32_t heading;
  uint16_t camera_x, camera_y;
  int landscape, pattern;
};
Call call_of(int64_t k) {
  const int i = k == 0 ? 31 : int(k - 1);
  const int at = i / 4 % 2;
  return {k == 0 ? 0 : (i % 4) * 467, uint16_t(0x8000 + at * 0x2340), uint16_t(0x8000 - at * 0x1A80), i / 8 % 2,
          i / 16};
}

// Arg: 1 the map page's square, 0 the radar's disc.
void BM_TerrainMap640(benchmark::State& state) {
  set_up_map();
  const bool square = state.range(0) != 0;
  const int16_t w = square ? 382 : 128, h = square ? 414 : 128;
  static Call call;
  auto set = [w, h](int64_t k) {
    call = call_of(k);
    landscapes[call.landscape].put();
    pattern_window(w, h, call.pattern);
  };
  set(0);
  bench_check::Chunks c;
  c.name = "TerrainMap640/" + std::to_string(state.range(0));
  c.word = "map";
  c.cycle = 32;
  c.start = set;
  c.digest = [w, h](int64_t) { return bench_check::digest_rows(frame->data(), w, h, 640); };
  c.picture = [w, h](int64_t, const std::string& png) {
    static const std::vector<uint8_t> palette = sample_palette();
    std::string error;
    if (!write_indexed_png(png, frame->data(), w, h, 640, palette.data(), error)) bench_check::fail(png + ": " + error);
  };
  bench_check::against(
      state, "memcpy",
      [&] {
        draw_terrain_map(0, 0, call.camera_x, call.camera_y, w, h, call.heading, square ? 170 : 256, 0, square ? 1 : 0);
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(size_t(w) * size_t(h)), std::move(c));
}
BENCHMARK(BM_TerrainMap640)->Arg(1)->Arg(0);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
