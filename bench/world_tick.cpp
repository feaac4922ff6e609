// world_tick over a full world: 999 things made through the class tables;
// the mana count that every turn makes over it; the turns of a world full
// of creatures moving, thinking and looking for leaders; and the turns of a
// busy sample level, where every creature model lives beside four computer
// wizards in their castles, as a tick and as a minute of play.
// Yardstick: a loop that only reads a field of every thing slot,
// the least a tick over every thing can cost. The world's hash is measured
// against a copy of the world.
//
// Output: the world's hash after every turn, against the golden; every 64
// turns (16 of the creatures' dearer ones) the world is put back as it was
// made, from a copy of every record the turns write.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/headless_pc.h"
#include "bench/output_check.h"
#include "bench/sample_world.h"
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

// An empty world with every slot free, on a flat map of tile 0 whatever
// the bench before left there.
void make_empty_world() {
  std::memset(static_cast<void*>(bench_world.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(bench_game_state.get()), 0, sizeof(GameState));
  world = bench_world.get();
  game_state = bench_game_state.get();
  std::memset(height_map, 0, sizeof height_map);
  std::memset(terrain_type_map, 0, sizeof terrain_type_map);
  std::memset(cell_shade_map, 0, sizeof cell_shade_map);
  std::memset(cell_flag_map, 0, sizeof cell_flag_map);
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  world->seed = 12345;
  reset_free_things();
}

// Every record a turn writes, as it was when taken: put back before each
// cycle of turns, so that turn k of every cycle is the golden's turn k.
struct WorldCopy {
  std::vector<uint8_t> world_bytes, game_bytes, maps;
  void take() {
    auto w = reinterpret_cast<const uint8_t*>(world), g = reinterpret_cast<const uint8_t*>(game_state);
    world_bytes.assign(w, w + sizeof(WorldState));
    game_bytes.assign(g, g + sizeof(GameState));
    maps.clear();
    each_landscape_map([&](const void* m, size_t n) { maps.insert(maps.end(), static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + n); });
  }
  void put_back() const {
    std::memcpy(static_cast<void*>(world), world_bytes.data(), world_bytes.size());
    std::memcpy(static_cast<void*>(game_state), game_bytes.data(), game_bytes.size());
    size_t at = 0;
    each_landscape_map([&](void* m, size_t n) {
      std::memcpy(m, maps.data() + at, n);
      at += n;
    });
  }
};

// Turns checked against the golden: the world's hash after each, every
// `cycle` turns starting again from the world as it is now.
bench_check::Chunks turns_from_here(const std::string& name, int64_t cycle) {
  auto copy = std::make_shared<WorldCopy>();
  copy->take();
  bench_check::Chunks c;
  c.name = name;
  c.word = "turn";
  c.cycle = cycle;
  c.start = [copy](int64_t k) {
    if (k == 1) copy->put_back();
  };
  c.digest = [](int64_t) { return world_hash(); };
  return c;
}

// `work` timed against a loop that only reads a field of every thing slot.
template <class F>
void against_touch_every_slot(benchmark::State& state, F work, bench_check::Chunks chunks) {
  bench_check::against(state, "touch_every_slot", work, [] {
    uint32_t sum = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      sum += uint32_t(t->pos.x) ^ t->pos.y;
      benchmark::DoNotOptimize(sum);
    }
  }, std::move(chunks));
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
  against_touch_every_slot(state, [] { world_tick(); }, turns_from_here("WorldTick", 64));
}
BENCHMARK(BM_WorldTick);

