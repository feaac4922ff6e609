// The whole level set-up over the sample levels, and what a missing level
// leaves the game with.
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "flight/core/creatures.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/world_hash.h"
#include "flight/core/world_queries.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

class LevelSetup : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    write_levels();
  }

  void write_levels() {
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kSampleLevels; ++n) {
      LevelRecord r;
      make_sample_level(n, &r);
      auto p = reinterpret_cast<const uint8_t*>(&r);
      std::vector<uint8_t> plain(p, p + sizeof r);
      records.push_back(n == 0 ? plain : rnc_pack(plain));
    }
    put_level_files(records);
  }

  static int live_things() {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class != 0;
    return n;
  }
};

TEST_F(LevelSetup, EachSampleLevelLoadsAndRunsTwoThousandTurns) {
  for (int n = 0; n < kSampleLevels; ++n) {
    game_state->level = int16_t(n);
    load_level();
    LevelRecord want;
    make_sample_level(n, &want);
    EXPECT_EQ(world->level.landscape_seed, want.landscape_seed) << n;
    EXPECT_EQ(world->player_count, uint16_t(want.level_player_count)) << n;
    for (int i = 1; i < kLevelThingEntries; ++i) {
      uint16_t key = world->level.things[i].trigger_key;
      if (world->level.things[i].thing_class != 0) {
        ASSERT_TRUE(key != 0 && key != kLevelFeatureKey) << "level " << n << " entry " << i << " not consumed";
      }
    }
    for (int turn = 0; turn < 2000; ++turn) world_tick();
    EXPECT_LE(live_things(), kThingSlots - 1);
  }
}

// Cells between two corners across the map's wrapping edges.
double cells_apart(int x1, int y1, int x2, int y2) {
  int dx = (x1 - x2) & 255, dy = (y1 - y2) & 255;
  dx = dx > 128 ? 256 - dx : dx;
  dy = dy > 128 ? 256 - dy : dy;
  return std::sqrt(double(dx * dx + dy * dy));
}

// The sample levels' creatures: each starts on ground its model moves on (the
// kraken at sea), the fighting ones far from the players' starts, and over
// the first turns every model is in play; the rivals' castles, which keep
// guard archers (five on the crowded level), and a village of six houses.
TEST_F(LevelSetup, TheSampleLevelsHoldEveryCreatureModelAVillageAndCastles) {
  load_sample_building_table();
  const std::set<int> peaceful = {4, 12, 13, 14, 15};  // archers shoot marked wizards only
  for (int n = 0; n < kSampleLevels; ++n) {
    SCOPED_TRACE(testing::Message() << "level " << n);
    game_state->level = int16_t(n);
    load_level();
    LevelRecord record;
    make_sample_level(n, &record);
    std::vector<std::pair<int, int>> starts;
    for (int i = 1; i < kLevelThingEntries; ++i) {
      const LevelThingEntry& e = record.things[i];
      if (e.thing_class == kClassWizard && e.model >= 4 && e.model < 4 + record.level_player_count)
        starts.emplace_back(e.cell_x, e.cell_y);
    }
    ASSERT_EQ(starts.size(), size_t(record.level_player_count));
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class != kClassCreature || t->state == kCreatureSegmentState) continue;
      int cx = uint16_t(t->pos.x) >> 8, cy = uint16_t(t->pos.y) >> 8;
      EXPECT_EQ(move_blocked(t, t->pos, MOVE_TEST_TERRAIN), 0u) << "model " << int(t->model) << " at " << cx << "," << cy;
      if (peaceful.count(t->model)) continue;
      for (auto [sx, sy] : starts)
        EXPECT_GE(cells_apart(cx, cy, sx, sy), 50.0) << "model " << int(t->model) << " at " << cx << "," << cy;
    }

    std::set<int> models;
    for (int turn = 0; turn < 400; ++turn) {
      apply_player_inputs();
      world_tick();
      for (int i = 1; i < kThingSlots; ++i)
        if (thing_at(i)->thing_class == kClassCreature) models.insert(thing_at(i)->model);
    }
    // The first level leaves out the hunters (bee, emu rider, genie, big
    // dragon), and with one player it has no rival castle and so no guard
    // archers.
    const std::set<int> not_on_the_first = {2, 10, 11, 15, 16};
    for (int m = 0; m < kCreatureModels; ++m) {
      if (n == 0 && not_on_the_first.count(m)) continue;
      EXPECT_TRUE(models.count(m)) << "model " << m;
    }
    int houses = 0, castles = 0, guards = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      houses += t->thing_class == kClassEffect && t->model == 45;
      castles += t->thing_class == kClassWizard && t->model == 2 && t->castle_level() >= 3;
      guards += t->thing_class == kClassCreature && t->model == 15 && t->state != 95;
    }
    EXPECT_GE(houses, 6) << "and the builders add more";
    EXPECT_EQ(castles, record.level_player_count - 1) << "a castle for each rival";
    if (n != 0) {
      EXPECT_GE(guards, 4) << "the guards keep to the castle's courtyard";
    }
  }
  unload_building_table();
}

