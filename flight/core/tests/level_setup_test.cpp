// The whole level set-up over the sample levels, and what a missing level
// leaves the game with.
#include <cstring>
#include <vector>

#include "flight/core/level_setup.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/world_hash.h"
#include "tools/main_levels.h"
#include "tools/rnc_pack.h"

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
    std::vector<uint8_t> dat, tab;
    build_level_files(records, &dat, &tab);
    put_file("levels/dlevels.dat", dat);
    put_file("levels/dlevels.tab", tab);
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

TEST_F(LevelSetup, TheSameLevelSetsUpTheSameWorld) {
  game_state->level = 2;
  load_level();
  uint64_t first = world_hash();
  for (int turn = 0; turn < 50; ++turn) world_tick();
  reload_level();
  EXPECT_EQ(world_hash(), first) << "a restart builds the level as it was";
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
