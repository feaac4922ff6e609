// Each sample level played for 20,000 turns by a script of steering, speed,
// hand choices and casting, with the sample castles and houses and every
// creature model in play; afterwards, and every 1,000 turns on the way,
// every thing slot is either live or on the free stack exactly once. Each
// level also holds a grid of repeating triggers that release trees and
// stones whenever the wizard flies into their zones again, so the world
// fills up and new things take over the recyclable ones.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/creatures.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/tests/pilot_script.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

constexpr int kSoakTurns = 20000;
constexpr int kCheckEvery = 1000;
constexpr int kSpellLineTurns = 1200;

// From the end of the entry list, which the sample levels leave empty.
// A grid of repeating inside triggers 40 cells apart, each holding back two
// trees and a stone under a key of its own; and a chain of 300 one-shot
// triggers, each releasing two trees, a stone and the next trigger, which
// fills the world within some thousands of turns.
void add_tree_triggers(LevelRecord* level) {
  int next = kLevelThingEntries - 1;
  auto add = [&](int cls, int model, int x, int y, uint16_t key, int16_t size, uint16_t value) {
    level->things[next--] = level_entry(cls, model, x, y, key, size, int16_t(value));
  };
  auto held_back = [&](int x, int y, uint16_t key) {
    add(kClassScenery, 0, x + 1, y, key, 0, 0);
    add(kClassScenery, 0, x, y + 1, key, 0, 0);
    add(kClassScenery, 1, x - 1, y, key, 0, 0);
  };
  uint16_t key = 0x6000;
  for (int gy = 0; gy < 4; ++gy) {
    for (int gx = 0; gx < 4; ++gx, ++key) {
      int x = 68 + 40 * gx, y = 10 + 40 * gy;
      add(kClassTrigger, gx % 2 ? 2 : 7, x, y, 0, 10, key);
      held_back(x, y, key);
    }
  }
  // The chain: one shot outside triggers (kinds 1, 6, 10) with no zone.
  static const int kChainKinds[3] = {1, 6, 10};
  uint16_t before = 0;
  for (int g = 0; g < 300; ++g, ++key) {
    add(kClassTrigger, kChainKinds[g % 3], 0, 0, before, 0, key);
    held_back(2 + g % 250, 250 - g / 50, key);
    before = key;
  }
}

class Soak : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    put_sample_levels(add_tree_triggers);
    load_sample_building_table();
  }
  void TearDown() override {
    unload_building_table();
    PcWorldTest::TearDown();
  }
};

// What is wrong with the slots, or "" when the free stack and the live
// things account for each of them once.
std::string slot_problem() {
  std::vector<int> seen(kThingSlots, 0);
  if (world->free_top < -1 || world->free_top >= kThingSlots - 1) return "free top " + std::to_string(world->free_top);
  for (int k = 0; k <= world->free_top; ++k) {
    Thing* t = world->free_stack[k].get();
    if (t < thing_at(1) || t > thing_at(kThingSlots - 1)) return "a free stack entry outside the slots";
    int i = thing_index(t);
    if (t->thing_class != 0) return "live slot " + std::to_string(i) + " on the free stack";
    if (seen[i]++) return "slot " + std::to_string(i) + " twice on the free stack";
  }
  // The recyclable stack may still name things deleted since it was built
  // (taking over checks them again), but only slots.
  if (world->recycle_top < -1 || world->recycle_top >= kThingSlots - 1)
    return "recyclable top " + std::to_string(world->recycle_top);
  for (int k = 0; k <= world->recycle_top; ++k) {
    Thing* t = world->recycle_stack[k].get();
    if (t < thing_at(1) || t > thing_at(kThingSlots - 1)) return "a recyclable stack entry outside the slots";
  }
  for (int i = 1; i < kThingSlots; ++i) {
    if (thing_at(i)->thing_class != 0) seen[i] += 1;
    if (seen[i] != 1) return "slot " + std::to_string(i) + " neither live nor free";
  }
  return "";
}

// The script: a small generator of our own picks the next manoeuvre every
// few turns; the buttons and hand changes go into player 0's packet as the
// local keys and pointer would put them there.
struct SoakScript : PilotScript {
  void fill(InputPacket& p, int turn) {
    if (turn < kSpellLineTurns) {  // straight along the line of spells ahead
      p.buttons = kButtonFaster;
      return;
    }
    fly(p, turn, 24, 6, 9);
    if (turn % 150 == 75) {
      p.command = uint8_t(next(2) ? kCommandLeftHand : kCommandRightHand);
      p.argument = uint8_t(next(24));
    } else if (local_wizard()->health < 0 && local_wizard()->state == 3) {
      p.command = kCommandRebirth;
    }
  }
};

TEST_F(Soak, EverySampleLevelPlaysTwentyThousandTurnsWithoutLosingASlot) {
  for (int n = 0; n < kSampleLevels; ++n) {
    SCOPED_TRACE(testing::Message() << "level " << n);
    game_state->level = int16_t(n);
    load_level();
    ASSERT_EQ(slot_problem(), "") << "after the set-up";
    SoakScript script{{uint32_t(0xC0FFEE + n)}};
    int most_live = 0;
    std::set<int> models;
    for (int turn = 1; turn <= kSoakTurns; ++turn) {
      if (world->packets[0].command == 0) script.fill(world->packets[0], turn);
      apply_player_inputs();
      world_tick();
      // Every turn at first: the village's folk soon go into its houses.
      if (turn % 100 == 0 || turn < 100) {
        for (int i = 1; i < kThingSlots; ++i)
          if (thing_at(i)->thing_class == kClassCreature) models.insert(thing_at(i)->model);
      }
      if (turn % kCheckEvery == 0) {
        ASSERT_EQ(slot_problem(), "") << "turn " << turn;
        int live = 0;
        for (int i = 1; i < kThingSlots; ++i) live += thing_at(i)->thing_class != 0;
        most_live = std::max(most_live, live);
      }
    }
    EXPECT_EQ(most_live, kThingSlots - 1) << "the world filled up";
    // The first level leaves out the hunters and has no rival castle with
    // guard archers; the others hold every model.
    if (n != 0) {
      for (int m = 0; m < kCreatureModels; ++m) EXPECT_TRUE(models.count(m)) << "model " << m << " in play";
    }
    int spells = 0;
    for (const auto& s : world->players[0].wizard_control.owned_spells) spells += int32_t(s) != -1;
    EXPECT_GT(spells, 0) << "spells were taken on the way";
  }
}

}  // namespace

}  // namespace flight
