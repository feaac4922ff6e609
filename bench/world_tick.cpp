// world_tick over a full world: 999 things made through the class tables;
// the mana count that every turn makes over it; the turns of a world full
// of creatures moving, thinking and looking for leaders; and the turns of a
// busy sample level, where every creature model lives beside four computer
// wizards in their castles, as a tick and as a minute of play.
// Yardstick: a loop that only reads a field of every thing slot,
// the least a tick over every thing can cost. The world's hash is measured
// against a copy of the world.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/headless_pc.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/castles.h"
#include "flight/core/data_files.h"
#include "flight/core/landscape.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/spells.h"
#include "flight/core/tests/ring_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/tests/creature_specs.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "tools/main/main_levels.h"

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

// The turns timed must have moved the world on.
template <class F>
void ticks_that_move_the_world(benchmark::State& state, F ticks, const char* what) {
  const uint64_t before = world_hash();
  against_touch_every_slot(state, ticks);
  bench_check::require(world_hash() != before, what);
}

void BM_WorldTick(benchmark::State& state) {
  make_full_world();
  ticks_that_move_the_world(state, [] { world_tick(); }, "the full world stood still");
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
  bench_check::require(thing_at(1)->mana_total != 0, "the mana count credited no one");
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
    test_creatures::place(test_creatures::kEmuRider, int(r >> 8 & 0xFFFF), int(r >> 16), slot);
  }
  // The class lists of the first turn, so that the first ones find leaders.
  rebuild_class_lists();
}

void BM_CreatureTurns(benchmark::State& state) {
  make_creature_world();
  ticks_that_move_the_world(state, [] { world_tick(); }, "the creatures stood still");
}
BENCHMARK(BM_CreatureTurns);

void BM_WorldHash(benchmark::State& state) {
  make_full_world();
  bench_yardstick::against(state, "memcpy", [] { benchmark::DoNotOptimize(world_hash()); },
                           bench_yardstick::Memcpy(sizeof(WorldState)));
  const uint64_t before = world_hash();
  world_tick();
  bench_check::require(world_hash() != before, "the hash does not see the world move");
}
BENCHMARK(BM_WorldHash);

// The busy world: sample level 2 on a running PC, its player count raised to
// four, every player played by the computer and holding the rivals' spells,
// each starting in a castle of level 3 with its balloons and guards; any
// creature model the level lacks is added beside the first start.
constexpr int kBusyLevel = 2;
constexpr int kBusyPlayers = 4;
constexpr int kTurnsPerSecond = 120;  // the game tick's rate

pc::Static<std::array<uint8_t, kWorkBufferSize>> busy_work_area;

struct BusyPc : HeadlessPc {
  BusyPc() : HeadlessPc("world_tick_bench") {
    LevelRecord level;
    make_sample_level(kBusyLevel, &level);
    level.level_player_count = kBusyPlayers;
    for (int j = 0; j < 8; ++j) {
      level.player_starts[j] = level.player_starts[1];
      level.start_castle_level[j] = 3;
    }
    auto p = reinterpret_cast<const uint8_t*>(&level);
    std::vector<uint8_t> dat, tab;
    build_level_files({std::vector<uint8_t>(p, p + sizeof level)}, &dat, &tab);
    std::filesystem::create_directories(drive / "levels");
    std::ofstream(drive / "levels/dlevels.dat", std::ios::binary).write(reinterpret_cast<const char*>(dat.data()), std::streamsize(dat.size()));
    std::ofstream(drive / "levels/dlevels.tab", std::ios::binary).write(reinterpret_cast<const char*>(tab.data()), std::streamsize(tab.size()));
    *work_buffer = busy_work_area->data();
    load_sample_building_table();
    use_sample_search_rings();
  }
  ~BusyPc() {
    drop_search_rings();
    unload_building_table();
    *work_buffer = nullptr;
  }
};

// The busy world from its level, after the turn that joins the players; ""
// or what it lacks.
std::string make_busy_world() {
  static BusyPc pc;
  make_empty_world();
  game_state->level = 0;
  load_level();
  world->local_player = 7;  // no player at this machine: the computer plays every slot
  init_player_slots();
  world->local_player = 0;
  apply_player_inputs();
  world_tick();
  bool model_seen[kCreatureModels] = {};
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* t = thing_at(i);
    if (t->thing_class == kClassCreature && t->model < kCreatureModels) model_seen[t->model] = true;
  }
  for (int m = 0; m < kCreatureModels; ++m) {
    if (model_seen[m]) continue;
    Position at = world->player_starts[0];
    at.x = uint16_t(at.x + 2048 + 512 * m);
    at.z = int16_t(ground_height_at(at) + 256);
    if (!thing_create(at, kClassCreature, m)) return "no room for creature model " + std::to_string(m);
  }
  for (int j = 0; j < kBusyPlayers; ++j) {
    const WizardControl& c = world->players[j].wizard_control;
    const Thing* castle = thing_at(c.castle);
    if (c.castle == 0 || castle->thing_class != kClassWizard || castle->counter != 3)
      return "player " + std::to_string(j) + " has no castle at level 3 (castle " + std::to_string(c.castle) + " class " +
             std::to_string(castle->thing_class) + " level " + std::to_string(castle->counter) + ", wizard " +
             std::to_string(world->players[j].wizard) + ")";
  }
  return "";
}

int live_things() {
  int n = 0;
  for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class != 0;
  return n;
}

void BM_BusyWorldTick(benchmark::State& state) {
  std::string lack = make_busy_world();
  if (!lack.empty()) {
    state.SkipWithError(lack.c_str());
    return;
  }
  state.counters["things_at_start"] = live_things();
  ticks_that_move_the_world(state, [] { world_tick(); }, "the busy world stood still");
  state.counters["things_at_end"] = live_things();
}
BENCHMARK(BM_BusyWorldTick);

// A minute of the busy world's play, turn by turn as the frame loop runs
// them: virtual seconds per second of host CPU time (vs_real_time) and of
// wall time (wall_vs_real_time; the goal is 240 or more).
void BM_BusyWorldMinute(benchmark::State& state) {
  constexpr int kTurns = 60 * kTurnsPerSecond;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string lack = make_busy_world();
    if (!lack.empty()) {
      state.SkipWithError(lack.c_str());
      return;
    }
    state.ResumeTiming();
    const uint64_t before = world_hash();
    int64_t cpu0 = bench_yardstick::thread_cpu_ns();
    auto wall0 = std::chrono::steady_clock::now();
    for (int t = 0; t < kTurns; ++t) {
      apply_player_inputs();
      world_tick();
      update_mana_goal_counters();
    }
    cpu += double(bench_yardstick::thread_cpu_ns() - cpu0) / 1e9;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    bench_check::require(world_hash() != before, "the busy world's minute changed nothing");
  }
  double minutes = double(state.iterations()) * 60.0;
  state.counters["vs_real_time"] = cpu > 0 ? minutes / cpu : 0.0;
  state.counters["wall_vs_real_time"] = wall > 0 ? minutes / wall : 0.0;
}
BENCHMARK(BM_BusyWorldMinute)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
