// Creatures: the shared searches, ranges, intake, movement and escapes, the
// bodies' state changes, kill counting, segments, the crab's volley pick and
// the kill-all cheat, on things placed by hand.
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/creatures.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/tests/creature_specs.h"
#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

// Parameter records the tests use: 23 looks all round (half-angle above half
// a turn) as far as 7680 and thinks every 10 turns; 15 is the worm's (land
// only, slope below 20, thinks every 30 turns); 12 looks 170 either side.
constexpr int kAllRound = 23;
// The worm's own parameter row: the creator test expects model 3 to get record 15, and it thinks
// every 30 turns.
constexpr int kWormRecord = 15;
constexpr int kNarrow = 12;
constexpr int kWormModel = 3;
// Each model owns six consecutive state rows from model * 6. The tests here use base + 1 for
// wandering, + 2 attacking, + 3 following, + 4 dying and + 5 dead, so the worm's rows run from 18
// to 23.
constexpr int kWormBase = kWormModel * 6;
constexpr int kTile = 1;  // land of terrain class 0x2

class Creatures : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Every cell starts as land, so a movement test that wants water must clear the map itself.
    std::memset(terrain_type_map, kTile, sizeof terrain_type_map);
  }

  // A wild creature of the model in the state, looking with the record.
  static Thing* creature(int x, int y, int model = kWormModel, int state = kWormBase + 1, int record = kAllRound) {
    Thing* t = make(kClassCreature, model, state, at(x, y));
    t->params = model_params_row(record);
    t->alert_byte = 10;
    t->speed = 0;
    t->tick_phase = 0;
    t->health = 1000;
    t->max_health = 1000;
    return t;
  }

  // Health 100 keeps the wizard a live target. A wizard at -1 drops out of the lists at the next
  // rebuild.
  static Thing* wizard(int x, int y, int model = 0) {
    Thing* w = make(kClassWizard, model, 0, at(x, y));
    w->health = 100;
    return w;
  }

  // The searches read the class lists, not the slots, so a test calls this after placing things
  // and again after a change of health. A flag change such as kThingHidden is seen without it.
  static void lists() { rebuild_class_lists(); }
};

int routine_calls = 0;
// Counts its calls and returns the running total, so an attack's result can be checked against how
// often the routine ran.
int count_routine(Thing*, Thing*) { return ++routine_calls; }

// Record 23's sight limit is inclusive: a wizard exactly 7680 away is seen and one 7681 away is
// not, along either axis or on a slant. A hidden wizard is missed even at 100.
TEST_F(Creatures, TargetSearchSeesExactlyAtSightAcrossTheEdgeAndNeverByOverflow) {
  struct Case {
    int x, y;      // the creature
    int dx, dy;    // where the wizard stands from it
    bool hidden;
    bool seen;
  } cases[] = {
      {0x8000, 0x8000, 7680, 0, false, true},
      {0x8000, 0x8000, 7681, 0, false, false},
      {0x8000, 0x8000, 0, -7680, false, true},
      {0x8000, 0x8000, 4608, 6144, false, true},   // 4608² + 6144² = 7680²
      {0x8000, 0x8000, 4608, 6145, false, false},
      {0x8000, 0x8000, 100, 0, true, false},
      {65000, 0x8000, 200 + 65536 - 65000, 0, false, true},  // x = 200 across the edge
      {200, 0x8000, 65000 - 65736, 0, false, true},          // and back
      // 32768² + 32768² = 2^31: a signed 32-bit sum would read it as negative.
      {0x0000, 0x0000, -32768, -32768, false, false},
      {0x0000, 0x0000, 32767, -32768, false, false},
  };
  for (const Case& c : cases) {
    // A fresh world and free list for each case, so the previous case's things are not in the
    // lists.
    use_test_world();
    reset_free_things();
    Thing* t = creature(c.x, c.y);
    // The uint16_t casts wrap positions round the world's edge: 65000 + 736 gives x = 200, and 200
    // - 736 gives 65000, both 736 from the creature, so distance must be taken the short way
    // round. The last two cases put the wizard 32768 from the creature on each axis, whose squared
    // sum of 2^31 must not turn negative and pass the check.
    Thing* w = wizard(uint16_t(c.x + c.dx), uint16_t(c.y + c.dy));
    if (c.hidden) w->flags |= kThingHidden;
    lists();
    EXPECT_EQ(creature_find_target(t), c.seen ? w : nullptr) << c.x << " " << c.dx << "," << c.dy;
  }
}

TEST_F(Creatures, TargetSearchTakesTheNearestAndTheFirstOfEqualDistances) {
  Thing* t = creature(0x8000, 0x8000);
  Thing* far = wizard(0x8000 + 3000, 0x8000);
  // first and second are both 2000 away, and the earlier one must win the tie.
  Thing* first = wizard(0x8000, 0x8000 - 2000);
  Thing* second = wizard(0x8000 - 2000, 0x8000);
  lists();
  EXPECT_EQ(creature_find_target(t), first);
  // Hiding takes effect at once, without a list rebuild.
  first->flags |= kThingHidden;
  EXPECT_EQ(creature_find_target(t), second);
  second->health = -1;  // out of the list from the next rebuild
  lists();
  EXPECT_EQ(creature_find_target(t), far);
}

