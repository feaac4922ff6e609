// Castles and balloons on hand-placed things: foundations, the values of each
// level, hits, lowering and the rebuild countdowns, growth requests, balloons
// fetching and unloading mana, and the mana count of every turn.
#include <array>
#include <random>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/castles.h"
#include "flight/core/geometry.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// Every sound request heard through the hook installed in SetUp, as {thing, player, sound id};
// tests clear it before the step whose sounds they count.
std::vector<std::array<int32_t, 3>> heard;  // thing, player, sound

// Runs castle and balloon states directly on hand-placed things. The sound hook is swapped for a
// recorder and restored in TearDown, so tests that follow get the original hook back.
class Castles : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    saved_sounds = sound_requests;
    heard.clear();
    // The lambda captures nothing, so it can only append to the namespace-level list.
    sound_requests.play_sound_at = [](int32_t thing, int32_t player, int32_t id) { heard.push_back({thing, player, id}); };
  }

  void TearDown() override {
    sound_requests = saved_sounds;
    PlayersTest::TearDown();
  }

  // Player i's castle spell, as a pickup gives it.
  static Thing* give_castle_spell(int i = 0) {
    // The spell thing is linked to its carrier and put in owned slot 0 before rebuild_spell_index
    // runs, so the rebuilt index can see it.
    Thing* s = thing_create(wizard(i)->pos, kClassSpell, kSpellCastle);
    EXPECT_NE(s, nullptr);
    s->spell_carrier() = thing_index(wizard(i));
    control(i).owned_spells[0] = thing_index(s);
    rebuild_spell_index(wizard(i));
    return s;
  }

  // Gives one thing a single turn by calling the handler of its class and state row, without the
  // rest of the world's turn.
  static void run(Thing* t) { thing_state_row(t->thing_class, t->state)->handler(t); }

  // A mana ball laid by hand, as the effects make them.
  static Thing* ball_at(Position p, int32_t mana, uint16_t owning_wizard) {
    // Sized 32 x 32 with box_low 0, so the tests' balloons and castles can reach it like a ball
    // the effects make.
    Thing* b = make(kClassEffect, kManaBallModel, 41, p);
    b->mana = mana;
    b->owning_wizard = owning_wizard;
    set_thing_size(b, 32, 32);
    b->box_low = 0;
    return b;
  }

  // Counts the nonzero slots in the player's balloon list.
  static int balloons_of(int i = 0) {
    int n = 0;
    for (uint16_t b : control(i).balloons) n += b != 0;
    return n;
  }

  SoundRequests saved_sounds{};
};

// The base corner drops the fractions of the shot. When cell x plus cell y is odd, x moves one
// cell on: (11, 20) sums to 31, so x becomes 12. Cell 255 becomes 256, which wraps to 0.
TEST_F(Castles, AFoundationOnAnOddCornerMovesOneCellAlongX) {
  play();
  struct Case {
    int x, y;      // where the founding shot landed
    int bx, by;    // the base corner
  } cases[] = {
      {10 * 256 + 40, 20 * 256 + 200, 10 * 256, 20 * 256},
      {11 * 256 + 255, 20 * 256, 12 * 256, 20 * 256},
      {11 * 256, 21 * 256 + 17, 11 * 256, 21 * 256},
      {255 * 256 + 8, 0, 0, 0},  // the move wraps round the map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Thing* k = thing_create(at(c.x, c.y), kClassWizard, kCastleModel);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(uint16_t(k->aim.x), c.bx);
    EXPECT_EQ(uint16_t(k->aim.y), c.by);
    EXPECT_EQ(uint16_t(k->pos.x), c.bx) << "it stands on its base corner";
    EXPECT_EQ(uint16_t(k->pos.y), c.by);
    EXPECT_EQ(cell_thing_map[cell_of(k->aim)], thing_index(k));
    // A new castle waits in state 5, build phase 0, at level 0, holding its creation health of
    // 40000.
    EXPECT_EQ(k->state, 5);
    EXPECT_EQ(k->build_phase(), 0) << "raised to level 1 on its first turn";
    EXPECT_EQ(k->castle_level(), 0);
    EXPECT_EQ(k->health, 40000);
    EXPECT_EQ(k->damage_mask, 33);
    EXPECT_EQ(k->animation, DRAW_SCALED_FLAG_01);
    // Each case's castle is removed so the next case starts without it.
    mark_thing_for_deletion(k);
    delete_thing(k);
  }
}

TEST_F(Castles, ABalloonIsMadeIdleWithItsCapacityAndRow) {
  play();
  // The balloon starts idle in state 7, with 10000 health, a speed of 48 and a capacity of 10000.
  Thing* b = thing_create(at(0x5000, 0x5000, 900), kClassWizard, kBalloonModel);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->state, 7);
  EXPECT_EQ(b->health, 10000);
  EXPECT_EQ(b->speed, 48);
  EXPECT_EQ(b->mana_total, 10000);
  EXPECT_EQ(b->mana, 0);
  EXPECT_EQ(b->damage_mask, 1);
  EXPECT_EQ(b->params.get(), model_params_row(9));
  EXPECT_EQ(b->animation, DRAW_SCALED_BALLOON_01);
  Position before = b->pos;
  run(b);
  EXPECT_EQ(b->pos.z, before.z) << "state 7 does nothing";
}

