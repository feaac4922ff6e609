// main's terrain map: the map page's square 382 x 414 window and the radar's
// blended 128 x 128 disc in 640 x 480, turned a little each call, over the
// first sample level, against a plain copy of the window's bytes.
//
// Output: each call's window against the golden, drawn over the same
// pattern (the disc blends with it); the map turns from heading 0 again
// every 16 calls.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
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

void set_up_map() {
  pc::boot(pc::Config{});
  set_up_sample_world();
  sample_drawing_tables(sample_palette(), sample_tile_page(32));
  *screen_buffer = frame->data();
  screen_width = 640;
  screen_height = 480;
  screen_mode_flags = kScreenMode640;
}

// What lies under the map before each call: a pattern of every colour over
// the map's window.
void pattern_window(int w, int h) {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(307200);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + i / 640);
    return p;
  }();
  for (int y = 0; y < h; ++y) std::memcpy(frame->data() + y * 640, pattern.data() + y * 640, size_t(w));
}

// Arg: 1 the map page's square, 0 the radar's disc.
void BM_TerrainMap640(benchmark::State& state) {
  set_up_map();
  const bool square = state.range(0) != 0;
  const int16_t w = square ? 382 : 128, h = square ? 414 : 128;
  static int32_t heading = 0;
  bench_check::Chunks c;
  c.name = "TerrainMap640/" + std::to_string(state.range(0));
  c.word = "map";
  c.cycle = 16;
  c.start = [w, h](int64_t k) {
    if (k == 1) heading = 0;
    pattern_window(w, h);
  };
  c.digest = [w, h](int64_t) { return bench_check::digest_rows(frame->data(), w, h, 640); };
  c.picture = [w, h](int64_t, const std::string& png) {
    static const std::vector<uint8_t> palette = sample_palette();
    std::string error;
    if (!write_indexed_png(png, frame->data(), w, h, 640, palette.data(), error)) bench_check::fail(png + ": " + error);
  };
  bench_check::against(
      state, "memcpy",
      [&] {
        draw_terrain_map(0, 0, 0x8000, 0x8000, w, h, heading, square ? 170 : 256, 0, square ? 1 : 0);
        heading = (heading + 37) & 2047;
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(size_t(w) * size_t(h)), std::move(c));
}
BENCHMARK(BM_TerrainMap640)->Arg(1)->Arg(0);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
