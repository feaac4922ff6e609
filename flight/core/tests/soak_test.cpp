// Each sample level played for 20,000 turns by a script of steering, speed,
// hand choices and casting; afterwards, and every 1,000 turns on the way,
// every thing slot is either live or on the free stack exactly once.
#include <algorithm>
#include <string>
#include <vector>

#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "tools/main_levels.h"

namespace flight {

namespace {

constexpr int kSoakTurns = 20000;
constexpr int kCheckEvery = 1000;

class Soak : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kSampleLevels; ++n) {
      LevelRecord r;
      make_sample_level(n, &r);
      auto p = reinterpret_cast<const uint8_t*>(&r);
      records.emplace_back(p, p + sizeof r);
    }
    std::vector<uint8_t> dat, tab;
    build_level_files(records, &dat, &tab);
    put_file("levels/dlevels.dat", dat);
    put_file("levels/dlevels.tab", tab);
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
  for (int i = 1; i < kThingSlots; ++i) {
    if (thing_at(i)->thing_class != 0) seen[i] += 1;
    if (seen[i] != 1) return "slot " + std::to_string(i) + " neither live nor free";
  }
  return "";
}

// The script: a small generator of our own picks the next manoeuvre every
// few turns; the buttons and hand changes go into player 0's packet as the
// local keys and pointer would put them there.
struct Script {
  uint32_t r;
  int8_t steer_x = 0, steer_y = 0;
  uint8_t held = 0;

  int next(int n) {
    r = r * 1103515245u + 12345u;
    return int((r >> 16) % uint32_t(n));
  }

  void fill(InputPacket& p, int turn) {
    if (turn % 24 == 0) {
      steer_x = int8_t(next(3) == 0 ? next(255) - 127 : next(41) - 20);
      steer_y = int8_t(next(61) - 30);
      held = uint8_t(next(4) == 0 ? kButtonSlower : kButtonFaster);
      if (next(5) == 0) held |= uint8_t(next(2) ? kButtonStrafeLeft : kButtonStrafeRight);
    }
    p.steer_x = steer_x;
    p.steer_y = steer_y;
    p.buttons = held;
    if (next(6) == 0) p.buttons |= kButtonLeftSpell;
    if (next(9) == 0) p.buttons |= kButtonRightSpell;
    if (turn % 150 == 75) {
      p.command = uint8_t(next(2) ? kCommandLeftHand : kCommandRightHand);
      p.argument = uint8_t(next(24));
    } else if (turn % 500 == 250) {
      p.command = kCommandRespawn;
    }
  }
};

TEST_F(Soak, EverySampleLevelPlaysTwentyThousandTurnsWithoutLosingASlot) {
  for (int n = 0; n < kSampleLevels; ++n) {
    SCOPED_TRACE(testing::Message() << "level " << n);
    game_state->level = int16_t(n);
    load_level();
    ASSERT_EQ(slot_problem(), "") << "after the set-up";
    Script script{uint32_t(0xC0FFEE + n)};
    int most_live = 0;
    for (int turn = 1; turn <= kSoakTurns; ++turn) {
      if (world->packets[0].command == 0) script.fill(world->packets[0], turn);
      apply_player_inputs();
      world_tick();
      if (turn % kCheckEvery == 0) {
        ASSERT_EQ(slot_problem(), "") << "turn " << turn;
        int live = 0;
        for (int i = 1; i < kThingSlots; ++i) live += thing_at(i)->thing_class != 0;
        most_live = std::max(most_live, live);
      }
    }
    EXPECT_GT(most_live, 100) << "the level was populated";
  }
}

}  // namespace

}  // namespace flight
