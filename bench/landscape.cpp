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
#include <string>
#include <vector>

#include "bench/headless_pc.h"
#include "bench/output_check.h"
#include "bench/sample_world.h"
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

uint64_t maps_digest() {
  bench_check::Digest d;
  each_landscape_map([&](const void* m, size_t n) { d.add(m, n); });
  return d.value();
}

// Each run's maps, all cleared before it, against the golden: a cycle of
// `cycle` runs, `start(k)` (outside the timing) setting the input of run k.
template <class Start>
bench_check::Chunks maps_made(const std::string& name, int64_t cycle, Start start) {
  bench_check::Chunks c;
  c.name = name;
  c.word = "maps";
  c.cycle = cycle;
  c.start = [start](int64_t k) mutable {
    start(k);
    each_landscape_map([](void* m, size_t n) { std::memset(m, 0, n); });
  };
  c.digest = [](int64_t) { return maps_digest(); };
  return c;
}

// Each generation has a landscape of its own: the level's with one of four
// seeds, in turn (the runs that size the blocks take the last).
constexpr int kSeeds = 4;
uint32_t seed_of(uint32_t first, int64_t k) { return first + uint32_t(k - 1) * 0x9E37u; }

// Chunks of `runs` queries or edits, `cycle` of them, each from the state
// `start(k)` sets for chunk k, checked by `digest`.
template <class Start, class Digest>
bench_check::Chunks chunk_of(const std::string& name, int64_t runs, int64_t cycle, Start start, Digest digest) {
  bench_check::Chunks c;
  c.name = name;
  c.word = "chunk";
  c.runs = runs;
  c.cycle = cycle;
  c.start = [start](int64_t k) mutable { start(k); };
  c.digest = [digest](int64_t) mutable { return digest(); };
  return c;
}

// Queries and edits at cells drawn one after another, the draw going on from
// chunk to chunk for a cycle of this many (some quarter of a million
// queries): the same few thousand again every chunk would let the host
// learn them (the queries' branches among them), which the program's, at
// the cells its things stand on, never repeat so.
constexpr int64_t kFreshChunks = 64;

void BM_GenerateLandscape(benchmark::State& state) {
  the_pc();
  LevelRecord first;
  make_sample_level(int(state.range(0)), &first);
  LevelRecord level = first;
  level.landscape_seed = seed_of(first.landscape_seed, kSeeds);
  bench_check::against(
      state, "memcpy",
      [&] {
        generate_landscape(level);
        benchmark::DoNotOptimize(height_map[1234]);
      },
      bench_yardstick::Memcpy(2 * kMapCells),
      maps_made("GenerateLandscape/" + std::to_string(state.range(0)), kSeeds,
                [&](int64_t k) { level.landscape_seed = seed_of(first.landscape_seed, k); }));
}
BENCHMARK(BM_GenerateLandscape)->DenseRange(0, kSampleLevels - 1)->Unit(benchmark::kMillisecond);

void BM_FractalAndNormalise(benchmark::State& state) {
  the_pc();
  uint16_t seed = uint16_t(seed_of(0x1234, kSeeds));
  bench_check::against(
      state, "memcpy",
      [&] {
        terrain_generate_fractal(seed, 0x8080, 2000, 120);
        normalise_heights();
        benchmark::DoNotOptimize(height_map[1234]);
      },
      bench_yardstick::Memcpy(kMapCells),
      maps_made("FractalAndNormalise", kSeeds, [&](int64_t k) { seed = uint16_t(seed_of(0x1234, k)); }));
}
BENCHMARK(BM_FractalAndNormalise)->Unit(benchmark::kMillisecond);