TEST_F(Creatures, TargetSearchLooksOnlyInsideTheViewCone) {
  struct Case {
    uint16_t heading;
    bool seen;
  } cases[] = {{0, false}, {512, true}, {512 + 169, true}, {512 + 170, false}, {512 - 170, false}, {1024, false}};
  Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 1, kNarrow);
  // Record 12's cone reaches 169 either side of the wizard's heading. 512 ± 170 misses, and so do
  // the headings 0 and 1024, which point at right angles to it.
  Thing* w = wizard(0x8000 + 1000, 0x8000);  // at heading 512
  lists();
  for (const Case& c : cases) {
    t->heading = c.heading;
    EXPECT_EQ(creature_find_target(t), c.seen ? w : nullptr) << c.heading;
  }
}

// The search skips a creature that already has a leader and one of another model, even when they
// are nearer, and takes the nearest of the rest. Giving the chosen one a leader moves the choice
// to the next one without a rebuild.
TEST_F(Creatures, LeaderSearchTakesTheNearestFreeOneOfTheSameModel) {
  Thing* t = creature(0x8000, 0x8000);
  Thing* led = creature(0x8000 + 100, 0x8000);
  led->leader = 5;  // follows someone already
  Thing* other_model = creature(0x8000 + 150, 0x8000, 10, 61);
  Thing* free = creature(0x8000 + 200, 0x8000);
  Thing* farther = creature(0x8000 + 300, 0x8000);
  lists();
  EXPECT_EQ(creature_find_leader(t), free);
  free->leader = 7;
  EXPECT_EQ(creature_find_leader(t), farther);
  (void)other_model;
}

// Attack range is exclusive at 7680, although sight is inclusive there. At 7679 the routine runs
// once and the state stays at attack (base + 2). At 7680 or beyond nothing is fired and the
// creature falls back to wandering (base + 1).
TEST_F(Creatures, AttackIsMadeInsideTheRangeAndNotExactlyAtIt) {
  struct Case {
    int dx;
    int calls;
    int state;
  } cases[] = {{7679, 1, kWormBase + 2}, {7680, 0, kWormBase + 1}, {9000, 0, kWormBase + 1}};
  for (const Case& c : cases) {
    use_test_world();
    reset_free_things();
    Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 2);
    Thing* w = wizard(0x8000 + c.dx, 0x8000);
    t->target = thing_index(w);
    lists();
    routine_calls = 0;
    int fired = creature_attack(t, kWormBase, count_routine);
    EXPECT_EQ(routine_calls, c.calls) << c.dx;
    EXPECT_EQ(fired, c.calls) << c.dx;
    EXPECT_EQ(t->state, c.state) << c.dx;
  }
}

TEST_F(Creatures, AttackGivesUpADeadOrMarkedTargetAndWaitsForAThinkTurn) {
  Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 2);
  Thing* w = wizard(0x8000 + 100, 0x8000);
  t->target = thing_index(w);
  routine_calls = 0;
  // Record 23 thinks every 10 turns, so phase 3 is no think turn and the attack neither fires nor
  // changes state.
  t->tick_phase = 3;  // not a think turn
  EXPECT_EQ(creature_attack(t, kWormBase, count_routine), 0);
  EXPECT_EQ(t->state, kWormBase + 2);
  t->tick_phase = 0;
  // A target marked for deletion is dropped on a think turn: the creature goes back to wandering
  // and the routine is never called.
  w->flags |= kThingDeleteMark;
  EXPECT_EQ(creature_attack(t, kWormBase, count_routine), 0);
  EXPECT_EQ(t->state, kWormBase + 1);
  EXPECT_EQ(routine_calls, 0);
}

// Pending damage is taken off the head first: 1000 - 300 leaves 700, and 1001 leaves -1, which is
// dying. Without whole_chain the head takes the health of the first segment lower than its own
// (900 under 1000), with that segment's attacker 61. With it, the head takes the lowest in the
// chain (500, attacker 62). An alert byte of 0 takes nothing at all.
TEST_F(Creatures, IntakeTakesPendingDamageAndTheFirstLowerSegment) {
  struct Case {
    int16_t source;
    int32_t amount;
    int32_t segment_health[2];
    bool whole_chain;
    uint8_t alert;
    CreatureOutcome outcome;
    int32_t health;
    uint16_t last_attacker;
  } cases[] = {
      {0, 0, {1000, 1000}, false, 10, kOutcomeQuiet, 1000, 0},
      {40, 300, {1000, 1000}, false, 10, kOutcomeAttacked, 700, 40},
      {40, 1001, {1000, 1000}, false, 10, kOutcomeDying, -1, 40},
      {0, 0, {900, 500}, false, 10, kOutcomeAttacked, 900, 61},  // the first lower one
      {0, 0, {900, 500}, true, 10, kOutcomeAttacked, 500, 62},   // the lowest of all
      {0, 0, {-5, 500}, false, 10, kOutcomeDying, -5, 61},
      {40, 300, {900, 500}, false, 0, kOutcomeQuiet, 1000, 0},   // not alert: nothing taken
  };
  for (const Case& c : cases) {
    use_test_world();
    reset_free_things();
    Thing* t = creature(0x8000, 0x8000);
    t->alert_byte = c.alert;
    Thing* s1 = creature(0x8000, 0x8000, kWormModel, kCreatureSegmentState);
    Thing* s2 = creature(0x8000, 0x8000, kWormModel, kCreatureSegmentState);
    t->next_segment = thing_index(s1);
    s1->next_segment = thing_index(s2);
    s1->health = c.segment_health[0];
    s1->last_attacker = 61;
    s2->health = c.segment_health[1];
    s2->last_attacker = 62;
    t->pending_damage[0] = PendingDamage{c.amount, c.source};
    SCOPED_TRACE(testing::Message() << c.source << " " << c.segment_health[0] << " " << c.whole_chain);
    EXPECT_EQ(creature_take_damage(t, c.whole_chain), c.outcome);
    EXPECT_EQ(t->health, c.health);
    EXPECT_EQ(t->last_attacker, c.last_attacker);
    // Only an alert creature empties the pending slot, so the alert-0 case is not checked here.
    if (c.alert != 0) {
      EXPECT_EQ(t->pending_damage[0].owner, 0);
    }
    // A dying outcome copies the last attacker into killer.
    if (c.outcome == kOutcomeDying) {
      EXPECT_EQ(t->killer, c.last_attacker);
    }
  }
}