// castle_capacity sets max health, health and capacity from the level, and also writes the
// capacity into the castle spell as its cost. The spell's per-turn mana becomes capacity /
// duration.
TEST_F(Castles, EachLevelGivesItsHealthCapacityAndCastleSpellCost) {
  play();
  Thing* spell = give_castle_spell();
  struct Case {
    int level;
    // The last two cases show a kept blow: -300 gives 40000 - 300 = 39700. -25000 would give
    // 15000, but health is raised to half the maximum, 20000.
    int32_t health_before, max_health, health, capacity;
  } cases[] = {
      {0, 40000, 40000, 40000, 5000},  // level 0 keeps the health of creation
      {1, 5, 20000, 20000, 10000},
      {2, 5, 40000, 40000, 20000},
      {3, 5, 40000, 40000, 40000},
      {4, 5, 60000, 60000, 80000},
      {5, 5, 60000, 60000, 160000},
      {6, 5, 80000, 80000, 320000},
      {7, 5, 80000, 80000, 30000000},
      // A castle lowered by a hit keeps the blow, up to half its health.
      {2, -300, 40000, 39700, 20000},
      {2, -25000, 40000, 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Thing* k = castle_at_level(0, 0);
    k->castle_level() = int16_t(c.level);
    k->health = c.health_before;
    castle_capacity(k);
    EXPECT_EQ(k->max_health, c.max_health);
    EXPECT_EQ(k->health, c.health);
    EXPECT_EQ(k->mana_total, c.capacity);
    EXPECT_EQ(spell->mana_total, c.capacity) << "the castle spell costs the capacity";
    EXPECT_EQ(spell->mana, c.capacity / spell->duration);
    // The cost is spoiled first so the check proves that set_castle_spell_cost alone rewrites it
    // from the castle.
    spell->mana_total = 1;
    set_castle_spell_cost(k);
    EXPECT_EQ(spell->mana_total, c.capacity);
    mark_thing_for_deletion(k);
    delete_thing(k);
  }
}

// A level file may start a computer player's castle at any level up to 255.
TEST_F(Castles, AStartingCastleAboveTheTopLevelIsTakenAsTheTop) {
  // A start value L gives level min(L, 8) - 1. So 3 gives level 2, and 8, 9 and 255 all give the
  // top, level 7. The starting mana is the capacity, but no more than 320000.
  for (int start_level : {3, 8, 9, 255}) {
    SCOPED_TRACE(start_level);
    use_test_world();
    reset_free_things();
    std::memset(cell_flag_map, 1, sizeof cell_flag_map);
    world->level.player_starts[1].given_spells[kSpellCastle] = 1;
    world->level.player_starts[1].allowed_spells[kSpellCastle] = 1;
    world->level.start_castle_level[1] = uint8_t(start_level);
    start(2);
    apply_player_inputs();  // the players join; the castle's own turn comes later
    Thing* k = thing_at(control(1).castle);
    ASSERT_NE(control(1).castle, 0);
    ASSERT_EQ(k->model, 2);
    // For level 7, whose capacity is 30000000, the castle starts with 320000.
    int level = std::min(start_level, 8) - 1;
    EXPECT_EQ(k->castle_level(), level);
    EXPECT_EQ(k->mana_total, castle_levels[level].capacity);
    EXPECT_EQ(k->mana, std::min(castle_levels[level].capacity, 320000));
    EXPECT_EQ(k->max_health, castle_levels[level].max_health);
  }
}

// castle_take_hits returns 1 for a survived hit, 0 when nothing is pending, and 2 while health is
// below zero. 40000 - 5000 leaves 35000; a further 35001 leaves -1, and the hitter's id 123
// becomes the killer.
TEST_F(Castles, AHitLowersHealthAndFlashesTheOwnersPanel) {
  play();
  Thing* k = castle_at_level(3, 0);
  k->pending_damage[0] = {5000, 123};
  EXPECT_EQ(castle_take_hits(k), 1);
  EXPECT_EQ(k->health, 35000);
  EXPECT_EQ(control().castle_hit_flash, 4);
  EXPECT_EQ(k->pending_damage[0].owner, 0);
  EXPECT_EQ(castle_take_hits(k), 0);
  k->pending_damage[0] = {35001, 123};
  EXPECT_EQ(castle_take_hits(k), 2);
  EXPECT_EQ(k->killer, 123);
  EXPECT_EQ(castle_take_hits(k), 2) << "still below 0";
}

// A pending_damage[5] entry from the castle's owner asks it to grow; from any other owner it is
// only cleared. A level 7 castle never grows, so it stays standing in state 4.
TEST_F(Castles, OnlyTheOwnersRequestMakesACastleBelowTheTopGrow) {
  play();
  struct Case {
    int level;
    bool own;
    bool grows;
  } cases[] = {{0, true, true}, {3, true, true}, {6, true, true}, {7, true, false}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Thing* k = castle_at_level(c.level, 0);
    k->pending_damage[5] = {500, int16_t(c.own ? int(k->owner) : k->owner + 1)};
    run(k);
    EXPECT_EQ((k->flags & kCastleGrowRequested) != 0, c.grows);
    EXPECT_EQ(k->state, c.grows ? 5 : 4);
    EXPECT_EQ(k->pending_damage[5].owner, 0);
    mark_thing_for_deletion(k);
    delete_thing(k);
  }
}

// The other castle stands four cells along x, inside the box of the next level. The grow request
// is dropped at once with build phase 2, and the next turn returns the castle to standing at level
// 2.
TEST_F(Castles, ACastleWhoseNextSiteIsTakenStaysAtItsLevel) {
  play();
  Thing* spell = give_castle_spell();
  Thing* k = castle_at_level(2, 0);
  Thing* other = castle_at_level(1, 0, 0, at(0x6400, 0x6000));  // overlapping the next level's box
  control().castle = thing_index(k);
  other->owner = 999;
  // The class lists are rebuilt so the site test can find the other castle.
  rebuild_class_lists();
  k->flags |= kCastleGrowRequested;
  k->state = 5;
  k->build_phase() = 0;
  spell->countdown = 50;
  run(k);
  EXPECT_EQ(k->build_phase(), 2);
  EXPECT_EQ(k->flags & kCastleGrowRequested, 0u);
  run(k);
  EXPECT_EQ(k->state, 4);
  EXPECT_EQ(k->castle_level(), 2);
  EXPECT_EQ(spell->countdown, 0) << "the castle spell is free again";
}

// The other castle is only one cell away, yet a level 0 castle still goes ahead. On the same turn
// the flag's animation is offset by the owner's player index and kCastleFlagColoured is set.
TEST_F(Castles, ALevelZeroCastleGrowsWithoutTheSiteTest) {
  play();
  Thing* k = castle_at_level(0, 0);
  Thing* other = castle_at_level(1, 0, 0, at(0x6100, 0x6000));
  control().castle = thing_index(k);
  other->owner = 999;
  rebuild_class_lists();
  k->state = 5;
  k->build_phase() = 0;
  run(k);
  EXPECT_NE(k->build_phase(), 2) << "no site test at level 0";
  EXPECT_EQ(k->animation, DRAW_SCALED_FLAG_01 + control().player_index) << "the flag takes the owner's colour";
  EXPECT_NE(k->flags & kCastleFlagColoured, 0u);
}

// A grow request (or a new castle) brings the builder; the builder hands the
// castle back in build phase 2.
TEST_F(Castles, TheBuilderRaisesTheCastleOneLevel) {
  play();
  Thing* spell = give_castle_spell();
  // The builder model is created and deleted once first, so a failure to create builders shows up
  // here rather than as a missing builder below.
  Thing* probe = thing_create(at(0x100, 0x100), kClassEffect, 42);
  ASSERT_NE(probe, nullptr) << "the castle builder's creator";
  delete_thing(probe);
  Thing* k = castle_at_level(0, 0);
  k->state = 5;
  k->build_phase() = 0;
  k->flags |= kCastleGrowRequested;
  heard.clear();
  // One turn from build phase 0 with a request: the castle reaches level 1 with level 1's values,
  // enters build phase 4, notes the level for the player and plays sound 10.
  run(k);
  EXPECT_EQ(k->castle_level(), 1);
  EXPECT_EQ(k->state, 5);
  EXPECT_EQ(k->build_phase(), 4);
  EXPECT_EQ(k->flags & kCastleGrowRequested, 0u);
  EXPECT_EQ(k->mana_total, 10000);
  EXPECT_EQ(k->max_health, 20000);
  EXPECT_EQ(control().castle, thing_index(k));
  EXPECT_EQ(control().castle_level_note, 1);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back()[2], 10);
  Thing* builder = nullptr;
  for (int i = 1; i < kThingSlots; ++i)
    if (thing_at(i)->thing_class == kClassEffect && thing_at(i)->model == 42) builder = thing_at(i);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->linked_thing, thing_index(k));
  EXPECT_EQ(builder->owner, k->owner);
  EXPECT_EQ(builder->building_kind(), 1);
  EXPECT_EQ(builder->click_only, 0) << "a quick finish";
  EXPECT_NE(builder->flags & 0x10000, 0u) << "it clears the things in its way";
  EXPECT_EQ(uint16_t(builder->pos.x), uint16_t(k->aim.x));
  spell->countdown = 7;
  // Phase 2 is where the builder leaves the castle; the next turn makes the castle stand and frees
  // the castle spell.
  k->build_phase() = 2;  // as the builder leaves it
  run(k);
  EXPECT_EQ(k->state, 4);
  EXPECT_EQ(spell->countdown, 0);
}

