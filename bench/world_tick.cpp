// world_tick over a full world: 999 things made through the class tables;
// the mana count that every turn makes over it; and the turns of a world
// full of creatures moving, thinking and looking for leaders.
// Yardstick: a loop that only reads a field of every thing slot,
// the least a tick over every thing can cost. The world's hash is measured
// against a copy of the world.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/yardstick.h"
#include "flight/core/castles.h"
#include "flight/core/landscape.h"
#include "flight/core/tests/creature_specs.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/render/video.h"

namespace flight {
namespace {

pc::Static<WorldState> bench_world;
pc::Static<GameState> bench_game_state;

// An empty world with every slot free.
void make_empty_world() {
  std::memset(static_cast<void*>(bench_world.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(bench_game_state.get()), 0, sizeof(GameState));
  world = bench_world.get();
  game_state = bench_game_state.get();
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  world->seed = 12345;
  reset_free_things();
}

// `work` timed against a loop that only reads a field of every thing slot.
template <class F>
void against_touch_every_slot(benchmark::State& state, F work) {
  bench_yardstick::against(state, "touch_every_slot", work, [] {
    uint32_t sum = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      sum += uint32_t(t->pos.x) ^ t->pos.y;
      benchmark::DoNotOptimize(sum);
    }
  });
  state.SetItemsProcessed(state.iterations() * (kThingSlots - 1));
}

void make_full_world() {
  make_empty_world();
  world->player_count = 1;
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
  against_touch_every_slot(state, [] { world_tick(); });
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
  against_touch_every_slot(state, [] { recount_mana(null_thing()); });
}
BENCHMARK(BM_RecountMana);

// Ten worms with their segments and the rest of the slots emu riders, all
// wandering, idle or following one another over land.
void make_creature_world() {
  make_empty_world();
  std::memset(height_map, 0, sizeof height_map);
  std::memset(terrain_type_map, 1, sizeof terrain_type_map);
  uint32_t r = 1;
  for (int i = 0; i < 10; ++i) {
    r = seed_step(r);
    test_creatures::place_worm(int(r >> 8 & 0xFFFF), int(r >> 16), kCreatureWander);
  }
  for (int i = 0; thing_slots_free() > 0; ++i) {
    r = seed_step(r);
    int slot = i % 3 == 0 ? kCreatureIdle : kCreatureWander;
    test_creatures::place(test_creatures::kEmuRiderSpec, int(r >> 8 & 0xFFFF), int(r >> 16), slot);
  }
  // The class lists of the first turn, so that the first ones find leaders.
  rebuild_class_lists();
}

void BM_CreatureTurns(benchmark::State& state) {
  make_creature_world();
  against_touch_every_slot(state, [] { world_tick(); });
}
BENCHMARK(BM_CreatureTurns);

void BM_WorldHash(benchmark::State& state) {
  make_full_world();
  bench_yardstick::against(state, "memcpy", [] { benchmark::DoNotOptimize(world_hash()); },
                           bench_yardstick::Memcpy(sizeof(WorldState)));
}
BENCHMARK(BM_WorldHash);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