// Damage from another creature leaves a wanderer wandering with no target. Damage from a wizard
// turns it to attack (base + 2) with that wizard as target.
TEST_F(Creatures, AWizardsAttackTurnsTheBodiesOnItAndACreaturesDoesNot) {
  Thing* w = wizard(0x9000, 0x8000);
  Thing* other = creature(0x8800, 0x8000);
  Thing* t = creature(0x8000, 0x8000);
  t->pending_damage[0] = PendingDamage{10, int16_t(thing_index(other))};
  creature_wander(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 1);
  EXPECT_EQ(t->target, 0);
  t->pending_damage[0] = PendingDamage{10, int16_t(thing_index(w))};
  creature_wander(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 2);
  EXPECT_EQ(t->target, thing_index(w));
  // 5000 on a creature with 1000 health takes an idle creature straight to dying (base + 4), with
  // the wizard as killer.
  t->pending_damage[0] = PendingDamage{5000, int16_t(thing_index(w))};
  creature_idle(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 4);
  EXPECT_EQ(t->killer, thing_index(w));
}

// The worm in the middle of cell (0x80, 0x80) heading for decreasing y: ahead
// lies cell (0x80, 0x7F); +341 leads to (0x81, 0x80), -341 to (0x7F, 0x80),
// +1024 back to (0x80, 0x81).
TEST_F(Creatures, MovementEscapesByTheFirstFreeHeadingAndDiesWhenAllAreBlocked) {
  struct Case {
    const char* name;
    int open_x, open_y;  // the one neighbour left as land; the others water
    bool steep;          // that neighbour too steep to walk onto
    uint16_t heading;
    bool alive;
  } cases[] = {
      {"ahead", 0x80, 0x7F, false, 0, true},
      {"right", 0x81, 0x80, false, 341, true},
      {"left", 0x7F, 0x80, false, 2048 - 341, true},
      {"back", 0x80, 0x81, false, 1024, true},
      {"none", -1, -1, false, 1024, false},
      {"right but steep", 0x81, 0x80, true, 1024, false},
  };
  for (const Case& c : cases) {
    use_test_world();
    reset_free_things();
    std::memset(terrain_type_map, 0, sizeof terrain_type_map);  // water
    // The terrain map has 256 cells a row, indexed y * 256 + x, and the worm's own cell stays
    // land.
    terrain_type_map[0x80 * 256 + 0x80] = kTile;
    if (c.open_x >= 0) terrain_type_map[c.open_y * 256 + c.open_x] = kTile;
    // This raises height_map one index past the open neighbour to give that cell a slope of 20.
    // Record 15 walks only below 20, so the cell counts as blocked.
    if (c.steep) height_map[c.open_y * 256 + c.open_x + 1] = 20;  // slope 20, the record's limit
    // The worm sits at the middle of its cell, where the low byte is 128. A speed of 200 takes it
    // below 0, so the step crosses into the next cell.
    Thing* t = creature(0x8080, 0x8080, kWormModel, kWormBase + 1, kWormRecord);
    t->speed = 200;
    t->heading = 0;
    t->target_heading = c.heading;  // so that no turn follows the step
    // The step tries ahead, then +341, -341 and +1024, keeping the first open one as its heading.
    // With none open the creature is killed (health -1) where it stands.
    creature_move_step(t);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t->heading, c.heading);
    if (c.alive) {
      EXPECT_EQ(t->health, 1000);
      EXPECT_EQ(uint16_t(t->pos.x) >> 8, c.open_x);
      EXPECT_EQ(uint16_t(t->pos.y) >> 8, c.open_y);
    } else {
      EXPECT_EQ(t->health, -1);
      EXPECT_EQ(uint16_t(t->pos.x), 0x8080);
      EXPECT_EQ(uint16_t(t->pos.y), 0x8080);
    }
  }
}

// 128 - 100 leaves the low byte at 28, still inside cell 0x80, so the step is taken with water all
// round. The heading turns from 0 toward 200 by only 34.
TEST_F(Creatures, MovementInsideTheCellIsNeverBlocked) {
  std::memset(terrain_type_map, 0, sizeof terrain_type_map);  // water all round
  Thing* t = creature(0x8080, 0x8080, kWormModel, kWormBase + 1, kWormRecord);
  t->speed = 100;
  t->heading = 0;
  t->target_heading = 200;
  creature_move_step(t);
  EXPECT_EQ(t->health, 1000);
  EXPECT_EQ(uint16_t(t->pos.y), 0x8080 - 100);
  EXPECT_EQ(t->heading, 34);  // the record's most turn a step
}

