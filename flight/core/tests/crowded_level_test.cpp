// The crowded sample level in the running world: its stones, dolmens and
// cottages, its walled yards laid as their plans say (walls raised, paving
// and gaps left at the ground's height), and a trigger of every kind
// releasing its things when its condition comes about in play.
#include <cstring>
#include <vector>

#include "flight/core/computer_wizards.h"
#include "flight/core/geometry.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/spells.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/ring_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"
#include "tools/main/main_levels.h"

namespace flight {
namespace {

constexpr int kCrowded = 3;
constexpr int kRiverCountry = 0;  // the same ground without the crowd

class CrowdedLevel : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    put_sample_levels();
    load_sample_building_table();
  }
  void TearDown() override {
    unload_building_table();
    PcWorldTest::TearDown();
  }

  static void start(int n) {
    game_state->level = int16_t(n);
    load_level();
    apply_player_inputs();  // every player joins
  }
  static void turns(int n) {
    for (int i = 0; i < n; ++i) {
      apply_player_inputs();
      world_tick();
    }
  }

  static int count(int cls, int model) {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class == cls && thing_at(i)->model == model;
    return n;
  }
  // Things of a class and model standing on the cell.
  static int count_at(int cls, int model, int x, int y) {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      n += t->thing_class == cls && t->model == model && (uint16_t(t->pos.x) >> 8) == x && (uint16_t(t->pos.y) >> 8) == y;
    }
    return n;
  }
  // The trigger of a kind still waiting (not marked to go).
  static Thing* trigger(int kind) {
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == kClassTrigger && t->model == kind && !(t->flags & kThingDeleteMark)) return t;
    }
    return nullptr;
  }
  static Thing* wizard_of(int player) { return thing_at(world->players[player].wizard); }
};

TEST_F(CrowdedLevel, SixPlayersStonesDolmensCottagesAndWalledYardsLaidAsTheirPlansSay) {
  start(kRiverCountry);
  std::vector<uint8_t> ground(height_map, height_map + kMapCells);
  start(kCrowded);
  EXPECT_EQ(world->player_count, 6);
  for (int j = 1; j < 6; ++j) {
    EXPECT_TRUE(world->players[j].computer_player) << j;
    EXPECT_EQ(world->players[j].wizard_control.ai_aggression, 230 + 20 * j) << "kept as the level gives it";
  }
  EXPECT_GE(count(2, 1), 16) << "stones";
  EXPECT_EQ(count(2, 2), 6) << "dolmens";
  EXPECT_EQ(count(2, 3), 6) << "bad stones";
  EXPECT_EQ(count(2, 4) + count(2, 5), 8) << "cottages";

  turns(40);  // the yards have risen
  int yards = 0;
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* b = thing_at(i);
    if (b->thing_class != kClassEffect || b->model != 45 || b->kind < 33) continue;
    SCOPED_TRACE(testing::Message() << "yard of plan " << int(b->kind));
    yards += 1;
    // The 7 x 6 plan centred on the building's corner.
    const int x0 = ((uint16_t(b->pos.x) + 128) >> 8) - 3, y0 = ((uint16_t(b->pos.y) + 128) >> 8) - 3;
    auto at = [&](int x, int y) { return map_index(x0 + x, y0 + y); };
    // Paving, corners, the gate and the well are not shaped: they keep the
    // ground's height but for the smoothing round the finished site.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) {
        bool wall = (x == 0 || x == 6 || y == 0 || y == 5) && !((x == 0 || x == 6) && (y == 0 || y == 5));
        bool gap = (x == 3 && y == 5) || (x == 1 && y == 4);
        bool house = x >= 3 && x <= 4 && y >= 1 && y <= 2;
        if ((wall && !gap) || house) continue;
        EXPECT_NEAR(height_map[at(x, y)], ground[size_t(at(x, y))], 8) << x << "," << y;
      }
    // The wall stands 12 and 16 above the site, by turns, and the gate is
    // a gap in it.
    for (int x = 1; x < 5; ++x) EXPECT_EQ(height_map[at(x, 0)] - height_map[at(x + 1, 0)], (x % 2 == 1 ? 4 : -4)) << x;
    EXPECT_GE(height_map[at(2, 5)] - height_map[at(3, 5)], 6);
    EXPECT_GE(height_map[at(4, 5)] - height_map[at(3, 5)], 6);
  }
  EXPECT_EQ(yards, 4);
}

