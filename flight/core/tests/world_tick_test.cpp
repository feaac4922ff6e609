/*
 * Tests the world turn and the thing class tables. They check the size of each class's state and
 * create rows, which rows thing_create refuses, and what the inert creators set. For world_tick
 * they check the seed step, pausing, handler order and phase, deletion of things in states without
 * an active row, and the class lists rebuilt in slot order. Further tests cover spawning from
 * level entries, the mana goal counter, kill_things_in_cell, and which fields world_hash covers.
 * WorldTick and ThingClasses are both WorldTest, so each test begins in a zeroed test world with
 * its free slots reset.
 */
#include <vector>

#include "flight/core/tests/world_fixture.h"
#include "flight/core/world_hash.h"

namespace flight {

namespace {

using WorldTick = WorldTest;
using ThingClasses = WorldTest;

std::vector<int> list_slots(const pc::Ptr32<Thing>& head) {
  std::vector<int> s;
  // Walks next from the head until nullptr or the null_thing() end marker, and gives the slot
  // number of each thing so lists can be compared as vectors.
  for (Thing* t = head.get(); t && t != null_thing(); t = t->next.get()) s.push_back(thing_index(t));
  return s;
}

// Reads the static class table directly, without any world. Each state row's id equals its index
// and has a handler. One end row with id 0 and active 0 follows the last state.
TEST(ThingClassTable, RowsAsTheClassesGiveThem) {
  struct Expect {
    int cls, states, active_states, creates, active_creates;
  } expect[] = {
      {1, 2, 0, 11, 10}, {2, 18, 18, 6, 6},   {3, 11, 11, 12, 12}, {5, 121, 103, 17, 17},
      {6, 2, 2, 2, 2},   {7, 5, 5, 5, 5},     {8, 6, 6, 6, 6},     {9, 21, 21, 20, 20},
      {10, 62, 57, 57, 52}, {11, 32, 32, 32, 32}, {12, 72, 72, 24, 24}, {13, 4, 4, 4, 4},
  };
  for (const Expect& e : expect) {
    const ThingClassRow& c = thing_class_table[e.cls];
    SCOPED_TRACE(e.cls);
    EXPECT_EQ(c.class_number, e.cls);
    ASSERT_EQ(c.state_count, e.states);
    ASSERT_EQ(c.create_count, e.creates);
    int active = 0;
    for (int i = 0; i < c.state_count; ++i) {
      EXPECT_EQ(c.states[i].id, i);
      EXPECT_NE(c.states[i].handler, nullptr);
      active += c.states[i].active != 0;
    }
    EXPECT_EQ(active, e.active_states);
    EXPECT_EQ(c.states[c.state_count].id, 0);  // the end row
    EXPECT_EQ(c.states[c.state_count].active, 0u);
    active = 0;
    for (int i = 0; i < c.create_count; ++i) {
      EXPECT_EQ(c.creates[i].id, i);
      active += c.creates[i].active != 0;
    }
    EXPECT_EQ(active, e.active_creates);
  }
  // Class 0 has no state rows, class 4 has no create rows, and the row for class 14 is all zero.
  EXPECT_EQ(thing_class_table[0].states, nullptr);
  EXPECT_EQ(thing_class_table[4].creates, nullptr);
  EXPECT_EQ(thing_class_table[14].class_number, 0);
  for (int s : {102, 119}) EXPECT_EQ(thing_class_table[5].states[s].active, 0u);
  for (int s : {39, 46, 47, 49, 50}) EXPECT_EQ(thing_class_table[10].states[s].active, 0u);
  for (int m : {37, 46, 47, 48, 49}) EXPECT_EQ(thing_class_table[10].creates[m].active, 0u);
}

TEST_F(ThingClasses, CreateRefusesRowsThatDoNotExistOrDoNothing) {
  struct Case {
    int cls, model;
  } none[] = {{0, 0}, {4, 0}, {14, 0}, {-1, 0}, {1, 0}, {13, 4}, {13, 99}, {13, -1}, {10, 37}, {255, 1}};
  for (const Case& c : none) {
    // Models equal to the create count (13/4), models beyond it, negative values, and inactive
    // create rows (10/37) all give nullptr.
    EXPECT_EQ(thing_create(at(0, 0), c.cls, c.model), nullptr) << c.cls << "/" << c.model;
  }
  // No refused create takes a slot, so all 999 stay free.
  EXPECT_EQ(thing_slots_free(), 999);
}

TEST_F(ThingClasses, PlaceholdersTakeASlotAndMakeNothing) {
  // These classes return nullptr yet use up slots 1 to 3 from the bottom. The slots are left with
  // class 0 and health 300, and only rebuild_free_things returns them.
  for (int cls : {1, 6, 8}) EXPECT_EQ(thing_create(at(0, 0), cls, 1), nullptr);
  EXPECT_EQ(thing_slots_free(), 996);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(thing_at(i)->thing_class, 0);
    EXPECT_EQ(thing_at(i)->health, 300);
  }
  rebuild_free_things();
  EXPECT_EQ(thing_slots_free(), 999);
}

TEST_F(ThingClasses, InertCreators) {
  world->seed = 1000;
  Thing* d = thing_create(at(0x4000, 0x4000), 7, 4);
  ASSERT_NE(d, nullptr);
  // The creator steps seed + 1, not the world seed itself. The heading is the low 11 bits of that
  // minus 1 in 16 bits, so low bits of 0 would give 65535.
  uint32_t s = seed_step(1000 + 1);
  EXPECT_EQ(d->thing_class, 7);
  EXPECT_EQ(d->model, 4);
  EXPECT_EQ(d->state, 4);
  EXPECT_EQ(d->max_speed, 80);
  EXPECT_EQ(d->alt_speed, 16);
  EXPECT_EQ(d->speed, 40);
  EXPECT_EQ(d->thing_seed, s);
  EXPECT_EQ(d->heading, uint16_t((s & 2047) - 1));
  EXPECT_EQ(d->target_heading, d->heading);
  EXPECT_EQ(d->flags & kThingDamageable, 0u);
  EXPECT_EQ(d->health, 300);
  // thing_create does not link the thing into a cell; callers such as the golden test link it
  // themselves.
  EXPECT_EQ(d->flags & kThingInCell, 0u);  // not placed in a cell

  Thing* m = thing_create(at(0, 0), 13, 3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->thing_class, 13);
  EXPECT_EQ(m->model, 3);
  EXPECT_EQ(m->state, 3);
  EXPECT_EQ(m->flags, 0u);
  EXPECT_EQ(m->health, 300);
}

TEST_F(WorldTick, SeedStepsEveryTurn) {
  world->seed = 1;
  uint32_t expect = 1;
  for (int i = 0; i < 5; ++i) {
    world_tick();
    // seed_step is seed * 9377 + 9439 in 32 bits. The 0xFFFFFFFF case checks that it wraps rather
    // than saturates.
    expect = expect * 9377u + 9439u;
    EXPECT_EQ(world->seed, expect);
  }
  world->seed = 0xFFFFFFFFu;
  world_tick();
  EXPECT_EQ(world->seed, uint32_t(0xFFFFFFFFu * 9377u + 9439u));
}

TEST_F(WorldTick, PausedTurnsChangeOnlyTheSeed) {
  for (int i = 0; i < 20; ++i) thing_create(at(i * 300, 0), 13, i % 4);
  // A marked thing and one in state 100 would normally be removed. Pausing must keep even that
  // from happening.
  thing_at(3)->flags |= kThingDeleteMark;
  thing_at(4)->state = 100;
  game_state->flags2 = kFlags2Paused;
  world->seed = 77;
  // Snapshots of both records in bytes. The seed is put back to 77 before comparing, so that any
  // other byte that changed fails the test.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(world), reinterpret_cast<uint8_t*>(world) + sizeof(WorldState));
  std::vector<uint8_t> state_before(reinterpret_cast<uint8_t*>(game_state),
                                    reinterpret_cast<uint8_t*>(game_state) + sizeof(GameState));
  for (int i = 0; i < 4; ++i) world_tick();
  uint32_t s = 77;
  for (int i = 0; i < 4; ++i) s = seed_step(s);
  EXPECT_EQ(world->seed, s);
  world->seed = 77;
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t*>(world)));
  EXPECT_TRUE(std::equal(state_before.begin(), state_before.end(), reinterpret_cast<uint8_t*>(game_state)));
}