// Every killer is given players[0]'s wizard_control, so only its class and model decide the count.
// An owned creature and models 9, 12, 13, 14 and 15 are never counted, the emu rider is, and a
// killer recorded on a segment counts as well.
TEST_F(Creatures, KillsCountOnlyForAPlayersWizardAndWildCountedModels) {
  struct Case {
    const char* name;
    int killer_model;  // of class 3; -1 another creature
    int model;
    bool owned;
    bool by_segment;
    int counted;
  } cases[] = {
      {"player's wizard", 0, kWormModel, false, false, 1},
      {"computer wizard", 1, kWormModel, false, false, 0},
      {"a castle", 2, kWormModel, false, false, 0},
      {"another creature", -1, kWormModel, false, false, 0},
      {"owned creature", 0, kWormModel, true, false, 0},
      {"skeleton", 0, 9, false, false, 0},
      {"builder", 0, 12, false, false, 0},
      {"villager", 0, 13, false, false, 0},
      {"merchant", 0, 14, false, false, 0},
      {"guard archer", 0, 15, false, false, 0},
      {"emu rider", 0, 10, false, false, 1},
      {"killed through a segment", 0, kWormModel, false, true, 1},
  };
  for (const Case& c : cases) {
    use_test_world();
    reset_free_things();
    Thing* k = c.killer_model >= 0 ? wizard(0x9000, 0x8000, c.killer_model) : creature(0x9000, 0x8000);
    k->control = &world->players[0].wizard_control;
    int base = c.model * 6;
    Thing* t = creature(0x8000, 0x8000, c.model, base + 4);
    Thing* s = creature(0x8000, 0x8000, c.model, kCreatureSegmentState);
    t->next_segment = thing_index(s);
    if (c.owned) t->owner = 7;
    if (c.by_segment) s->killer = thing_index(k);
    else t->killer = thing_index(k);
    // Dying moves the head and its segment alike to base + 5.
    creature_dying(t, base);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(world->players[0].wizard_control.creatures_killed, c.counted);
    EXPECT_EQ(t->state, base + 5);
    EXPECT_EQ(s->state, base + 5);
  }
}

TEST_F(Creatures, TheDeadGoOnTheEighthTurnAndTheDemoBitGivesEach5000Mana) {
  for (bool demo : {false, true}) {
    use_test_world();
    reset_free_things();
    if (demo) game_state->flags1 |= kFlags1FirstDemo;
    Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 5);
    t->mana = 140;
    // A phase of 5 leaves the dead creature alone. At 8 it is marked for deletion, and under
    // kFlags1FirstDemo its mana becomes 5000.
    t->tick_phase = 5;
    creature_dead(t, kWormBase);
    EXPECT_EQ(t->flags & kThingDeleteMark, 0u);
    EXPECT_EQ(t->mana, 140);
    t->tick_phase = 8;
    creature_dead(t, kWormBase);
    EXPECT_NE(t->flags & kThingDeleteMark, 0u);
    EXPECT_EQ(t->mana, demo ? 5000 : 140) << demo;
  }
}

TEST_F(Creatures, TheFollowerGoesWithAWanderingLeaderAndJoinsItsAttack) {
  Thing* leader = creature(0x8000, 0x7000);
  leader->speed = 30;
  leader->alt_speed = 16;
  Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 3);
  t->leader = thing_index(leader);
  t->target_heading = 700;
  lists();
  // The leader is 0x1000 away toward decreasing y, heading 0. The follower's speed becomes the
  // leader's 30 plus the leader's alt_speed 16, which is 46.
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->target_heading, 0);  // toward the leader
  EXPECT_EQ(t->speed, 46);

  // Another owner's creature of the model close by turns it away.
  t->pos.y = 0x8000;
  t->speed = 0;
  // A same-model creature 256 away on both axes makes the follower head away from it. At 257 on x
  // it is out of reach, and the follower heads for the leader again.
  Thing* near = creature(0x8000 + 256, 0x8000 + 256);
  lists();
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->target_heading, heading_to(near->pos, t->pos));
  near->pos.x = uint16_t(0x8000 + 257);
  t->speed = 0;
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->target_heading, 0);

  // When the leader attacks, the follower takes the same state and target and drops its leader.
  Thing* w = wizard(0x8000, 0x6000);
  leader->state = kWormBase + 2;
  leader->target = thing_index(w);
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 2);
  EXPECT_EQ(t->target, thing_index(w));
  EXPECT_EQ(t->leader, 0);
}

TEST_F(Creatures, AFollowerDyingSendsItsLeaderAtTheKiller) {
  Thing* w = wizard(0x9000, 0x8000);
  Thing* leader = creature(0x8000, 0x7000);
  leader->leader = 3;
  Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 3);
  t->leader = thing_index(leader);
  // 2000 on 1000 health kills the follower (base + 4). Its leader, which followed thing 3, is sent
  // to attack the killer and left with no leader.
  t->pending_damage[0] = PendingDamage{2000, int16_t(thing_index(w))};
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 4);
  EXPECT_EQ(leader->state, kWormBase + 2);
  EXPECT_EQ(leader->target, thing_index(w));
  EXPECT_EQ(leader->leader, 0);

  // Without a leader, a follower goes back to wandering.
  t->leader = 0;
  t->state = kWormBase + 3;
  creature_follow(t, kWormBase);
  EXPECT_EQ(t->state, kWormBase + 1);
}