TEST_F(CrowdedLevel, EachTriggerReleasesItsThingsWhenItsConditionComesAbout) {
  start(kCrowded);
  const int sx = 128, sy = 64;  // the first player's start
  Thing* me = wizard_of(0);
  ASSERT_EQ(me->model, 0);
  // Nothing waits before its trigger.
  EXPECT_EQ(count_at(12, 0, sx + 3, sy + 3), 0);
  EXPECT_EQ(count_at(5, 16, 128, 128), 0);

  // Outside the far box and inside its own: within eight turns the far
  // box's spells are released once, and the box round the start gives a
  // fireball and waits.
  turns(9);
  EXPECT_EQ(trigger(1), nullptr) << "a once trigger goes";
  for (int m = 8; m <= 10; ++m) EXPECT_EQ(count_at(12, m, sx - 6 + 6 * (m - 8), sy + 8), 1) << m;
  EXPECT_EQ(count_at(12, 0, sx + 3, sy + 3), 1);
  ASSERT_NE(trigger(2), nullptr) << "a repeating one stays";
  // The repeating outside box round the stone circle: its stone comes
  // once, and with the other wizards outside it it never rearms.
  EXPECT_EQ(count_at(2, 1, 110, 31), 1);
  ASSERT_NE(trigger(3), nullptr);
  EXPECT_EQ(trigger(3)->counter, 10);

  // Away from the start for ten turns and back: a second fireball.
  const Position home = me->pos;
  for (int i = 0; i < 20; ++i) {
    me->pos.x = uint16_t(sx * 256);
    me->pos.y = uint16_t((sy + 40) * 256);
    turns(1);
  }
  EXPECT_EQ(trigger(2)->counter, 0) << "rearmed";
  EXPECT_EQ(count_at(12, 0, sx + 3, sy + 3), 1);
  for (int i = 0; i < 9; ++i) {
    me->pos = home;
    turns(1);
  }
  EXPECT_EQ(count_at(12, 0, sx + 3, sy + 3), 2);
  EXPECT_EQ(trigger(3)->counter, 10);
  EXPECT_EQ(count_at(2, 1, 110, 31), 1);

  // The level won by a player with a castle: the castle spell's source,
  // and the won mark taken back.
  ASSERT_NE(trigger(4), nullptr);
  turns(3);
  EXPECT_EQ(count_at(12, 16, sx, sy - 2), 0) << "not before";
  world->players[0].wizard_control.castle = world->players[1].wizard_control.castle;
  world->players[0].status = int16_t(world->players[0].status | kStatusWon);
  turns(1);
  EXPECT_EQ(trigger(4), nullptr);
  EXPECT_EQ(count_at(12, 16, sx, sy - 2), 1);
  EXPECT_EQ(world->players[0].status & kStatusWon, 0);

  // The crabs killed: sixteen turns on, two come back to the shore.
  auto kill = [](auto which) {
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == kClassCreature && which(int(t->model))) mark_thing_for_deletion(t);
    }
  };
  ASSERT_NE(trigger(13 + 5), nullptr);
  kill([](int m) { return m == 5; });
  int back = -1;
  for (int turn = 1; turn <= 30 && back < 0; ++turn) {
    turns(1);
    if (count_at(5, 5, 204, 146) + count_at(5, 5, 208, 146) == 2) back = turn;
  }
  EXPECT_GE(back, 16);
  EXPECT_LE(back, 18);
  EXPECT_EQ(trigger(13 + 5), nullptr);

  // Every foe gone (the towns' folk and guards stay): the big dragon.
  ASSERT_NE(trigger(30), nullptr);
  int dragon = -1;
  for (int turn = 1; turn <= 40 && dragon < 0; ++turn) {
    if (count(5, 16) == 0) kill([](int m) { return m <= 11; });
    else if (turn == 1) kill([](int m) { return m <= 11 || m == 16; });
    turns(1);
    if (trigger(30) == nullptr) dragon = turn;
  }
  EXPECT_GE(dragon, 16);
  EXPECT_GE(count_at(5, 16, 128, 128), 1);
}