// Each of the first four guard slots at level 3 keeps only a living guard archer. Here the model
// 15 creature in state 90 is kept, and the one in state 95 and the scenery are dropped.
TEST_F(Castles, AGuardSlotOfAnythingButALivingGuardArcherIsEmptied) {
  play();
  Thing* k = castle_at_level(3, 0);
  Thing* guard = make(kClassCreature, 15, 90, k->pos);
  Thing* dead = make(kClassCreature, 15, 95, k->pos);
  Thing* tree = make(kClassScenery, 0, 0, k->pos);
  control().guards[0] = thing_index(guard);
  control().guards[1] = thing_index(dead);
  control().guards[2] = thing_index(tree);
  control().guards[3] = thing_index(guard);
  control().guards[4] = thing_index(tree);  // beyond level 3's four: left alone
  k->guard_cooldown() = 3;
  castle_upkeep(k);
  EXPECT_EQ(control().guards[0], thing_index(guard));
  EXPECT_EQ(control().guards[1], 0);
  EXPECT_EQ(control().guards[2], 0);
  EXPECT_EQ(control().guards[3], thing_index(guard));
  EXPECT_EQ(control().guards[4], thing_index(tree));
  // After this upkeep the cooldown is 16. It falls by one per upkeep, and the upkeep that finds it
  // at 1 makes one archer for the first empty slot.
  EXPECT_EQ(k->guard_cooldown(), 16);
  for (int turn = 0; turn < 15; ++turn) castle_upkeep(k);
  EXPECT_EQ(k->guard_cooldown(), 1);
  castle_upkeep(k);
  ASSERT_NE(control().guards[1], 0) << "the guard archer's creator";
  // The archer stands 128 along x and 640 along y from the castle, with heading 512. One archer is
  // made per cooldown, so slot 2 stays empty.
  Thing* made = thing_at(control().guards[1]);
  EXPECT_EQ(made->model, 15);
  EXPECT_EQ(made->owner, k->owner);
  EXPECT_EQ(made->owning_wizard, uint16_t(k->owner));
  EXPECT_EQ(made->heading, 512);
  EXPECT_EQ(uint16_t(made->pos.x), uint16_t(k->pos.x + 128));
  EXPECT_EQ(uint16_t(made->pos.y), uint16_t(k->pos.y + 640));
  EXPECT_EQ(control().guards[2], 0) << "one a cooldown";
  EXPECT_EQ(k->guard_cooldown(), 16);
}

