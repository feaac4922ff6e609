// main's terrain map: the map page's square 382 x 414 window and the radar's
// blended 128 x 128 disc in 640 x 480, turned a little each call, over the
// first sample level, against a plain copy of the window's bytes.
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

// Arg: 1 the map page's square, 0 the radar's disc.
void BM_TerrainMap640(benchmark::State& state) {
  set_up_map();
  const bool square = state.range(0) != 0;
  const int16_t w = square ? 382 : 128, h = square ? 414 : 128;
  static int32_t heading = 0;
  std::memset(frame->data(), 0, frame->size());
  bench_yardstick::against(
      state, "memcpy",
      [&] {
        draw_terrain_map(0, 0, 0x8000, 0x8000, w, h, heading, square ? 170 : 256, 0, square ? 1 : 0);
        heading = (heading + 37) & 2047;
        benchmark::DoNotOptimize(frame->data());
      },
      bench_yardstick::Memcpy(size_t(w) * size_t(h)));
  bench_check::require(bench_check::varied(frame->data(), size_t(w) * 640), "the terrain map left its window blank");
}
BENCHMARK(BM_TerrainMap640)->Arg(1)->Arg(0);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