// The rivals in play: a computer wizard of a great castle fires the volcano
// shot at a rival of its own choosing and the shot's quake column ends in a
// volcano of that wizard's; a computer wizard hurt below half its health
// goes home unseen, and no rival picks it while it is.
TEST_F(CrowdedLevel, ComputerWizardsRaiseVolcanoesAndGoHomeUnseenInPlay) {
  use_sample_search_rings();
  start(kCrowded);
  auto computer_player_of = [](int owner) {
    for (int j = 1; j < int(world->player_count); ++j)
      if (world->players[j].wizard == owner) return j;
    return 0;
  };
  int shooter = 0, raised_by = 0, unseen = 0, turn = 0;
  for (; turn < 3 * 60 * 120 && !(shooter && raised_by && unseen); ++turn) {
    turns(1);
    for (Thing* m = game_state->missile_list.get(); m && m != null_thing() && !shooter; m = m->next.get())
      if (m->model == 4) shooter = computer_player_of(m->owner);
    for (int i = 1; i < kThingSlots && shooter && !raised_by; ++i) {
      const Thing* v = thing_at(i);
      if (v->thing_class == kClassEffect && v->model == 18) raised_by = computer_player_of(v->owner);
    }
    for (int j = 1; j < int(world->player_count); ++j) {
      const Thing* w = wizard_of(j);
      if (w->state != 1 || !(w->flags & kThingHidden)) continue;
      if (!unseen) {
        unseen = j;
        SCOPED_TRACE(testing::Message() << "player " << j << " unseen at turn " << turn);
        EXPECT_EQ(world->players[j].wizard_control.ai_goal, kGoalHome);
        EXPECT_LT(w->health, w->max_health / 2 + 600) << "it went unseen while hurt";
      }
      for (int k = 1; k < int(world->player_count); ++k) {
        if (k == j) continue;
        EXPECT_NE(ai_pick_rival_wizard(wizard_of(k)), w) << "player " << k << " picked unseen " << j;
      }
    }
  }
  EXPECT_NE(shooter, 0) << "no computer wizard fired a volcano in " << turn << " turns";
  EXPECT_NE(raised_by, 0) << "no computer wizard's volcano rose";
  EXPECT_NE(unseen, 0) << "no computer wizard went home unseen";
  drop_search_rings();
}

// A computer wizard hurt below half its health away from its castle turns
// for home and casts invisibility; while it is unseen no rival picks it.
TEST_F(CrowdedLevel, AComputerWizardHurtAwayFromHomeTurnsForHomeUnseen) {
  start(kCrowded);
  turns(600);  // the castles stand
  const int player = 2;
  Thing* w = wizard_of(player);
  WizardControl& c = world->players[player].wizard_control;
  Thing* castle = live_thing(c.castle);
  ASSERT_NE(castle, nullptr);
  ASSERT_NE(c.spell_by_model[kSpellInvisibility], 0);
  Thing* invisibility = thing_at(c.spell_by_model[kSpellInvisibility]);
  // Out in the field with mana to spare, and hit hard by a rival.
  Position field = castle->pos;
  field.x = uint16_t(field.x + 12000);
  field.z = int16_t(ground_height_at(field) + 1024);
  move_thing(w, field);
  c.protect_turns = 0;
  w->mana = w->mana_total = std::max<int32_t>(w->mana_total, 40000);
  add_pending_damage(wizard_of(3), w, 0, uint16_t(w->max_health * 3 / 4));

  int turn = 0;
  for (; turn < 8 && !(w->flags & kThingHidden); ++turn) turns(1);
  ASSERT_TRUE(w->flags & kThingHidden) << "not unseen after " << turn << " turns";
  EXPECT_LT(w->health, w->max_health / 2 + 600) << "it went unseen while hurt";
  EXPECT_EQ(c.ai_goal, kGoalHome);
  EXPECT_EQ(live_thing(w->ai_goal_target()), castle);
  EXPECT_EQ(w->target_heading, heading_to(w->pos, castle->pos)) << "it turns for home";
  // Unseen for the spell's time (its heal soon sends it hunting again), and
  // no rival picks it meanwhile.
  int hidden = 0;
  for (; turn < 400; ++turn) {
    turns(1);
    if (!(w->flags & kThingHidden)) break;
    hidden += 1;
    EXPECT_GT(invisibility->countdown, 0);
    for (int j = 1; j < int(world->player_count); ++j) {
      if (j == player) continue;
      EXPECT_NE(ai_pick_rival_wizard(wizard_of(j)), w) << "player " << j << " at turn " << turn;
    }
  }
  EXPECT_GE(hidden, 200);
  EXPECT_LT(hidden, 260);
}

}  // namespace
}  // namespace flight
