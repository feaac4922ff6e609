// world_tick over a full world: 999 things made through the class tables;
// and the mana count that every turn makes over it.
// Yardstick: a loop that only reads a field of every thing slot,
// the least a tick over every thing can cost. The world's hash is measured
// against a copy of the world.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/yardstick.h"
#include "flight/core/castles.h"
#include "flight/core/landscape.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/render/video.h"

namespace flight {
namespace {

pc::Static<WorldState> bench_world;
pc::Static<GameState> bench_game_state;

void make_full_world() {
  std::memset(static_cast<void*>(bench_world.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(bench_game_state.get()), 0, sizeof(GameState));
  world = bench_world.get();
  game_state = bench_game_state.get();
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  world->seed = 12345;
  world->player_count = 1;
  reset_free_things();
  // Every active creator once, then inert things up to the last slot.
  uint32_t r = 1;
  auto place = [&] {
    r = seed_step(r);
    Position p;
    p.x = uint16_t(r >> 8);
    p.y = uint16_t(r >> 16);
    p.z = 256;
    return p;
  };
  for (int c = 1; c < kThingClasses; ++c) {
    for (int m = 0; m < thing_class_table[c].create_count; ++m) thing_create(place(), c, m);
  }
  rebuild_free_things();
  while (thing_slots_free() > 0) {
    Position p = place();
    Thing* t = thing_create(p, (r & 1) ? kClassInert13 : kClassInert7, (r & 1) ? int(r >> 4 & 3) : 4);
    if (t) link_thing_to_cell(t, p);
  }
}

void BM_WorldTick(benchmark::State& state) {
  make_full_world();
  bench_yardstick::against(state, "touch_every_slot", [] { world_tick(); }, [] {
    uint32_t sum = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      sum += uint32_t(t->pos.x) ^ t->pos.y;
      benchmark::DoNotOptimize(sum);
    }
  });
  state.SetItemsProcessed(state.iterations() * (kThingSlots - 1));
}
BENCHMARK(BM_WorldTick);

// The mana count of every turn, over the same world with every thing owned
// and holding mana.
void BM_RecountMana(benchmark::State& state) {
  make_full_world();
  for (int i = 1; i < kThingSlots; ++i) {
    thing_at(i)->mana = i;
    thing_at(i)->owning_wizard = uint16_t(1 + i % 8);
  }
  bench_yardstick::against(state, "touch_every_slot", [] { recount_mana(null_thing()); }, [] {
    uint32_t sum = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      sum += uint32_t(t->pos.x) ^ t->pos.y;
      benchmark::DoNotOptimize(sum);
    }
  });
  state.SetItemsProcessed(state.iterations() * (kThingSlots - 1));
}
BENCHMARK(BM_RecountMana);

void BM_WorldHash(benchmark::State& state) {
  make_full_world();
  bench_yardstick::against(state, "memcpy", [] { benchmark::DoNotOptimize(world_hash()); },
                           bench_yardstick::Memcpy(sizeof(WorldState)));
}
BENCHMARK(BM_WorldHash);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