// The mana count of every turn, over the same world with every thing owned
// and holding mana. After each count, outside the timing, its totals are
// taken and eight things' mana changes, so that every count adds up another
// world, as every turn's does.
void BM_RecountMana(benchmark::State& state) {
  make_full_world();
  for (int i = 1; i < kThingSlots; ++i) {
    thing_at(i)->mana = i;
    thing_at(i)->owning_wizard = uint16_t(1 + i % 8);
  }
  // Each chunk of 64 counts starts from the world as made (the totals as
  // they were before any count): each count's totals (the owners' and the
  // level's), and the world's hash after the last.
  static bench_check::Digest totals;
  static uint32_t changes = 0;
  bench_check::Chunks c = turns_from_here("RecountMana", 1);
  c.word = "count";
  c.runs = 64;
  c.start = [put_back = c.start](int64_t k) {
    put_back(k);
    totals = {};
    changes = 0;
  };
  c.each = [](int64_t) {
    for (int owner = 1; owner <= 8; ++owner) totals.add_value(thing_at(owner)->mana_total);
    totals.add_value(game_state->level_mana);
    for (int n = 0; n < 8; ++n, ++changes) thing_at(1 + int(changes * 131 % (kThingSlots - 1)))->mana += 1 + changes % 7;
  };
  c.digest = [](int64_t) {
    bench_check::Digest d;
    d.add_value(totals.value());
    d.add_value(world_hash());
    return d.value();
  };
  against_touch_every_slot(state, [] { recount_mana(null_thing()); }, std::move(c));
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
  against_touch_every_slot(state, [] { world_tick(); }, turns_from_here("CreatureTurns", 16));
}
BENCHMARK(BM_CreatureTurns);

// Output: the hashes of 16 runs, one after the other, and of the world one
// turn on (a hash that does not see the world move differs there). After
// each run, outside the timing, a thing moves a step, so that every hash is
// of another world, as every turn's is.
void BM_WorldHash(benchmark::State& state) {
  make_full_world();
  auto copy = std::make_shared<WorldCopy>();
  copy->take();
  static bench_check::Digest hashes;
  static uint32_t moves = 0;
  bench_check::Chunks c;
  c.name = "WorldHash";
  c.word = "hashes";
  c.runs = 16;
  c.start = [](int64_t) {
    hashes = {};
    moves = 0;
  };
  c.each = [](int64_t) {
    ++thing_at(1 + int(moves * 131 % (kThingSlots - 1)))->pos.x;
    ++moves;
  };
  c.digest = [copy](int64_t) {
    world_tick();
    hashes.add_value(world_hash());
    copy->put_back();
    return hashes.value();
  };
  bench_check::against(state, "memcpy", [] { hashes.add_value(world_hash()); },
                       bench_yardstick::Memcpy(sizeof(WorldState)), std::move(c));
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
  against_touch_every_slot(state, [] { world_tick(); }, turns_from_here("BusyWorldTick", 64));
  state.counters["things_at_end"] = live_things();
}
BENCHMARK(BM_BusyWorldTick);

// A minute of the busy world's play, turn by turn as the frame loop runs
// them: virtual seconds per second of host CPU time (vs_real_time) and of
// wall time (wall_vs_real_time; the goal is 240 or more). Output: the
// world's hash after each second's 120 turns, taken outside the timing.
void BM_BusyWorldMinute(benchmark::State& state) {
  constexpr int kSeconds = 60;
  bench_check::Golden golden("BusyWorldMinute", "second");
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string lack = make_busy_world();
    if (!lack.empty()) {
      state.SkipWithError(lack.c_str());
      return;
    }
    state.ResumeTiming();
    for (int second = 1; second <= kSeconds; ++second) {
      const int64_t cpu0 = bench_yardstick::thread_cpu_ns();
      const auto wall0 = std::chrono::steady_clock::now();
      for (int t = 0; t < kTurnsPerSecond; ++t) {
        apply_player_inputs();
        world_tick();
        update_mana_goal_counters();
      }
      cpu += double(bench_yardstick::thread_cpu_ns() - cpu0) / 1e9;
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      state.PauseTiming();
      golden.expect(second, world_hash());
      state.ResumeTiming();
    }
  }
  double minutes = double(state.iterations()) * kSeconds / 60.0;
  state.counters["vs_real_time"] = cpu > 0 ? 60.0 * minutes / cpu : 0.0;
  state.counters["wall_vs_real_time"] = wall > 0 ? 60.0 * minutes / wall : 0.0;
}
BENCHMARK(BM_BusyWorldMinute)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