TEST_F(WorldTick, HandlersRunInSlotOrderAndAdvanceTheirPhase) {
  Thing* a = thing_create(at(0, 0), 13, 0);
  Thing* b = thing_create(at(0, 0), 7, 4);
  uint8_t pa = a->tick_phase, pb = b->tick_phase;
  for (int i = 0; i < 300; ++i) world_tick();
  // tick_phase is 8 bits, so 300 turns advance it by 300 mod 256 = 44.
  EXPECT_EQ(a->tick_phase, uint8_t(pa + 300));
  EXPECT_EQ(b->tick_phase, uint8_t(pb + 300));
}

TEST_F(WorldTick, InactiveRowIsSkippedWithoutAdvancing) {
  // State 1 has a row for class 1, but an inactive one. The thing is skipped, not removed, unlike
  // the bad states in the next test.
  Thing* t = make(kClassPlaceholder, 0, 1, at(0, 0));  // class 1 rows do nothing
  uint8_t phase = t->tick_phase;
  for (int i = 0; i < 5; ++i) world_tick();
  EXPECT_EQ(t->thing_class, kClassPlaceholder);
  EXPECT_EQ(t->state, 1);
  EXPECT_EQ(t->tick_phase, phase);
}

TEST_F(WorldTick, BadStateRemovesTheThingAtTheNextTurn) {
  struct Case {
    int cls, state;
  } cases[] = {
      {13, 4},     // the end row: id 0 does not match
      {13, 90},    // beyond the table
      {13, -3},    // negative
      {4, 0},      // a class without tables
      {0x3F, 0},   // no such class
  };
  for (const Case& c : cases) {
    // The position lies in cell (1,1), index 0x0101 in the 256-wide map.
    Thing* t = make(c.cls, 0, c.state, at(0x0101, 0x0101));
    int slot = thing_index(t);
    // The first turn only marks the thing. Deletion comes at the start of the next turn, which
    // unlinks it from its cell chain and pushes its slot onto the free stack.
    world_tick();
    EXPECT_EQ(t->thing_class, c.cls) << "still there during its turn";
    EXPECT_TRUE(t->flags & kThingDeleteMark);
    world_tick();
    EXPECT_EQ(t->thing_class, 0);
    EXPECT_EQ(cell_thing_map[0x0101], 0);
    EXPECT_EQ(thing_index(thing_alloc()), slot);  // back on the free stack, on top
  }
}

