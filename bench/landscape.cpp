// Landscape generation of the sample levels, its costly passes, and the
// terrain queries and edits the world runs many times a turn. Yardsticks: a
// memcpy of the maps a pass writes, a plain read or write of the map cell a
// query or edit reaches, and a walk over the offsets a ring search yields.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/headless_pc.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "platform/boot.h"
#include "tools/main/main_levels.h"

namespace flight {
namespace {

pc::Static<WorldState> bench_world;
pc::Static<GameState> bench_game_state;
pc::Static<std::array<uint8_t, kRingBufferSize>> bench_rings;

// A PC whose drive C: is an empty folder: no scanned height file, so the
// fractal runs.
struct Pc : HeadlessPc {
  Pc() : HeadlessPc("landscape_bench") {
    std::memset(static_cast<void*>(bench_world.get()), 0, sizeof(WorldState));
    std::memset(static_cast<void*>(bench_game_state.get()), 0, sizeof(GameState));
    world = bench_world.get();
    game_state = bench_game_state.get();
    *search_ring_buffer = bench_rings->data();
    *search_ring_buffer_end = bench_rings->data() + kRingBufferSize;
    uint8_t grid[32 * 32];
    make_ring_grid(grid);
    build_search_rings(grid);
  }
};

Pc& the_pc() {
  static Pc pc;
  return pc;
}

void BM_GenerateLandscape(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(int(state.range(0)), &level);
  bench_yardstick::against(
      state, "memcpy",
      [&] {
        generate_landscape(level);
        benchmark::DoNotOptimize(height_map[1234]);
      },
      bench_yardstick::Memcpy(2 * kMapCells));
  bench_check::require(bench_check::varied(height_map, kMapCells), "the landscape came out flat");
}
BENCHMARK(BM_GenerateLandscape)->DenseRange(0, kSampleLevels - 1)->Unit(benchmark::kMillisecond);

void BM_FractalAndNormalise(benchmark::State& state) {
  the_pc();
  bench_yardstick::against(
      state, "memcpy",
      [] {
        terrain_generate_fractal(0x1234, 0x8080, 2000, 120);
        normalise_heights();
        benchmark::DoNotOptimize(height_map[1234]);
      },
      bench_yardstick::Memcpy(kMapCells));
  bench_check::require(bench_check::varied(height_map, kMapCells), "the fractal came out flat");
}
BENCHMARK(BM_FractalAndNormalise)->Unit(benchmark::kMillisecond);

void BM_SelectTiles(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(0, &level);
  generate_landscape(level);
  bench_yardstick::against(
      state, "memcpy",
      [] {
        std::memset(terrain_type_map, 0, sizeof terrain_type_map);
        select_tiles();
        benchmark::DoNotOptimize(terrain_type_map[1234]);
      },
      bench_yardstick::Memcpy(kMapCells));
  bench_check::require(bench_check::varied(terrain_type_map, kMapCells), "no tiles were chosen");
}
BENCHMARK(BM_SelectTiles)->Unit(benchmark::kMillisecond);

void BM_TerrainHeightAt(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(2, &level);
  generate_landscape(level);
  uint32_t r = 1, y = 1;
  int64_t sum = 0;
  bench_yardstick::against(
      state, "map_read",
      [&] {
        r = seed_step(r);
        sum += terrain_height_at(uint16_t(r >> 8), uint16_t(r >> 16));
      },
      [&] {
        y = seed_step(y);
        sum += height_map[(y >> 8) % kMapCells];
      });
  bench_check::require(sum != 0, "every height read was 0");
}
BENCHMARK(BM_TerrainHeightAt);

void BM_RaiseCellHeight(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(1, &level);
  generate_landscape(level);
  uint32_t r = 1, y = 1;
  std::vector<uint8_t> copy(height_map, height_map + kMapCells);
  const std::vector<uint8_t> before = copy;
  bench_yardstick::against(
      state, "map_write",
      [&] {
        r = seed_step(r);
        raise_cell_height(int(r >> 8) & 255, int(r >> 16) & 255, (r & 1) ? 3 : -3, 1);
      },
      [&] {
        y = seed_step(y);
        copy[(y >> 8) % kMapCells] = uint8_t(copy[(y >> 8) % kMapCells] + ((y & 1) ? 3 : -3));
        benchmark::ClobberMemory();
      });
  bench_check::require(!std::equal(before.begin(), before.end(), height_map), "no cell height changed");
}
BENCHMARK(BM_RaiseCellHeight);

void BM_RingSearch(benchmark::State& state) {
  the_pc();
  int rings = int(state.range(0));
  auto search = [rings](std::vector<int32_t>* offsets) {
    int slot = search_begin(0, rings);
    int32_t dx, dy, sum = 0;
    for (int more; (more = search_next(slot, &dx, &dy)) != 0;) {
      sum += dx + dy;
      if (offsets) offsets->push_back(dx + dy);
      if (more == 2) break;
    }
    search_end(slot);
    benchmark::DoNotOptimize(sum);
  };
  std::vector<int32_t> offsets;
  search(&offsets);
  bench_check::require(!offsets.empty(), "the ring search yielded no cell");
  bench_yardstick::against(state, "offset_walk", [&] { search(nullptr); }, [&] {
    int32_t sum = 0;
    for (int32_t o : offsets) {
      sum += o;
      benchmark::DoNotOptimize(sum);
    }
  });
}
BENCHMARK(BM_RingSearch)->Arg(1)->Arg(4)->Arg(12);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
