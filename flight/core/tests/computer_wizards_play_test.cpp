// Computer wizards in the running world: sample levels with a computer player
// played for some thousands of turns. With a starting castle the computer's
// wizard raises it; without one it founds one.
#include <algorithm>
#include <vector>

#include "flight/core/castles.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

constexpr int kPlayTurns = 2000;

class ComputerWizardsPlay : public PcWorldTest {
 protected:
  // The sample levels, and after them the same levels without starting castles.
  void SetUp() override {
    PcWorldTest::SetUp();
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < 2 * kSampleLevels; ++n) {
      LevelRecord r;
      make_sample_level(n % kSampleLevels, &r);
      if (n >= kSampleLevels) {
        for (auto& level : r.start_castle_level) level = 0;
      }
      auto p = reinterpret_cast<const uint8_t*>(&r);
      records.emplace_back(p, p + sizeof r);
    }
    put_level_files(records);
    load_sample_building_table();
  }

  void TearDown() override {
    unload_building_table();
    PcWorldTest::TearDown();
  }

  static Thing* castle_of_player(int j) {
    Thing* k = live_thing(world->players[j].wizard_control.castle);
    return k && k->thing_class == kClassWizard && k->model == 2 ? k : nullptr;
  }
};

TEST_F(ComputerWizardsPlay, TheComputersWizardRaisesItsCastleOrFoundsOne) {
  struct Case {
    int level;
    bool starts_with_castle;
  };
  for (Case c : {Case{1, true}, Case{2, true}, Case{kSampleLevels + 1, false}, Case{kSampleLevels + 2, false}}) {
    SCOPED_TRACE(c.level);
    game_state->level = int16_t(c.level);
    load_level();
    apply_player_inputs();  // every player joins; the castles are laid
    ASSERT_GE(world->player_count, 2);
    ASSERT_TRUE(world->players[1].computer_player);
    ASSERT_EQ(thing_at(world->players[1].wizard)->model, 1);
    Thing* first = castle_of_player(1);
    ASSERT_EQ(first != nullptr, c.starts_with_castle);
    int start_level = first ? int(first->castle_level()) : -1;
    int top_level = start_level;
    for (int turn = 0; turn < kPlayTurns; ++turn) {
      if (turn > 0) apply_player_inputs();
      world_tick();
      if (Thing* k = castle_of_player(1)) top_level = std::max<int>(top_level, k->castle_level());
    }
    EXPECT_GT(top_level, start_level) << "a castle founded or raised";
  }
}

}  // namespace

}  // namespace flight