// Destroying a castle of level 2 or more lowers it one level; five standing
// turns later the builder comes back for its walls.
TEST_F(Castles, ADestroyedCastleIsLoweredAndItsWallsRebuiltFiveStandingTurnsLater) {
  // tick_phase 1 skips upkeep, so only the destruction shows. The first turn enters state 6; the
  // second lowers the castle to level 2 and stands it with a rebuild countdown of 5.
  play();
  Thing* spell = give_castle_spell();
  Thing* k = castle_at_level(3, 30000);
  k->health = -1;
  k->tick_phase = 1;  // an odd turn: no upkeep yet
  heard.clear();
  run(k);
  ASSERT_EQ(k->state, 6);
  run(k);
  EXPECT_EQ(k->castle_level(), 2);
  EXPECT_EQ(k->state, 4);
  EXPECT_EQ(k->mana_total, 20000);
  EXPECT_EQ(k->health, 40000 - 1) << "the blow is kept";
  EXPECT_EQ(k->rebuild_countdown(), 5);
  // The castle spell is held busy at duration - 1 while the walls wait to be rebuilt.
  EXPECT_EQ(spell->countdown, spell->duration - 1) << "the castle spell is busy";
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0][0], thing_index(k));
  EXPECT_EQ(heard[0][2], 30);
  EXPECT_EQ(k->flags & kThingDeleteMark, 0u);
  // The countdown falls by one per standing turn, 5 to 1. The fifth turn then starts the builder
  // with build phase 3.
  for (int turn = 1; turn <= 4; ++turn) {
    run(k);
    EXPECT_EQ(k->state, 4) << turn;
  }
  EXPECT_EQ(k->rebuild_countdown(), 1);
  run(k);
  EXPECT_EQ(k->state, 5) << "the fifth standing turn";
  EXPECT_EQ(k->build_phase(), 3);
  EXPECT_EQ(k->rebuild_countdown(), 0);
}

// At level 1 lowering leaves level 0: the castle is marked for deletion, the player's castle slot
// is cleared and the spell is freed.
TEST_F(Castles, DestroyingALevelOneCastleRemovesIt) {
  play();
  Thing* spell = give_castle_spell();
  Thing* k = castle_at_level(1, 0);
  k->health = -1;
  run(k);
  run(k);
  EXPECT_EQ(k->castle_level(), 0);
  EXPECT_NE(k->flags & kThingDeleteMark, 0u);
  EXPECT_EQ(control().castle, 0);
  EXPECT_EQ(spell->countdown, 0);
}

// free_top of -1 leaves no free thing. The lowering turn then only stands the castle, still at
// level 3, and because health is still negative the next turn destroys it again.
TEST_F(Castles, WithNoFreeThingADestroyedCastleWaits) {
  play();
  Thing* k = castle_at_level(3, 0);
  k->health = -1;
  run(k);
  int32_t saved = world->free_top;
  world->free_top = -1;
  run(k);
  EXPECT_EQ(k->state, 4);
  EXPECT_EQ(k->castle_level(), 3);
  run(k);
  EXPECT_EQ(k->state, 6) << "still destroyed";
  world->free_top = saved;
  // Once free things are back, the lowering goes through to level 2.
  run(k);
  EXPECT_EQ(k->castle_level(), 2);
}

// Area damage holds the castle's work for 30 standing turns; then the
// builder runs again at the level it has.
TEST_F(Castles, AreaDamageHoldsTheWallsThirtyStandingTurns) {
  // A 500 x 500 area hit over the castle sets the rebuild countdown to 30. After 29 standing
  // turns, the 30th starts the builder at the same level 4.
  play();
  Thing* spell = give_castle_spell();
  Thing* k = castle_at_level(4, 0);
  rebuild_class_lists();
  Thing* blast = make(kClassEffect, 1, 1, k->pos);
  set_thing_size(blast, 500, 500);
  damage_in_radius_castle(blast, 0, 10);
  ASSERT_EQ(k->rebuild_countdown(), 30);
  for (int turn = 1; turn < 30; ++turn) {
    run(k);
    ASSERT_EQ(k->state, 4) << turn;
    EXPECT_EQ(spell->countdown, spell->duration - 1);
  }
  run(k);
  EXPECT_EQ(k->state, 5);
  EXPECT_EQ(k->build_phase(), 3);
  EXPECT_EQ(k->castle_level(), 4);
}

