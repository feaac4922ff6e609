// Level triggers: what the creator and a level entry make, when each kind
// fires, what it releases, and zones from a level file that do not fit.
#include <array>
#include <cstring>
#include <vector>

#include "flight/core/level_triggers.h"
#include "flight/core/sound_requests.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

std::vector<std::array<int32_t, 3>> trigger_heard;  // thing, player, sound

constexpr int kSoundTrigger = 41;
constexpr uint16_t kKey = 7;
// The trigger's cell and its centre.
constexpr int kCellX = 128, kCellY = 100;
constexpr int kCentreX = kCellX * 256 + 128, kCentreY = kCellY * 256 + 128;

class Triggers : public WorldTest {
 protected:
  void SetUp() override {
    saved_sounds = sound_requests;
    sound_requests.play_sound_at = [](int32_t thing, int32_t player, int32_t id) {
      trigger_heard.push_back({thing, player, id});
    };
    fresh();
  }

  // An empty world on dry land; nothing heard yet.
  void fresh() {
    WorldTest::SetUp();
    std::memset(terrain_type_map, 1, sizeof terrain_type_map);
    trigger_heard.clear();
  }

  void TearDown() override { sound_requests = saved_sounds; }

  // A trigger as a level places it: kind, the zone's size in cells and the
  // key it releases; its age set so that its first zone test comes after
  // `first_test` turns.
  static Thing* trigger(int kind, int16_t size = 4, int first_test = 8) {
    LevelThingEntry e{};
    e.thing_class = kClassTrigger;
    e.model = uint16_t(kind);
    e.cell_x = kCellX;
    e.cell_y = kCellY;
    e.trigger_key = 0xFFFE;  // the entry itself is not released by anything
    e.size = size;
    e.value = int16_t(kKey);
    int before = thing_slots_free();
    spawn_level_thing(e);
    EXPECT_EQ(thing_slots_free(), before - 1);
    Thing* t = last_made();
    t->tick_phase = uint8_t((9 - first_test) & 7);
    return t;
  }

  static Thing* last_made() {
    for (int i = kThingSlots - 1; i >= 1; --i)
      if (thing_at(i)->thing_class == kClassTrigger) return thing_at(i);
    return nullptr;
  }

  // n entries of inert markers that wait for the key.
  static void held_back(int n, uint16_t key = kKey) {
    for (int i = 0; i < n; ++i) {
      LevelThingEntry& e = world->level.things[1 + i];
      e.thing_class = kClassInert13;
      e.model = 1;
      e.cell_x = uint16_t(10 + i);
      e.cell_y = 10;
      e.trigger_key = key;
    }
  }

  static int released() {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class == kClassInert13;
    return n;
  }

  // Player i's wizard (a player's: model 0) at x cells from the trigger's
  // centre, flying at height 500.
  static Thing* wizard(int i, int cells_off, int model = 0) {
    Thing* w = make(kClassWizard, model, 0, at(kCentreX + cells_off * 256, kCentreY, 500));
    set_thing_size(w, 128, 128);
    world->players[i].wizard = thing_index(w);
    w->control = &world->players[i].wizard_control;  // bound to its player, as a respawn binds it
    if (world->player_count <= i) world->player_count = uint16_t(i + 1);
    return w;
  }

  static void place(Thing* w, int cells_off) {
    Position p = w->pos;
    p.x = uint16_t(kCentreX + cells_off * 256);
    move_thing(w, p);
  }

  static void turn() { turn_of_classes(1u << kClassTrigger); }

  // Turns until the trigger is marked for deletion (its turn of firing), or
  // 0 when it is not within `limit`.
  static int turns_to_fire(Thing* t, int limit) {
    for (int n = 1; n <= limit; ++n) {
      turn();
      if (t->flags & kThingDeleteMark) return n;
    }
    return 0;
  }

  SoundRequests saved_sounds;
};