// Reach is a 3D distance below 1024. 600² + 829² = 1047241 is under 1024² = 1048576, while 600² +
// 830² = 1048900 is over. A bite puts the creature's damage and owner in the target's first
// pending slot and returns 1.
TEST_F(Creatures, BiteReachesUpTo1023) {
  struct Case {
    int dx, dz;
    int fired;
  } cases[] = {{1023, 0, 1}, {1024, 0, 0}, {0, 1024, 0}, {0, 1023, 1}, {600, 829, 1}, {600, 830, 0}};
  for (const Case& c : cases) {
    use_test_world();
    reset_free_things();
    Thing* t = creature(0x8000, 0x8000);
    t->damage = 350;
    Thing* w = wizard(0x8000 + c.dx, 0x8000);
    w->pos.z = int16_t(c.dz);
    EXPECT_EQ(creature_bite(t, w), c.fired) << c.dx << " " << c.dz;
    EXPECT_EQ(w->pending_damage[0].amount, c.fired ? 350 : 0);
    EXPECT_EQ(w->pending_damage[0].owner, c.fired ? int(t->owner) : 0);
  }
}

TEST_F(Creatures, CrabVolleyPicks) {
  struct Case {
    int32_t mana, total;
    uint32_t seed;
    uint32_t pick;
    int count;
    bool drawn;
  } cases[] = {
      {0, 12000, 1, 0, 1, false},           // n = 0: fireballs, no draw
      {12000, 12000, 4, 0, 5, true},        // n = 7, clamped to 5
      {12000, 12000, 2, 1, 5, true},
      {12000, 12000, 5, 3, 5, true},
      {12000, 12000, 1, 6, 5, true},
      {2000, 12000, 2, 0, 1, true},         // n = 1 picks 0 always
      {6000, 12000, 2, 2, 3, true},         // n = 3
      {1200000, 12000, 1, 188, 5, true},    // far above its total: nothing fired
      {65536, 7, 2, 0, 1, false},           // n = 65536 kept to 16 bits: 0
      {500, 0, 2, 0, 1, false},             // no total
  };
  for (const Case& c : cases) {
    // The crab is model 5, in its row 30 + 2.
    Thing* t = creature(0x8000, 0x8000, 5, 32);
    t->mana = c.mana;
    t->mana_total = c.total;
    t->thing_seed = c.seed;
    CrabVolleyPick v = crab_volley_pick(t);
    SCOPED_TRACE(testing::Message() << c.mana << "/" << c.total << " seed " << c.seed);
    // The count is n capped at 5, except that n = 0 gives one fireball and draws nothing. The seed
    // moves one step only when a pick is drawn, and it stays put with no mana total.
    EXPECT_EQ(v.pick, c.pick);
    EXPECT_EQ(v.count, c.count);
    EXPECT_EQ(t->thing_seed, c.drawn ? seed_step(c.seed) : c.seed);
  }
}

// Pick 188 matches no volley, so nothing is made and no slot is used.
TEST_F(Creatures, ACrabFarAboveItsManaFiresNothing) {
  Thing* t = creature(0x8000, 0x8000, 5, 32);
  Thing* w = wizard(0x8000 + 500, 0x8000);
  t->mana = 1200000;
  t->mana_total = 12000;
  t->thing_seed = 1;
  int free_before = thing_slots_free();
  EXPECT_EQ(crab_volley(t, w), 0);
  EXPECT_EQ(thing_slots_free(), free_before);
}

TEST_F(Creatures, RandomTurnSwingsTheWantedHeading85To340EitherWay) {
  struct Case {
    uint32_t seed;
  } cases[] = {{1}, {2}, {77}, {123456}, {0xFFFFFFFF}};
  for (const Case& c : cases) {
    Thing* t = creature(0x8000, 0x8000);
    t->thing_seed = c.seed;
    t->target_heading = 2000;
    uint32_t a = seed_step(c.seed), b = seed_step(a);
    // a % 157 below 79 turns the heading down and 79 to 156 turns it up.
    int sign = (a % 157) / 79 == 0 ? -1 : 1;
    creature_random_turn(t);
    // The swing is (b & 255) + 85, from 85 to 340, wrapped to 11 bits: 2000 + 340 = 2340 becomes
    // 292.
    EXPECT_EQ(t->target_heading, uint16_t((2000 + sign * int((b & 255) + 85)) & 2047)) << c.seed;
    EXPECT_EQ(t->thing_seed, b);
  }
}

// A spec of the worm's values, for the steps every creator shares.
CreatureSpec worm_spec() {
  // The worm's values from the creator table: cruise 64, alt 16, speed 30, health 9000, mana total
  // 4500, record 15, the worm animation with its box, and a random heading.
  return CreatureSpec{kWormModel, int8_t(kWormBase + kCreatureWander), 64, 16, 30, 9000, 4500, 0, 15, 0,
                      DRAW_SCALED_WORM, true, CreatureHeading::kRandom};
}