TEST_F(LevelSetup, TheSameLevelSetsUpTheSameWorld) {
  game_state->level = 2;
  load_level();
  uint64_t first = world_hash();
  for (int turn = 0; turn < 50; ++turn) world_tick();
  reload_level();
  EXPECT_EQ(world_hash(), first) << "a restart builds the level as it was";
}

// Only the local machine hides the lying spells its player holds; a spell
// taken up and freed keeps that bit in its slot until the slot is used again,
// so the machines of a network game must hash the freed slot alike.
TEST_F(LevelSetup, AFreedSpellHidingOnOneMachineOnlyHashesAlike) {
  game_state->level = 2;
  load_level();
  Thing* s = nullptr;
  for (int i = 1; i < kThingSlots && !s; ++i)
    if (thing_at(i)->thing_class == kClassSpell) s = thing_at(i);
  ASSERT_NE(s, nullptr) << "level 2 has lying spells";
  s->flags &= ~kThingNotDrawn;
  delete_thing(s);
  const uint64_t elsewhere = world_hash();
  s->flags |= kThingNotDrawn;  // the same freed slot on the holder's machine
  EXPECT_EQ(world_hash(), elsewhere);
  s->flags |= kThingHidden;    // but what every machine writes still counts
  EXPECT_NE(world_hash(), elsewhere);
}

TEST_F(LevelSetup, PlayerCountComesFromTheRecordOutsideANetworkGame) {
  struct Case {
    int16_t record_count;
    bool network;
    bool reload;
    uint16_t want;
  } cases[] = {
      {4, false, false, 4}, {4, true, false, 3}, {4, true, true, 4},
      {0, false, false, 1}, {-5, false, false, 1}, {9, false, false, 8}, {32767, false, true, 8},
  };
  for (const Case& c : cases) {
    LevelRecord r;
    make_sample_level(0, &r);
    r.level_player_count = c.record_count;
    auto p = reinterpret_cast<const uint8_t*>(&r);
    std::vector<uint8_t> dat(p, p + sizeof r), tab = {0, 0, 0, 0};
    uint32_t end = uint32_t(sizeof r);
    for (int i = 0; i < 4; ++i) tab.push_back(uint8_t(end >> (8 * i)));
    put_file("levels/dlevels.dat", dat);
    put_file("levels/dlevels.tab", tab);
    world->player_count = 3;
    game_state->level = 0;
    game_state->flags0 = c.network ? kFlags0NetworkGame : 0;
    if (c.reload) reload_level();
    else load_level();
    EXPECT_EQ(world->player_count, c.want) << c.record_count << (c.network ? " network" : "")
                                           << (c.reload ? " reload" : "");
  }
}

TEST_F(LevelSetup, AMissingLevelGivesTheEmptyLevel) {
  game_state->level = 0;
  load_level();
  std::filesystem::remove(drive_c / "levels/dlevels.dat");
  for (int16_t level : {int16_t(0), int16_t(7)}) {
    game_state->level = level;
    world->player_count = 0;
    load_level();
    LevelRecord empty;
    make_empty_level(&empty);
    EXPECT_EQ(std::memcmp(&world->level, &empty, sizeof empty), 0);
    EXPECT_EQ(world->player_count, 1) << "one player, whose commands are applied";
    EXPECT_EQ(live_things(), 0);
    for (int turn = 0; turn < 100; ++turn) world_tick();
  }
  write_levels();
  game_state->level = 99;  // beyond the table of a level file that is there
  load_level();
  EXPECT_EQ(world->level.level_player_count, 1);
}

TEST_F(LevelSetup, ClearingTheWorldKeepsTheRecordAndTheSettings) {
  game_state->level = 1;
  load_level();
  LevelRecord record = world->level;
  game_state->flags1 = kFlags1CheatsOn | 0x40 | kFlags1DirectStart;
  game_state->flags2 = kFlags2Paused;
  game_state->speed_mode = 2;
  world->reflections = 1;
  work_area()->fill(0x55);
  clear_world_state();
  EXPECT_EQ(live_things(), 0);
  EXPECT_EQ(game_state->flags1, kFlags1DirectStart);
  EXPECT_EQ(game_state->flags2, 0);
  EXPECT_EQ(game_state->speed_mode, 0);
  EXPECT_EQ(world->reflections, 1);
  EXPECT_EQ(std::memcmp(&world->level, &record, sizeof record), 0);
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(height_map[i] | cell_flag_map[i] | cell_thing_map[i], 0);
  EXPECT_EQ(work_area()->at(63999), 0);
  EXPECT_EQ(work_area()->at(64000), 0x55);
}

}  // namespace

}  // namespace flight