TEST_F(Triggers, CreatorMakesAnInvisibleThingOutsideTheCells) {
  for (int kind = 0; kind < 32; ++kind) {
    SCOPED_TRACE(kind);
    Thing* t = thing_create(at(0x1234, 0x5678, 99), kClassTrigger, kind);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->thing_class, kClassTrigger);
    EXPECT_EQ(t->model, kind);
    EXPECT_EQ(t->state, kind);
    EXPECT_EQ(t->flags & (kThingNotDrawn | kThingDamageable | kThingInCell), kThingNotDrawn);
    EXPECT_EQ(t->counter, 0);
    EXPECT_EQ(t->health, t->max_health);
    EXPECT_EQ(t->pos.x, 0x1234);
    EXPECT_EQ(t->pos.z, 99);
    EXPECT_EQ(cell_thing_map[cell_of(t->pos)], 0);
  }
  while (thing_slots_free() > 0) thing_alloc();
  EXPECT_EQ(create_trigger(at(0, 0), 3), nullptr);
}

TEST_F(Triggers, ALevelEntryGivesTheKeyAndTheZone) {
  Thing* t = trigger(2, 6);
  EXPECT_EQ(t->owner, int16_t(kKey));
  EXPECT_EQ(t->half_width, 6 * 256);
  EXPECT_EQ(t->half_depth, 6 * 256);
  EXPECT_EQ(t->half_height, 4096);
  EXPECT_EQ(t->pos.x, kCentreX);
  EXPECT_EQ(t->pos.y, kCentreY);
  EXPECT_TRUE(t->flags & kThingNotDrawn);
}