TEST_F(Creatures, CreationCountsBirthsAndSetsTheThinkCountdown) {
  world->creature_births[kWormModel] = 41;
  world->seed = 500;
  CreatureSpec spec = worm_spec();
  Thing* t = creature_create(at(0x8000, 0x8000), spec);
  ASSERT_NE(t, nullptr);
  uint16_t slot = thing_index(t);
  // The first draw is seeded with the slot plus the world seed 500. Heading and pitch both become
  // (draw & 2047) - 1.
  uint32_t draw = seed_step(slot + 500);
  EXPECT_EQ(t->thing_class, kClassCreature);
  EXPECT_EQ(t->state, kWormBase + 1);
  EXPECT_EQ(t->tick_phase, 41);
  EXPECT_EQ(world->creature_births[kWormModel], 42);
  // With record 15's interval of 30 and 41 births: 30 - 11 + 4 = 23.
  EXPECT_EQ(t->alert_byte, 30 - 41 % 30 + 4);
  EXPECT_EQ(t->heading, uint16_t((draw & 2047) - 1));
  EXPECT_EQ(t->pitch, int16_t((draw & 2047) - 1));
  EXPECT_EQ(t->counter, slot % 100);
  EXPECT_EQ(t->damage_mask, 1);
  EXPECT_EQ(t->hit_class, 3);
  EXPECT_EQ(t->health, 9000);
  EXPECT_EQ(t->mana, 4500);
  EXPECT_EQ(t->cruise_speed(), 64);
  EXPECT_EQ(t->speed, 30);
  EXPECT_EQ(t->params.get(), model_params_row(kWormRecord));
  // The new creature heads its cell's chain.
  EXPECT_EQ(cell_thing_map[cell_of(t->pos)], slot);

  spec.animation_box = false;
  spec.heading = CreatureHeading::kZero;
  spec.alert = 64;
  // 255 births wrap the uint8 count to 0 after this creation.
  world->creature_births[kWormModel] = 255;
  Thing* u = creature_create(at(0x8000, 0x8000), spec);
  EXPECT_EQ(u->heading, 0);
  EXPECT_EQ(u->alert_byte, 64);
  // Without the animation box, half width and height default to 128.
  EXPECT_EQ(u->half_width, 128);
  EXPECT_EQ(u->half_height, 128);
  EXPECT_EQ(world->creature_births[kWormModel], 0);
}

// A worm of 16 segments, wandering, thinking every 30 turns.
Thing* make_worm(Position p) { return test_creatures::place_worm(p.x, p.y, kCreatureWander); }

// The walk has no bound, so it needs a chain that ends in 0.
std::vector<Thing*> chain_of(Thing* head) {
  std::vector<Thing*> s;
  for (uint16_t i = head->next_segment; i != 0; i = thing_at(i)->next_segment) s.push_back(thing_at(i));
  return s;
}

TEST_F(Creatures, SegmentsAreCopiesChainedBehindTheHeadWithTheirShareOfMana) {
  Thing* head = make_worm(at(0x8000, 0x8000));
  std::vector<Thing*> s = chain_of(head);
  ASSERT_EQ(s.size(), 16u);
  // The head keeps half of 4500, 2250. Each of the 16 segments gets 4500 / 32 = 140, truncated.
  EXPECT_EQ(head->mana_total, 4500);
  EXPECT_EQ(head->mana, 2250);
  EXPECT_EQ(head->segment_spacing, 96);
  Thing* previous = head;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i]->state, kCreatureSegmentState);
    EXPECT_EQ(s[i]->leader, thing_index(previous));
    EXPECT_EQ(s[i]->tick_phase, i);
    EXPECT_EQ(s[i]->mana, 140);
    EXPECT_EQ(s[i]->animation, DRAW_SCALED_WORM_BODY1 + i);
    EXPECT_EQ(s[i]->segment_spacing, s[i]->half_width);
    EXPECT_EQ(s[i]->owner, head->owner);
    EXPECT_EQ(s[i]->health, 9000);
    previous = s[i];
  }
  // Every segment is in the cell's chain once.
  int linked = 0;
  // All 17 stand on the head's cell: the head and 16 segments.
  for (uint16_t i = cell_thing_map[cell_of(head->pos)]; i != 0; i = thing_at(i)->cell_next) ++linked;
  EXPECT_EQ(linked, 17);
}

// The worm's own creator makes no worm at all with so few things free; the
// chain itself stops where the slots run out.
TEST_F(Creatures, AShortChainWhenTheSlotsRunOut) {
  // Slots 0 to 5 remain on the free stack.
  world->free_top = 5;  // six slots left: the head and five segments
  // The worm creator needs more than 15 free slots, so it makes nothing here, while
  // creature_create alone still makes the head.
  EXPECT_EQ(make_worm(at(0x8000, 0x8000)), nullptr);
  Thing* head = creature_create(at(0x8000, 0x8000), worm_spec());
  ASSERT_NE(head, nullptr);
  uint16_t rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = uint16_t(DRAW_SCALED_WORM_BODY1 + i);
  // The chain stops at the fifth segment, which is left with next_segment 0.
  creature_add_segments(head, 16, rows, 2, 32, 1);
  EXPECT_EQ(chain_of(head).size(), 5u);
  EXPECT_EQ(chain_of(head).back()->next_segment, 0);
}

TEST_F(Creatures, ASegmentKeepsItsSpacingBehindTheThingInFrontAndGoesWithoutIt) {
  Thing* f = creature(0x8000, 0x8000);
  f->pos.z = 300;
  Thing* s = creature(0x8000 + 1000, 0x8000, kWormModel, kCreatureSegmentState);
  s->leader = thing_index(f);
  s->segment_spacing = 150;
  s->pending_damage[0] = PendingDamage{50, 9};
  // The segment stands 1000 beyond the thing in front, at height 300. It turns toward it (1536),
  // pitches at it and closes to 150 behind on its own side. It takes its own pending damage of 50
  // and records source 9.
  creature_segment_follow(s);
  EXPECT_EQ(s->heading, 1536);  // toward decreasing x
  EXPECT_EQ(s->pitch, int16_t(pitch_to(at(0x8000 + 1000, 0x8000), f->pos)));
  EXPECT_LE(distance_3d(s->pos, f->pos), 151u);
  EXPECT_GE(distance_3d(s->pos, f->pos), 149u);
  EXPECT_GT(uint16_t(s->pos.x), 0x8000);
  EXPECT_EQ(s->health, 950);
  EXPECT_EQ(s->last_attacker, 9);
  EXPECT_EQ(s->flags & kThingDeleteMark, 0u);

  // Once the thing in front is no longer a creature, the segment marks itself for deletion.
  f->thing_class = kClassEffect;
  creature_segment_follow(s);
  EXPECT_NE(s->flags & kThingDeleteMark, 0u);
}