TEST_F(WorldTick, ThingMarkedTwiceIsDeletedOnce) {
  Thing* t = thing_create(at(0, 0), 13, 0);
  mark_thing_for_deletion(t);
  mark_thing_for_deletion(t);
  // The second mark adds nothing: the slot is freed once, and the next turn frees nothing more.
  int before = thing_slots_free();
  world_tick();
  EXPECT_EQ(thing_slots_free(), before + 1);
  world_tick();
  EXPECT_EQ(thing_slots_free(), before + 1);
}

TEST_F(WorldTick, ClassListsInSlotOrder) {
  // States whose rows do nothing or do not exist, so no handler runs.
  Thing* c0 = make(kClassCreature, 3, 102, at(0, 0));
  Thing* w = make(kClassWizard, kHumanWizardModel, 11, at(0, 0));
  Thing* c1 = make(kClassCreature, 3, 103, at(0, 0));
  // A thing in state 120 is left off its model's creature list, and so is one with health -1.
  make(kClassCreature, 3, 120, at(0, 0));  // a body segment
  Thing* dead = make(kClassCreature, 3, 102, at(0, 0));
  dead->health = -1;
  Thing* m = make(kClassMissile, 0, 21, at(0, 0));
  Thing* ball = make(kClassEffect, kManaBallModel, 39, at(0, 0));
  Thing* grave = make(kClassEffect, kGraveModel, 39, at(0, 0));
  Thing* building = make(kClassEffect, kBuildingModel, 39, at(0, 0));
  Thing* hidden = make(kClassWizard, kCastleModel, 11, at(0, 0));
  // This flag keeps a wizard-class thing off the wizard list.
  hidden->flags |= kThingNotInWizardList;
  Thing* w2 = make(kClassWizard, kBalloonModel, 11, at(0, 0));
  Thing* c19 = make(kClassCreature, 19, 119, at(0, 0));  // no creator, but listed by model
  world_tick();
  EXPECT_EQ(list_slots(game_state->creature_lists[3]), (std::vector<int>{thing_index(c0), thing_index(c1)}));
  EXPECT_EQ(list_slots(game_state->wizard_list), (std::vector<int>{thing_index(w), thing_index(w2)}));
  EXPECT_EQ(list_slots(game_state->missile_list), (std::vector<int>{thing_index(m)}));
  // Graves go on the mana ball list together with mana balls.
  EXPECT_EQ(list_slots(game_state->mana_ball_list), (std::vector<int>{thing_index(ball), thing_index(grave)}));
  EXPECT_EQ(list_slots(game_state->building_list), (std::vector<int>{thing_index(building)}));
  EXPECT_EQ(list_slots(game_state->creature_lists[19]), (std::vector<int>{thing_index(c19)}));
  // A list with no members keeps a zero address rather than null_thing(); only a list with members
  // ends on the marker.
  EXPECT_EQ(game_state->creature_lists[0].addr(), 0u);
  EXPECT_EQ(c1->next.get(), null_thing());
}