// Over four landscapes in turn, each as generation leaves it: the tiles are
// chosen afresh for every cell (the terrain types cleared) from the kinds of
// its corners (cell_flag_map), drawing on the landscape's random numbers.
void BM_SelectTiles(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(0, &level);
  const uint32_t first = level.landscape_seed;
  std::vector<std::vector<uint8_t>> landscapes;
  for (int64_t k = 1; k <= kSeeds; ++k) {
    level.landscape_seed = seed_of(first, k);
    generate_landscape(level);
    std::vector<uint8_t>& maps = landscapes.emplace_back();
    each_landscape_map([&](const void* m, size_t n) {
      maps.insert(maps.end(), static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + n);
    });
  }
  auto put_back = [&](int64_t k) {
    size_t at = 0;
    each_landscape_map([&](void* m, size_t n) {
      std::memcpy(m, landscapes[size_t(k - 1)].data() + at, n);
      at += n;
    });
    landscape_random = uint16_t(seed_of(first, k));
  };
  put_back(kSeeds);
  bench_check::Chunks c = maps_made("SelectTiles", kSeeds, [](int64_t) {});
  c.start = put_back;
  bench_check::against(
      state, "memcpy",
      [] {
        std::memset(terrain_type_map, 0, sizeof terrain_type_map);
        select_tiles();
        benchmark::DoNotOptimize(terrain_type_map[1234]);
      },
      bench_yardstick::Memcpy(kMapCells), std::move(c));
}
BENCHMARK(BM_SelectTiles)->Unit(benchmark::kMillisecond);

void BM_TerrainHeightAt(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(2, &level);
  generate_landscape(level);
  uint32_t r = 1, y = 1;
  uint64_t heights = 0, sum = 0;
  bench_check::against(
      state, "map_read",
      [&] {
        r = seed_step(r);
        heights = (heights ^ uint32_t(terrain_height_at(uint16_t(r >> 8), uint16_t(r >> 16)))) * 0x100000001B3ull;
      },
      [&] {
        y = seed_step(y);
        sum += height_map[(y >> 8) % kMapCells];
      },
      chunk_of(
          "TerrainHeightAt", 4096, kFreshChunks,
          [&](int64_t k) {
            if (k == 1) r = 1;
            heights = 0;
          },
          [&] { return heights; }));
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TerrainHeightAt);

void BM_RaiseCellHeight(benchmark::State& state) {
  the_pc();
  LevelRecord level;
  make_sample_level(1, &level);
  generate_landscape(level);
  uint32_t r = 1, y = 1;
  std::vector<uint8_t> copy(height_map, height_map + kMapCells);
  std::vector<uint8_t> maps;
  each_landscape_map([&](const void* m, size_t n) { maps.insert(maps.end(), static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + n); });
  const uint16_t random = landscape_random;  // the retexturing draws orientations from it
  auto put_back = [&](int64_t k) {
    size_t at = 0;
    each_landscape_map([&](void* m, size_t n) {
      std::memcpy(m, maps.data() + at, n);
      at += n;
    });
    landscape_random = random;
    if (k == 1) r = 1;
  };
  bench_check::against(
      state, "map_write",
      [&] {
        r = seed_step(r);
        raise_cell_height(int(r >> 8) & 255, int(r >> 16) & 255, (r & 1) ? 3 : -3, 1);
      },
      [&] {
        y = seed_step(y);
        copy[(y >> 8) % kMapCells] = uint8_t(copy[(y >> 8) % kMapCells] + ((y & 1) ? 3 : -3));
        benchmark::ClobberMemory();
      },
      chunk_of("RaiseCellHeight", 1024, kFreshChunks, put_back, maps_digest));
}
BENCHMARK(BM_RaiseCellHeight);

// A search over the same rings yields the same offsets around whatever cell
// it is made for, at every search, in the program as here: a table walked;
// the bench times the walk.
void BM_RingSearch(benchmark::State& state) {
  the_pc();
  int rings = int(state.range(0));
  // Each search's cells folded in as they come, in their order.
  uint64_t yielded = 0;
  auto search = [rings, &yielded](std::vector<int32_t>* offsets) {
    int slot = search_begin(0, rings);
    int32_t dx, dy;
    for (int more; (more = search_next(slot, &dx, &dy)) != 0;) {
      yielded = (yielded ^ uint32_t(dx * 512 + dy)) * 0x100000001B3ull;
      if (offsets) offsets->push_back(dx + dy);
      if (more == 2) break;
    }
    search_end(slot);
  };
  std::vector<int32_t> offsets;
  search(&offsets);
  bench_check::against(
      state, "offset_walk", [&] { search(nullptr); },
      [&] {
        int32_t sum = 0;
        for (int32_t o : offsets) {
          sum += o;
          benchmark::DoNotOptimize(sum);
        }
      },
      chunk_of("RingSearch/" + std::to_string(rings), 256, 1, [&](int64_t) { yielded = 0; }, [&] { return yielded; }));
}
BENCHMARK(BM_RingSearch)->Arg(1)->Arg(4)->Arg(12);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