// Each upkeep adds or removes balloons to match castle_levels for the current level. The order 7,
// 5, 2, 0 checks that dropping levels removes the surplus.
TEST_F(Castles, EachLevelKeepsItsBalloons) {
  play();
  Thing* k = castle_at_level(0, 0);
  k->state = 4;
  for (int level : {1, 3, 4, 6, 7, 5, 2, 0}) {
    SCOPED_TRACE(level);
    k->castle_level() = int16_t(level);
    castle_capacity(k);
    castle_upkeep(k);
    EXPECT_EQ(balloons_of(), castle_levels[level].balloons);
    for (int i = 0; i < castle_levels[level].balloons; ++i) {
      Thing* b = thing_at(control().balloons[i]);
      EXPECT_EQ(b->model, 3);
      EXPECT_EQ(b->state, 9) << "made working";
      EXPECT_EQ(b->owner, k->owner);
      EXPECT_EQ(b->owning_wizard, uint16_t(k->owner));
      EXPECT_EQ(b->animation, DRAW_SCALED_BALLOON_01 + control().player_index);
      EXPECT_EQ(b->flags & kThingDeleteMark, 0u);
    }
  }
}

// 10001 damage exceeds the balloon's 10000 health, so its turn flashes the owner's balloon panel.
// The first upkeep then deletes the balloon and empties its slot, and the next upkeep makes a new
// balloon there.
TEST_F(Castles, ADestroyedBalloonIsReplacedAtTheNextUpkeep) {
  play();
  Thing* k = castle_at_level(4, 0);
  castle_upkeep(k);
  Thing* b = thing_at(control().balloons[1]);
  b->pending_damage[0] = {10001, 55};
  b->target = 0;
  run(b);
  EXPECT_EQ(control().balloon_hit_flash, 4);
  EXPECT_EQ(balloon_take_hits(b), 2);
  castle_upkeep(k);
  EXPECT_NE(b->flags & kThingDeleteMark, 0u);
  EXPECT_EQ(control().balloons[1], 0);
  castle_upkeep(k);
  EXPECT_NE(control().balloons[1], 0);
  EXPECT_NE(control().balloons[1], thing_index(b));
}

// Three balloons, three balls: each goes for its own; with two balls the
// third goes home.
TEST_F(Castles, ThreeBalloonsNeverShareABall) {
  // At level 6 the castle keeps three balloons. Each own ball draws at most one balloon, and any
  // balloon left without a ball targets the castle. The other wizard's ball is never chosen.
  play();
  Thing* k = castle_at_level(6, 0);
  k->tick_phase = 0;
  castle_upkeep(k);  // makes the balloons
  ASSERT_EQ(balloons_of(), 3);
  uint16_t owner = uint16_t(k->owner);
  struct Case {
    int balls;
    int to_balls;
  } cases[] = {{3, 3}, {2, 2}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balls);
    std::vector<Thing*> balls;
    for (int j = 0; j < c.balls; ++j) balls.push_back(ball_at(at(0x7000 + j * 0x300, 0x7000), 500, owner));
    ball_at(at(0x6800, 0x6800), 500, uint16_t(owner + 1));  // another wizard's: never fetched
    rebuild_class_lists();
    // Targets are cleared so each case starts fresh; two upkeeps are given before the targets are
    // read.
    for (uint16_t b : control().balloons) thing_at(b)->target = 0;
    for (int round = 0; round < 2; ++round) castle_upkeep(k);
    std::vector<uint16_t> targets;
    int home = 0;
    for (uint16_t b : control().balloons) {
      uint16_t t = thing_at(b)->target;
      if (t == thing_index(k)) {
        ++home;
        continue;
      }
      EXPECT_EQ(thing_at(t)->owning_wizard, owner);
      for (uint16_t seen : targets) EXPECT_NE(seen, t) << "two balloons after one ball";
      targets.push_back(t);
    }
    EXPECT_EQ(int(targets.size()), c.to_balls);
    EXPECT_EQ(home, 3 - c.to_balls);
    // The model 39 effects, the balls, are deleted so they do not carry into the next case.
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i)->model == 39 && thing_at(i)->thing_class == kClassEffect) delete_thing(thing_at(i));
  }
}

TEST_F(Castles, AFullCastleCallsItsBalloonsHome) {
  play();
  // At level 4 the capacity is 80000, so this castle is full and its balloons head home even with
  // a ball about.
  Thing* k = castle_at_level(4, 80000);
  castle_upkeep(k);
  ball_at(at(0x7000, 0x7000), 500, uint16_t(k->owner));
  rebuild_class_lists();
  for (int round = 0; round < 2; ++round) castle_upkeep(k);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(thing_at(control().balloons[i])->target, thing_index(k));
}