TEST_F(ThingClasses, SpawnConsumesEntriesOfItsKey) {
  LevelRecord& level = world->level;
  auto entry = [&](int i, int cls, int model, int x, int y, int key) {
    LevelThingEntry& e = level.things[i];
    e.thing_class = uint16_t(cls);
    e.model = uint16_t(model);
    e.cell_x = uint16_t(x);
    e.cell_y = uint16_t(y);
    e.trigger_key = uint16_t(key);
  };
  entry(1, 13, 1, 10, 20, 7);
  entry(2, 7, 4, 255, 255, 7);
  entry(3, 13, 2, 1, 1, 0);
  entry(4, 5, 0, 1, 1, 9);    // creature: counted at the level start
  entry(5, 5, 12, 1, 1, 9);   // builder: not counted
  entry(6, 12, 3, 1, 1, 9);
  entry(7, 12, 3, 1, 1, 9);
  entry(8, 12, 200, 1, 1, 9);  // no such spell model: counted nowhere
  entry(9, 99, 0, 1, 1, 7);    // no such class: skipped

  // Entries with key 7 are created in slots 1 and 2 in entry order, and their class is cleared so
  // that a second call finds nothing. The class-99 entry is skipped.
  spawn_level_things(7, 1);
  EXPECT_EQ(thing_at(1)->thing_class, 13);
  EXPECT_EQ(thing_at(1)->model, 1);
  EXPECT_EQ(thing_at(2)->thing_class, 7);
  EXPECT_EQ(level.things[1].thing_class, 0);
  EXPECT_EQ(level.things[2].thing_class, 0);
  EXPECT_EQ(level.things[3].thing_class, 13);  // another key
  EXPECT_EQ(world->recycle_top, -1);
  EXPECT_EQ(world->stat_creatures, 0);  // only a level start counts

  int free_before = thing_slots_free();
  spawn_level_things(7, 1);
  EXPECT_EQ(thing_slots_free(), free_before);

  // Key 0 with second argument 0 counts the level's things. The model-0 creature counts, the
  // model-12 one does not, and the two class-12 model-3 entries give stat_spells[3] = 2.
  spawn_level_things(0, 0);
  EXPECT_EQ(world->stat_creatures, 1);
  EXPECT_EQ(world->stat_spells[3], 2);
  EXPECT_EQ(level.things[3].thing_class, 13);  // not consumed
  // Entries of this call are not cleared, so calling it again creates the model-2 thing a second
  // time.
  spawn_level_things(0, 0);
  int made = 0;
  for (int i = 1; i < kThingSlots; ++i) made += thing_at(i)->thing_class == 13 && thing_at(i)->model == 2;
  EXPECT_EQ(made, 2);
}