TEST_F(Creatures, KillAllLeavesTheSegmentsUntilTheirHeadsDieOnTheNextTurn) {
  // Alert bytes hold still in a network game, as the worms need them.
  game_state->flags0 |= kFlags0NetworkGame;
  Thing* a = make_worm(at(0x8000, 0x8000));
  Thing* b = make_worm(at(0x4000, 0x8000));
  Thing* emu = creature(0xC000, 0x8000, 10, 61);
  world_tick();
  // The cheat sets the heads to -1 and leaves the segments at full health.
  cheat_kill_all_creatures();
  for (Thing* h : {a, b, emu}) EXPECT_EQ(h->health, -1);
  for (Thing* s : chain_of(a)) EXPECT_EQ(s->health, 9000);

  world_tick();  // the heads take their death
  EXPECT_EQ(a->state, kWormBase + 4);
  EXPECT_EQ(emu->state, 60 + 4);
  for (Thing* s : chain_of(a)) {
    EXPECT_EQ(s->state, kCreatureSegmentState);
    EXPECT_EQ(s->health, 9000);
  }
  world_tick();  // and die, their segments with them
  EXPECT_EQ(a->state, kWormBase + 5);
  for (Thing* s : chain_of(b)) EXPECT_EQ(s->state, kWormBase + 5);
  // Eight more turns take the dead past the phase at which they are deleted.
  for (int i = 0; i < 8; ++i) world_tick();
  // Their slots may hold the effects of their deaths by now.
  EXPECT_NE(a->thing_class, kClassCreature);
  EXPECT_NE(b->thing_class, kClassCreature);
  // No slot holds a creature any longer.
  for (int i = 1; i < kThingSlots; ++i) EXPECT_NE(thing_at(i)->thing_class, kClassCreature) << i;
}

}  // namespace

}  // namespace flight

namespace flight {

namespace {

class CreatureMissiles : public Creatures {
 protected:
  // A creature owned by thing 5 at height 100 and a wizard up and to its
  // right, its target.
  void SetUp() override {
    // The creature stands at z 100 with half height 64, so the routines launch at 164.
    Creatures::SetUp();
    c = creature(0x8000, 0x8000);
    c->pos.z = 100;
    c->half_height = 64;
    c->owner = 5;
    c->hit_class = 3;
    c->hit_model = 255;
    w = wizard(0x8000 + 1000, 0x8000 - 1000);
    w->pos.z = 500;
    c->target = thing_index(w);
  }

  // The missiles made since `first_free` slots were free, in slot order.
  std::vector<Thing*> made_since(int first_free) const {
    std::vector<Thing*> out;
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i)->thing_class == kClassMissile) out.push_back(thing_at(i));
    // Every missile in any slot is counted, so each case must delete what it made or the next
    // count breaks.
    EXPECT_EQ(int(out.size()), first_free - thing_slots_free());
    return out;
  }

  Thing* c = nullptr;
  Thing* w = nullptr;
};