// A balloon unloads only within its speed x the castle's level of the castle,
// and only at most 512 (its lowest) above the ground.
TEST_F(Castles, ABalloonUnloadsOnlyCloseAndLowOverTheCastle) {
  // The unloading reach is the balloon's speed of 48 times the castle's level: 144 at level 3, 48
  // at level 1 and 336 at level 7. Level 0 gives 0, so no balloon unloads there, even on the
  // castle itself.
  play();
  struct Case {
    int level, distance, height;
    bool unloads;
  } cases[] = {
      {3, 144, 512, true},  {3, 145, 512, false}, {3, 0, 513, false},
      {1, 48, 400, true},   {1, 49, 400, false},  {0, 0, 512, false},
      {7, 336, 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.distance << " " << c.height);
    Thing* k = castle_at_level(c.level, 1000);
    Thing* b = thing_create(at(0x6000 + c.distance, 0x6000, c.height), kClassWizard, kBalloonModel);
    b->owner = k->owner;
    b->state = 9;
    b->mana = 700;
    b->health = 20;
    b->owning_wizard = 0;
    b->target = thing_index(k);
    run(b);
    EXPECT_EQ(k->mana, c.unloads ? 1700 : 1000);
    EXPECT_EQ(b->mana, c.unloads ? 0 : 700);
    // Unloading moves all the balloon's mana into the castle, snaps the balloon onto the castle
    // and gives it the castle's owner. Its health goes back to 10000.
    if (c.unloads) {
      EXPECT_EQ(uint16_t(b->pos.x), uint16_t(k->pos.x));
      EXPECT_EQ(b->owning_wizard, uint16_t(k->owner));
      EXPECT_EQ(b->health, 10000) << "repaired at home";
    }
    delete_thing(b);
    control().castle = 0;
    delete_thing(k);
  }
}

// A ball 1500 away is out of reach: its flag 0x40 is cleared and the balloon moves 48, its speed,
// toward it. A ball 1000 away gets flag 0x40 and targets the balloon. Once the ball is at the
// balloon, the balloon takes its mana and frees its target.
TEST_F(Castles, ABalloonTakesTheBallItReaches) {
  play();
  Thing* k = castle_at_level(3, 0);
  Thing* b = thing_create(at(0x7000, 0x7000, 600), kClassWizard, kBalloonModel);
  b->owner = k->owner;
  b->state = 9;
  b->health = 30;
  set_thing_size(b, 200, 200);
  b->box_low = 0;
  Thing* far = ball_at(at(0x7000 + 1500, 0x7000), 900, uint16_t(k->owner));
  far->flags |= 0x40;
  b->target = thing_index(far);
  run(b);
  EXPECT_EQ(far->flags & 0x40, 0u) << "too far to be lifted";
  EXPECT_EQ(uint16_t(b->pos.x), 0x7000 + 48) << "one step toward it";

  Thing* near = ball_at(at(uint16_t(b->pos.x) + 1000, 0x7000), 800, uint16_t(k->owner));
  b->target = thing_index(near);
  run(b);
  EXPECT_NE(near->flags & 0x40, 0u) << "it rises to the balloon";
  EXPECT_EQ(near->target, thing_index(b));
  EXPECT_EQ(near->flags & kThingDeleteMark, 0u);

  near->pos = b->pos;
  run(b);
  EXPECT_EQ(b->mana, 800);
  EXPECT_EQ(b->target, 0);
  EXPECT_EQ(b->health, 10000);
  EXPECT_NE(near->flags & kThingDeleteMark, 0u);
}

// With no target the balloon stays put. With any target it climbs to 512 above the ground and
// moves 48 toward the target. Above its highest level it sinks 16 a turn, so 2000 becomes 1984.
TEST_F(Castles, ABalloonKeepsBetweenItsLowestAndHighestAboveTheGround) {
  play();
  Thing* b = thing_create(at(0x7000, 0x7000, 100), kClassWizard, kBalloonModel);
  b->state = 9;
  b->target = 0;
  run(b);
  EXPECT_EQ(b->pos.z, 100) << "no target: it only takes its hits";
  Thing* somewhere = make(kClassScenery, 0, 0, at(0x7000, 0x5000));
  b->target = thing_index(somewhere);
  run(b);
  EXPECT_EQ(b->pos.z, 512);
  EXPECT_EQ(uint16_t(b->pos.y), 0x7000 - 48) << "flies toward any other target";
  b->pos.z = 2000;
  run(b);
  EXPECT_EQ(b->pos.z, 2000 - 16);
}

// On even tick phases only, the castle takes one of its owner's balls close enough to reach. 38000
// + 1500 gives 39500, and then + 500 gives 40000, level 3's capacity. At that point it takes no
// more, and the other wizard's ball and the distant one stay.
TEST_F(Castles, AStandingCastleThatIsNotFullTakesInOneOwnBallEveryOtherTurn) {
  play();
  Thing* k = castle_at_level(3, 38000);
  uint16_t owner = uint16_t(k->owner);
  Thing* first = ball_at(at(0x6000 + 100, 0x6000), 1500, owner);
  Thing* second = ball_at(at(0x6000 - 100, 0x6000), 500, owner);
  Thing* theirs = ball_at(at(0x6000, 0x6000 + 100), 5000, uint16_t(owner + 1));
  Thing* outside = ball_at(at(0x6000 + 2000, 0x6000), 5000, owner);
  // This mimics the start of a turn: marked things are deleted and the lists rebuilt before the
  // castle runs.
  auto standing_turn = [&](uint8_t phase) {
    // What was taken goes, and the lists are rebuilt, as a turn begins.
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i)->flags & kThingDeleteMark) delete_thing(thing_at(i));
    rebuild_class_lists();
    k->tick_phase = phase;
    run(k);
  };
  standing_turn(0);
  EXPECT_EQ(k->mana, 39500);
  EXPECT_NE(first->flags & kThingDeleteMark, 0u);
  standing_turn(1);
  EXPECT_EQ(k->mana, 39500) << "odd turn";
  standing_turn(2);
  EXPECT_EQ(k->mana, 40000) << "one ball a turn";
  EXPECT_NE(second->flags & kThingDeleteMark, 0u);
  standing_turn(4);
  EXPECT_EQ(k->mana, 40000) << "full";
  EXPECT_EQ(theirs->flags & kThingDeleteMark, 0u);
  EXPECT_EQ(outside->flags & kThingDeleteMark, 0u);
}