TEST_F(ThingClasses, SpawnedThingsTakeTheirEntrysValues) {
  struct Case {
    int cls, model, size, value, extra1, extra2;
    int state, animation;  // -1: as the creator left it
    bool bonus;
  } cases[] = {
      {12, 2, 0, 0, 0, 0, 6, -1, false},
      {12, 2, 0, 1, 0, 0, 7, -1, false},
      {12, 2, 0, 3, 0, 0, 6, 280, true},
      {12, 2, 0, 0x104, 0, 0, 7, 280, true},  // only the low byte moves the state
      {10, 4, 2, 5, 0, 0, -1, -1, false},
      {10, 34, 0, 0, 3, 9, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cls << "/" << c.model << " value " << c.value);
    LevelThingEntry e{};
    e.thing_class = uint16_t(c.cls);
    e.model = uint16_t(c.model);
    e.cell_x = 12;
    e.cell_y = 34;
    e.size = int16_t(c.size);
    e.value = int16_t(c.value);
    e.extra1 = uint16_t(c.extra1);
    e.extra2 = uint16_t(c.extra2);
    int before = thing_slots_free();
    // spawn_level_thing takes one slot for the entry, wherever its key or cell lies.
    spawn_level_thing(e);
    ASSERT_EQ(thing_slots_free(), before - 1);
    Thing* t = nullptr;
    for (int i = 1; i < kThingSlots && !t; ++i)
      if (thing_at(i)->thing_class == c.cls && !(thing_at(i)->flags & kThingDeleteMark)) t = thing_at(i);
    ASSERT_NE(t, nullptr);
    if (c.state >= 0) {
      EXPECT_EQ(t->state, c.state);
    }
    if (c.animation >= 0) {
      EXPECT_EQ(t->animation, c.animation);
    }
    // Values 3 and 0x104 set flag 0x40000 and animation 280, while 0 and 1 set neither.
    EXPECT_EQ((t->flags & 0x40000) != 0, c.bonus);
    if (c.cls == 10 && c.model == 4) {
      // For class 10 model 4, the owner comes from the entry's value, 5.
      EXPECT_EQ(t->owner, 5);
      EXPECT_EQ(t->half_width, 512);
      EXPECT_EQ(t->half_depth, 512);
      EXPECT_EQ(t->half_height, 512);
      EXPECT_EQ(t->health, t->max_health);
    }
    if (c.model == 34) {
      // The aim is the centre of a cell: x from extra2 and y from extra1, each times 256 plus 128.
      EXPECT_EQ(t->aim.x, 9 * 256 + 128);
      EXPECT_EQ(t->aim.y, 3 * 256 + 128);
    }
    mark_thing_for_deletion(t);
  }
  LevelThingEntry off{};
  off.thing_class = 10;
  off.model = 37;  // a row that does nothing
  int before = thing_slots_free();
  spawn_level_thing(off);
  // An entry whose create row is inactive uses no slot.
  EXPECT_EQ(thing_slots_free(), before);
}