TEST_F(CreatureMissiles, EachRoutineLaunchesItsMissileAtTheTarget) {
  // What the missile's own creator gives, for the values the routines keep.
  Thing* plain_arrow = thing_create(at(0, 0), kClassMissile, 13);
  ASSERT_NE(plain_arrow, nullptr);
  const int arrow_kind[2] = {plain_arrow->spawn_class, plain_arrow->spawn_model};
  const ModelParams* arrow_params = plain_arrow->params.get();
  // Deleted so it is not counted among the missiles made.
  delete_thing(plain_arrow);

  struct Case {
    const char* name;
    CreatureAttackRoutine routine;
    uint16_t owning_wizard;
    int model;
    int spawn_class, spawn_model;  // -1: the creator's
    int record;                    // -1: the creator's
    int damage;
    int hit_class, hit_model;
    int animation;  // -1: the creator's
  } cases[] = {
      {"fireball", shoot_fireball, 0, 0, 10, 0, 6, 500, 3, 255, -1},
      {"arrow", shoot_arrow, 0, 13, -1, -1, -1, 250, 3, 255, DRAW_SCALED_ARROW},
      {"flame arrow", shoot_flame_arrow, 0, 13, -1, -1, -1, 400, 3, 255, DRAW_SCALED_FLAME_ARROW},
      {"owned flame arrow", shoot_flame_arrow, 2, 13, -1, -1, -1, 600, 3, 255, DRAW_SCALED_FLAME_ARROW},
      {"rock", throw_rock, 0, 14, 10, 0, 6, 780, 3, 255, -1},
      {"lightning", shoot_lightning, 0, 9, 10, 23, 6, 4000, kClassWizard, kHumanWizardModel, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // An owning wizard of 2 raises the flame arrow's damage from 400 to 600.
    c->owning_wizard = k.owning_wizard;
    int free_before = thing_slots_free();
    EXPECT_EQ(k.routine(c, w), 1);
    std::vector<Thing*> made = made_since(free_before);
    ASSERT_EQ(made.size(), 1u);
    Thing* m = made[0];
    EXPECT_EQ(m->model, k.model);
    EXPECT_EQ(m->owner, 5);
    EXPECT_EQ(m->heading, heading_to(c->pos, w->pos));
    EXPECT_EQ(m->pitch, int16_t(pitch_to(c->pos, w->pos)));
    EXPECT_EQ(m->pos.z, 164);
    EXPECT_EQ(m->target, thing_index(w));
    EXPECT_EQ(m->damage, k.damage);
    EXPECT_EQ(m->hit_class, k.hit_class);
    EXPECT_EQ(m->hit_model, k.hit_model);
    EXPECT_EQ(m->spawn_class, k.spawn_class >= 0 ? k.spawn_class : arrow_kind[0]);
    EXPECT_EQ(m->spawn_model, k.spawn_model >= 0 ? k.spawn_model : arrow_kind[1]);
    EXPECT_EQ(m->params.get(), k.record >= 0 ? model_params_row(k.record) : arrow_params);
    if (k.animation >= 0) {
      // The probe takes the animation's own box; the routines give missiles twice that size.
      Thing probe{};
      thing_set_animation(&probe, uint16_t(k.animation));
      EXPECT_EQ(m->animation, k.animation);
      EXPECT_EQ(m->half_width, probe.half_width * 2);
      EXPECT_EQ(m->half_height, probe.half_height * 2);
    }
    delete_thing(m);
  }
}

TEST_F(CreatureMissiles, NoFreeThingNoShot) {
  // No free and no recyclable slot, so every routine returns 0.
  world->free_top = -1;
  world->recycle_top = -1;
  for (CreatureAttackRoutine r : {shoot_fireball, shoot_arrow, shoot_flame_arrow, throw_rock, shoot_lightning, crab_volley})
    EXPECT_EQ(r(c, w), 0);
}

TEST_F(CreatureMissiles, CrabVolleysOfFireballsBoltsOrOneHeavyMissile) {
  struct Case {
    int32_t mana;
    uint32_t seed;
    int result;
    int model;
    std::vector<int> records;  // of the missiles in the order made
    int damage, spawn_model;
  } cases[] = {
      {0, 1, 1, 0, {6}, 400, 0},                     // no mana: one fireball
      {12000, 4, 1, 0, {6, 5, 4, 3, 2}, 400, 0},     // pick 0 of n = 5
      {12000, 2, 1, 9, {5, 4, 3, 2}, 800, 23},       // pick 1: n - 1 bolts
      {6000, 2, 1, 9, {5, 4}, 800, 23},              // pick 2 of n = 3
      {12000, 5, 1, 3, {3}, 8000, 17},               // pick 3: the heavy missile
      {12000, 1, 1, 3, {3}, 8000, 17},               // pick 6
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.mana << " seed " << k.seed);
    c->mana = k.mana;
    c->mana_total = 12000;
    c->thing_seed = k.seed;
    int free_before = thing_slots_free();
    // Slots are handed out from the top of the free stack, so in this order.
    std::vector<Thing*> order;
    // The next five slots are read off the free stack from the top down, which is the order the
    // volley fills them.
    for (int i = 0; i < 5; ++i) order.push_back(world->free_stack[world->free_top - i].get());
    EXPECT_EQ(crab_volley(c, w), k.result);
    ASSERT_EQ(made_since(free_before).size(), k.records.size());
    std::vector<Thing*> made(order.begin(), order.begin() + std::ptrdiff_t(k.records.size()));
    for (size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i]->model, k.model);
      EXPECT_EQ(made[i]->damage, k.damage);
      EXPECT_EQ(made[i]->spawn_class, 10);
      EXPECT_EQ(made[i]->spawn_model, k.spawn_model);
      // The records fall by one per missile: five fireballs from 6 down to 2, or bolts from 5
      // down.
      EXPECT_EQ(made[i]->params.get(), model_params_row(k.records[i]));
      EXPECT_EQ(made[i]->hit_class, 3);
    }
    for (Thing* m : made) delete_thing(m);
  }
}

TEST_F(Creatures, TheDeadLeaveTheirManaAsABallAndAnExplosion) {
  struct Case {
    bool demo;
    int32_t mana;
    int ball_mana;  // 0: no ball
  } cases[] = {{false, 140, 140}, {true, 140, 5000}, {false, 0, 0}, {true, 0, 5000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.demo << " " << k.mana);
    use_test_world();
    reset_free_things();
    if (k.demo) game_state->flags1 |= kFlags1FirstDemo;
    Thing* t = creature(0x8000, 0x8000, kWormModel, kWormBase + 5);
    t->owner = 7;
    // The ball effect (model 39) carries the mana and takes the creature's owning_wizard, and the
    // creature's is cleared. An explosion (model 1) goes to the creature's owner.
    t->owning_wizard = 3;
    t->mana = k.mana;
    // Phase 16 removes the dead creature too.
    t->tick_phase = 16;
    creature_dead(t, kWormBase);
    Thing* ball = nullptr;
    Thing* explosion = nullptr;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* e = thing_at(i);
      if (e->thing_class != kClassEffect) continue;
      if (e->model == 39) ball = e;
      if (e->model == 1) explosion = e;
    }
    // With no mana and no demo flag, no ball is made, but the explosion still is.
    if (k.ball_mana != 0) {
      ASSERT_NE(ball, nullptr);
      EXPECT_EQ(ball->mana, k.ball_mana);
      EXPECT_EQ(ball->owning_wizard, 3);
      EXPECT_EQ(t->owning_wizard, 0);
    } else {
      EXPECT_EQ(ball, nullptr);
    }
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->owner, 7);
    EXPECT_NE(t->flags & kThingDeleteMark, 0u);
  }
}

}  // namespace

}  // namespace flight