// A spill makes at most 32 balls, each of about 1000 mana or more, thrown
// around the castle; the castle keeps its capacity.
TEST_F(Castles, ASpillMakesAtMost32BallsOfAbout1000ManaOrMore) {
  // The excess over capacity becomes excess / 1000 balls, at least one and at most 32, each
  // holding excess / count. For example, 4500 gives 4 balls of 1125, and 100000 gives 32 balls of
  // 3125. At level 0 everything is excess. The balls land between 15 and 35 cells from the castle.
  play();
  ASSERT_NE(thing_create(at(0x100, 0x100), kClassEffect, kManaBallModel), nullptr) << "the mana ball's creator";
  struct Case {
    int level;
    int32_t mana, effect_mana;
    int balls;
    int32_t each;  // the first ball's; the last may hold the remainder
  } cases[] = {
      {2, 20500, 0, 1, 500},        {2, 25000, 0, 5, 1000},        {2, 24500, 0, 4, 1125},
      {2, 120000, 0, 32, 3125},     {2, 1020000, 0, 32, 31250},    {2, 20000, 0, 0, 0},
      {2, 19000, 2000, 0, 0},       {2, 21000, 500, 1, 1000},      {0, 7000, 0, 7, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.mana);
    // Each case restarts the world, so the earlier balls and the probe are gone.
    play();
    Thing* k = castle_at_level(c.level, c.mana);
    control().effect_mana = c.effect_mana;
    castle_spill_mana(k);
    std::vector<Thing*> balls;
    int64_t spilled = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class != kClassEffect || t->model != 39) continue;
      balls.push_back(t);
      spilled += t->mana;
      EXPECT_EQ(t->owning_wizard, uint16_t(k->owner));
      EXPECT_GE(t->mana, 500);
      uint32_t d = distance_2d(t->pos, k->pos);
      EXPECT_GE(d, 3840u - 2);
      EXPECT_LE(d, 8960u + 2);
    }
    ASSERT_EQ(int(balls.size()), c.balls);
    if (c.balls > 0) {
      EXPECT_EQ(balls.front()->mana, c.each);
    }
    int32_t kept = c.level == 0 ? 0 : std::min(c.mana, castle_levels[c.level].capacity);
    EXPECT_EQ(k->mana + spilled, c.mana) << "no mana lost or made";
    // Integer division can leave up to count - 1 mana, and that remainder stays in the castle.
    EXPECT_LT(k->mana - kept, c.balls > 0 ? c.balls : 1) << "what is left of the division stays";
  }
}

// The 12000 excess would make 12 balls, but with only 3 free things each ball takes 4000, and the
// castle still drops to its capacity of 20000.
TEST_F(Castles, ASpillWithFewFreeThingsSharesTheExcessAmongThem) {
  play();
  ASSERT_NE(thing_create(at(0x100, 0x100), kClassEffect, kManaBallModel), nullptr) << "the mana ball's creator";
  play();
  Thing* k = castle_at_level(2, 32000);
  while (thing_slots_free() > 3) make(kClassScenery, 1, 0, at(0x1000, 0x1000));
  castle_spill_mana(k);
  int balls = 0;
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* t = thing_at(i);
    if (t->thing_class == kClassEffect && t->model == 39) {
      ++balls;
      EXPECT_EQ(t->mana, 4000);
    }
  }
  EXPECT_EQ(balls, 3);
  EXPECT_EQ(k->mana, 20000);
  // With no thing free the castle keeps its mana.
  k->mana = 30000;
  castle_spill_mana(k);
  EXPECT_EQ(k->mana, 30000);
}