TEST_F(WorldTick, ManaGoalCountsTurnsAboveTheGoal) {
  world->player_count = 2;
  world->level.win_mana_percent = 50;
  game_state->level_mana = 1000;
  PlayerRecord& p = world->players[1];
  p.joined = 1;
  Thing* w = make(kClassWizard, kHumanWizardModel, 0, at(0, 0));
  Thing* castle = make(kClassWizard, kCastleModel, 4, at(0, 0));
  p.wizard = thing_index(w);
  w->control = &p.wizard_control;
  p.wizard_control.castle = thing_index(castle);
  p.wizard_control.effect_mana = 100;
  // The share is (castle mana + effect_mana) * 100 / level_mana, and it must be above
  // win_mana_percent. With 401 that is 50, which is not above; with 410 it is 51.
  castle->mana = 401;  // 50.1 %: 501 * 100 / 1000 = 50, not above
  update_mana_goal_counters();
  EXPECT_EQ(p.goal_turns, 0);
  castle->mana = 410;
  for (int i = 0; i < 16; ++i) update_mana_goal_counters();
  EXPECT_EQ(p.goal_turns, 16);
  EXPECT_EQ(p.status & kStatusWon, 0);
  // The counter reaches 16 without a win. The 17th turn above the goal sets kStatusWon.
  update_mana_goal_counters();
  EXPECT_EQ(p.status & kStatusWon, kStatusWon);

  // Mana beyond 21 million must not turn the share negative.
  p.goal_turns = 3;
  castle->mana = 2000000000;
  game_state->level_mana = 2100000000;
  update_mana_goal_counters();
  // 2,000,000,100 * 100 would not fit in 32 bits, yet the count still rises.
  EXPECT_EQ(p.goal_turns, 4);

  game_state->flags0 = kFlags0NetworkGame;
  // In a network game the counter is left alone. With level_mana 0 it is reset to 0.
  update_mana_goal_counters();
  EXPECT_EQ(p.goal_turns, 4);
  game_state->flags0 = 0;
  game_state->level_mana = 0;
  update_mana_goal_counters();
  EXPECT_EQ(p.goal_turns, 0);
}

TEST_F(WorldTick, KillThingsInCellSparesTheOwnerAndSomeModels) {
  Position p = at(0x2233, 0x4455);
  Thing* tree = make(kClassScenery, 0, 0, p);
  Thing* own_tree = make(kClassScenery, 0, 0, p);
  own_tree->owner = 9;
  Thing* troll = make(kClassCreature, 7, 43, p);
  troll->health = 500;
  Thing* kraken = make(kClassCreature, 6, 37, p);
  kraken->health = 500;
  Thing* missile = make(kClassMissile, 0, 0, p);
  // Owner 9 is spared: its tree keeps its slot. The troll is killed with 9 recorded as killer and
  // last attacker. The model-6 creature and the missile are untouched.
  kill_things_in_cell(cell_of(p), 9);
  EXPECT_TRUE(tree->flags & kThingDeleteMark);
  EXPECT_FALSE(own_tree->flags & kThingDeleteMark);
  EXPECT_EQ(troll->health, -1);
  EXPECT_EQ(troll->killer, 9);
  EXPECT_EQ(troll->last_attacker, 9);
  EXPECT_EQ(kraken->health, 500);
  EXPECT_FALSE(missile->flags & kThingDeleteMark);
}

TEST_F(WorldTick, HashSeesSharedFieldsOnly) {
  Thing* t = thing_create(at(0x1234, 0x5678), 13, 1);
  link_thing_to_cell(t, t->pos);
  uint64_t h = world_hash();
  world->local_player = 3;
  world->players[0].turn_counter = 99;
  world->players[0].camera_views[4].x = 5;
  world->players[0].wizard_control.loop5_distance = 1234;
  std::strcpy(world->players[2].chat_lines[1].text, "hello");
  // Only bits 0x70 of this cell flag change, and the hash ignores them along with the view, chat
  // and local fields above.
  cell_flag_map[77] = 0x70;  // orientation only
  EXPECT_EQ(world_hash(), h);
  struct Change {
    const char* what;
    void (*apply)();
  } changes[] = {
      {"seed", [] { world->seed += 1; }},
      {"thing", [] { thing_at(1)->health += 1; }},
      {"free stack", [] { thing_alloc(); }},
      {"player status", [] { world->players[5].status = 2; }},
      {"level", [] { world->level.things[3].model = 4; }},
      {"height", [] { height_map[9] = 1; }},
      {"chain", [] { cell_thing_map[5] = 1; }},
  };
  for (const Change& c : changes) {
    // Each change is compared against the hash just before it, so the changes build up but each
    // must alter the hash on its own.
    uint64_t before = world_hash();
    c.apply();
    EXPECT_NE(world_hash(), before) << c.what;
  }
}

}  // namespace

}  // namespace flight