TEST_F(Triggers, ZoneSizesFromALevelFileThatDoNotFitAreBounded) {
  struct Case {
    int16_t size;
    int16_t half;
  } cases[] = {{0, 0}, {1, 256}, {127, 32512}, {128, 32512}, {255, 32512}, {256, 32512}, {32767, 32512},
               {-1, 0}, {-128, 0}, {-32768, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(trigger_zone_half_extent(c.size), c.half);
    Thing* t = trigger(0, c.size);
    EXPECT_EQ(t->half_width, c.half);
    EXPECT_EQ(t->half_depth, c.half);
    delete_thing(t);
  }
  // The largest zone reaches across the map but for its farthest cell; a
  // negative one does not turn into a box that holds nobody.
  Thing* w = wizard(0, 0);
  Thing* big = trigger(0, 300);
  Position far = w->pos;
  far.x = uint16_t(kCentreX + 32600);
  far.y = uint16_t(kCentreY - 32600);
  move_thing(w, far);
  EXPECT_EQ(things_overlap(big, w), 1);
  delete_thing(big);
  place(w, 0);
  w->pos.y = kCentreY;
  Thing* small = trigger(0, -3);
  EXPECT_EQ(things_overlap(small, w), 1);
}

// Each one-shot kind with the wizard inside or outside its box: it fires on
// its first test turn or never, releases and uses up the key's entries once,
// and the sound comes from the wizard that set it off.
TEST_F(Triggers, OneShotKindsFireOnTheirFirstTestTurn) {
  struct Case {
    int kind;
    int cells_off;  // the wizard's place; the zone is 4 cells
    bool fires;
  } cases[] = {
      {0, 0, true},  {5, 2, true},   {9, 3, true},    {0, 10, false}, {5, -20, false}, {9, 6, false},
      {1, 10, true}, {6, -40, true}, {10, 90, true},  {1, 0, false},  {6, 3, false},   {10, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.cells_off);
    fresh();
    held_back(3);
    Thing* w = wizard(0, c.cells_off);
    Thing* t = trigger(c.kind, 4, 5);
    EXPECT_EQ(turns_to_fire(t, 40), c.fires ? 5 : 0);
    EXPECT_EQ(released(), c.fires ? 3 : 0);
    if (!c.fires) continue;
    EXPECT_EQ(world->level.things[1].thing_class, 0) << "used up";
    EXPECT_EQ(trigger_heard, (std::vector<std::array<int32_t, 3>>{{thing_index(w), -1, kSoundTrigger}}));
    turn();
    EXPECT_EQ(t->thing_class, 0) << "gone the turn after";
    EXPECT_EQ(released(), 3);
  }
}

// A player's wizard only: a computer wizard (model 1) inside the box does not
// set an inside trigger off.
TEST_F(Triggers, OnlyPlayersWizardsSetZonesOff) {
  held_back(1);
  wizard(0, 0, 1);
  Thing* t = trigger(0);
  EXPECT_EQ(turns_to_fire(t, 30), 0);
  wizard(1, 1, 0);
  EXPECT_GT(turns_to_fire(t, 8), 0);
}

// The zone is looked at only on turns where the trigger's age is a multiple
// of 8: a wizard inside on the seven turns between is not seen. On a test
// turn without a match the trigger settles on the ground.
TEST_F(Triggers, TheZoneIsTestedEveryEighthTurnOfItsAge) {
  held_back(1);
  height_map[kCellY * 256 + kCellX] = 10;
  height_map[kCellY * 256 + kCellX + 1] = 10;
  height_map[(kCellY + 1) * 256 + kCellX] = 10;
  height_map[(kCellY + 1) * 256 + kCellX + 1] = 10;
  Thing* w = wizard(0, 30);
  Thing* t = trigger(0, 4, 8);
  t->pos.z = 0;
  for (int n = 1; n <= 64; ++n) {
    bool test_turn = (t->tick_phase & 7) == 0;
    place(w, test_turn ? 30 : 0);  // inside only between the tests
    turn();
    EXPECT_EQ(t->pos.z, test_turn || n >= 8 ? 320 : 0) << n;
  }
  EXPECT_FALSE(t->flags & kThingDeleteMark);
  EXPECT_EQ(released(), 0);
  EXPECT_TRUE(trigger_heard.empty());
}

// Two players and a repeating trigger: it fires, then stays armed down while
// either wizard is inside (outside, for the outside kinds); after ten turns
// with neither there it tests again and releases the same entries again.
TEST_F(Triggers, RepeatingKindsRearmOnlyWhenNoWizardMatches) {
  struct Case {
    int kind;
    int in, out;  // cell offsets that match and do not
  } cases[] = {{2, 0, 20}, {7, 1, -20}, {11, -1, 50}, {3, 20, 0}, {8, -9, 2}, {12, 60, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fresh();
    held_back(2);
    Thing* a = wizard(0, c.in);
    Thing* b = wizard(1, c.out);
    Thing* t = trigger(c.kind, 4, 1);
    turn();
    EXPECT_EQ(released(), 2);
    EXPECT_EQ(t->counter, 10);
    EXPECT_EQ(world->level.things[1].thing_class, kClassInert13) << "kept for the next time";
    ASSERT_EQ(trigger_heard.size(), 1u);
    EXPECT_EQ(trigger_heard[0][0], thing_index(a));
    // Either wizard matching holds the counter.
    for (int n = 0; n < 30; ++n) {
      if (n == 15) {
        place(a, c.out);
        place(b, c.in);
      }
      turn();
      EXPECT_EQ(t->counter, 10) << n;
    }
    place(b, c.out);
    for (int n = 9; n >= 0; --n) {
      turn();
      EXPECT_EQ(t->counter, n);
    }
    EXPECT_EQ(released(), 2);
    place(a, c.in);
    for (int n = 0; n < 8 && released() == 2; ++n) turn();
    EXPECT_EQ(released(), 4);
    EXPECT_EQ(t->counter, 10);
    EXPECT_EQ(t->thing_class, kClassTrigger);
  }
}

TEST_F(Triggers, StatusTriggerWaitsForTheCastleOwnersWonBit) {
  struct Case {
    uint16_t castle;
    int16_t player_index;
    bool fires;
  } cases[] = {
      {0, 1, false},     // no castle yet
      {500, 1, true},    // the record player 0's control names
      {500, 0, true},
      {500, 8, false},   // beyond the eight players: nobody
      {500, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player_index);
    fresh();
    held_back(2);
    Thing* w = wizard(0, 50);
    WizardControl& control = world->players[0].wizard_control;
    w->control = &control;
    control.castle = c.castle;
    control.player_index = c.player_index;
    Thing* t = trigger(4);
    for (int n = 0; n < 10; ++n) turn();
    EXPECT_FALSE(t->flags & kThingDeleteMark) << "not won yet";
    for (auto& p : world->players) p.status = kStatusWon | kStatusEnd;
    turn();
    EXPECT_EQ(bool(t->flags & kThingDeleteMark), c.fires);
    EXPECT_EQ(released(), c.fires ? 2 : 0);
    if (!c.fires) continue;
    EXPECT_EQ(world->level.things[1].thing_class, kClassInert13) << "not used up";
    EXPECT_EQ(world->players[c.player_index].status, kStatusEnd) << "the won bit is taken";
    EXPECT_EQ(world->players[c.player_index == 0 ? 1 : 0].status, kStatusWon | kStatusEnd);
    EXPECT_EQ(trigger_heard, (std::vector<std::array<int32_t, 3>>{{thing_index(t), -1, kSoundTrigger}}));
  }
}

// Kind 13 + m watches creature model m: with none of them in the level it
// fires 16 turns after it first finds them gone.
TEST_F(Triggers, CreatureGoneFiresSixteenTurnsAfterTheModelIsGone) {
  for (int kind = 13; kind <= 29; ++kind) {
    SCOPED_TRACE(kind);
    fresh();
    held_back(2);
    Thing* other = make(kClassCreature, kind == 13 ? 1 : 0, 0, at(0, 0));  // another model lives
    other->health = 100;
    Thing* t = trigger(kind);
    EXPECT_EQ(turns_to_fire(t, 40), 17);
    EXPECT_EQ(released(), 2);
    EXPECT_EQ(world->level.things[1].thing_class, 0) << "used up";
    EXPECT_EQ(trigger_heard, (std::vector<std::array<int32_t, 3>>{{thing_index(t), -1, kSoundTrigger}}));
  }
}

// Only turns on which the model is gone count; a creature that is dying
// (health below 0) or a body segment is already gone.
TEST_F(Triggers, CreatureGoneCountsOnlyTurnsWithoutTheModel) {
  held_back(1);
  Thing* worm = make(kClassCreature, 3, 18, at(0, 0));
  worm->health = 100;
  Thing* segment = make(kClassCreature, 3, 120, at(0, 0));
  segment->health = 100;
  Thing* t = trigger(13 + 3);
  for (int n = 0; n < 50; ++n) turn();
  EXPECT_EQ(t->counter, 0);
  worm->health = -1;
  for (int n = 0; n < 5; ++n) turn();
  EXPECT_EQ(t->counter, 12);
  worm->health = 5;  // back: the count stands still
  for (int n = 0; n < 20; ++n) turn();
  EXPECT_EQ(t->counter, 12);
  delete_thing(worm);
  EXPECT_EQ(turns_to_fire(t, 40), 12);
  EXPECT_EQ(released(), 1);
}

TEST_F(Triggers, AllCreaturesGoneIgnoresTheTownsfolk) {
  struct Case {
    int model;  // -1: none alive
    bool fires;
  } cases[] = {{-1, true}, {12, true}, {13, true}, {14, true}, {15, true},
               {0, false}, {5, false}, {11, false}, {16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fresh();
    held_back(1);
    if (c.model >= 0) make(kClassCreature, c.model, 0, at(0, 0))->health = 100;
    Thing* t = trigger(30);
    EXPECT_EQ(turns_to_fire(t, 40), c.fires ? 17 : 0);
    EXPECT_EQ(released(), c.fires ? 1 : 0);
  }
}

TEST_F(Triggers, DormantTriggerDoesNothing) {
  held_back(1);
  wizard(0, 0);
  Thing* t = trigger(31);
  for (int n = 0; n < 100; ++n) turn();
  EXPECT_EQ(t->thing_class, kClassTrigger);
  EXPECT_FALSE(t->flags & kThingDeleteMark);
  EXPECT_EQ(t->counter, 0);
  EXPECT_EQ(released(), 0);
}

// A trigger read back from a snapshot may carry a kind its state does not
// name: the creature-gone handler looks at no list for it.
TEST_F(Triggers, CreatureGoneWithAKindBeyondTheModelsWatchesNothing) {
  held_back(1);
  Thing* t = trigger(13);
  for (int model : {0, 12, 30, 200, 255}) {
    t->model = uint8_t(model);
    for (int n = 0; n < 20; ++n) turn();
  }
  EXPECT_EQ(t->counter, 0);
  EXPECT_EQ(released(), 0);
}

}  // namespace

}  // namespace flight