// Lowering spills the mana above 90 % of the old capacity, then all above
// the new one; a castle of level 1 spills everything and is gone.
TEST_F(Castles, LoweringSpillsAboveNinetyPercentThenAboveTheNewCapacity) {
  // Lowering at once spills what lies above 90 % of the old capacity. For 40000 at level 3 that is
  // 4000 above 36000, so 4 balls. The later spill then takes all above the new capacity: 16 more
  // balls, leaving 20000.
  play();
  ASSERT_NE(thing_create(at(0x100, 0x100), kClassEffect, kManaBallModel), nullptr) << "the mana ball's creator";
  struct Case {
    int level;
    int32_t mana;
    int first_spill, balls;
    int32_t kept;
  } cases[] = {
      {3, 40000, 4, 20, 20000},
      {3, 36000, 0, 16, 20000},
      {2, 15000, 0, 5, 10000},
      {1, 7000, 0, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    play();
    Thing* k = castle_at_level(c.level, c.mana);
    castle_lower_level(k);
    auto count = [] {
      int n = 0;
      for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class == kClassEffect && thing_at(i)->model == 39;
      return n;
    };
    EXPECT_EQ(count(), c.first_spill) << "above 90 % of the old capacity";
    castle_spill_mana(k);  // as the destroyed state goes on
    EXPECT_EQ(count(), c.balls);
    EXPECT_EQ(k->mana, c.kept);
    EXPECT_EQ(k->castle_level(), c.level - 1);
    EXPECT_EQ((k->flags & kThingDeleteMark) != 0, c.level == 1);
  }
}

// The world of this test: two players, and one thing of each kind that
// counts, or does not, for each owner case.
TEST_F(Castles, RecountAddsWhatEachWizardOwnsAndTheWorldsMana) {
  // Each wizard's total is its base mana plus the mana of the castles, balloons, creatures, mana
  // balls and buildings it owns. effect_mana holds only its buildings' share. level_mana adds the
  // base of the wizard passed in to every counted thing, whatever its owner.
  play(2);
  uint16_t w0 = thing_index(wizard(0)), w1 = thing_index(wizard(1));
  ASSERT_EQ(control(0).base_mana, 1000);
  ASSERT_EQ(control(1).base_mana, 1000);
  control(1).base_mana = 2500;
  struct Laid {
    int cls, model;
    int32_t mana;
    uint16_t owning;
  } laid[] = {
      {kClassWizard, kCastleModel, 40000, w0},
      {kClassWizard, kBalloonModel, 700, w0},
      {kClassWizard, kBalloonModel, 300, w1},    // the other's
      {kClassCreature, 4, 60, w1},
      {kClassCreature, 7, 11, 0},                // a wild creature: the world's only
      {kClassEffect, kManaBallModel, 5, w0},
      {kClassEffect, kManaBallModel, 2, 0},      // nobody's
      {kClassEffect, kBuildingModel, 4096, w1},  // captured
      {kClassEffect, kBuildingModel, 512, 0},    // free
      {kClassEffect, kGraveModel, 900, w0},      // not counted
      {kClassScenery, 0, 900, w0},               // a tree: not counted
      {kClassWizard, 4, 900, w0},                // a player start: not counted
      {kClassMissile, 0, 900, w0},               // not counted
  };
  for (const Laid& l : laid) {
    Thing* t = make(l.cls, l.model, 0, at(0x3000, 0x3000));
    t->mana = l.mana;
    t->owning_wizard = l.owning;
  }
  wizard(0)->mana_total = 77;
  control(0).effect_mana = 99;
  recount_mana(wizard(0));
  EXPECT_EQ(wizard(0)->mana_total, 1000 + 40000 + 700 + 5);
  EXPECT_EQ(wizard(1)->mana_total, 2500 + 300 + 60 + 4096);
  EXPECT_EQ(control(0).effect_mana, 0);
  EXPECT_EQ(control(1).effect_mana, 4096);
  EXPECT_EQ(game_state->level_mana, 1000 + 40000 + 700 + 300 + 60 + 11 + 5 + 2 + 4096 + 512)
      << "the local wizard's base and everything that counts";
  // Recounting from wizard 1 swaps in its base of 2500. Every value is rewritten, not added to.
  recount_mana(wizard(1));
  EXPECT_EQ(game_state->level_mana, 2500 + 40000 + 700 + 300 + 60 + 11 + 5 + 2 + 4096 + 512);
  EXPECT_EQ(wizard(0)->mana_total, 1000 + 40000 + 700 + 5) << "the same again, not added twice";
}

TEST_F(Castles, RecountEqualsABruteForceSumOnARandomWorld) {
  // The fixed seed makes the world the same on every run. thing_alloc is called until it fails, so
  // every free slot gets a random thing, and the sums are then checked against a direct count.
  play(3);
  std::mt19937 random(2024);
  std::vector<uint16_t> owners = {0, thing_index(wizard(0)), thing_index(wizard(1)), thing_index(wizard(2))};
  for (int i = 0; i < 3; ++i) control(i).base_mana = int32_t(random() % 5000);
  while (Thing* t = thing_alloc()) {
    int pick = int(random() % 6);
    const int classes[6][2] = {{3, 2}, {3, 3}, {5, int(random() % 17)}, {10, 39}, {10, 45}, {int(random() % 14), int(random() % 60)}};
    t->thing_class = uint8_t(classes[pick][0]);
    t->model = uint8_t(classes[pick][1]);
    t->mana = int32_t(random() % 100000);
    t->owning_wizard = owners[random() % owners.size()];
    // Class 3 things with a model below 2 are turned into scenery, so the world gains no extra
    // wizards.
    if (t->thing_class == kClassWizard && t->model < 2) t->thing_class = kClassScenery;  // no stray wizards
  }
  recount_mana(wizard(1));

  int64_t totals[3], effect[3], world_total = control(1).base_mana;
  for (int i = 0; i < 3; ++i) totals[i] = control(i).base_mana, effect[i] = 0;
  for (int slot = 1; slot < kThingSlots; ++slot) {
    const Thing* t = thing_at(slot);
    int c = t->thing_class, m = t->model;
    bool building = c == 10 && m == 45;
    // The direct count's filter uses the numbers the recount counts: class 3 models 2 and 3, all
    // of class 5, and class 10 models 39 and 45.
    if (!((c == 3 && (m == 2 || m == 3)) || c == 5 || (c == 10 && m == 39) || building)) continue;
    world_total += t->mana;
    for (int i = 0; i < 3; ++i) {
      if (t->owning_wizard != thing_index(wizard(i))) continue;
      totals[i] += t->mana;
      if (building) effect[i] += t->mana;
    }
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(wizard(i)->mana_total, int32_t(totals[i])) << i;
    EXPECT_EQ(control(i).effect_mana, int32_t(effect[i])) << i;
  }
  EXPECT_EQ(game_state->level_mana, int32_t(world_total));
  EXPECT_EQ(default_wizard_control->effect_mana, 0) << "the shared record is never credited";
}

}  // namespace

}  // namespace flight
