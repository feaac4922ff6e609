// The creature models' creators: each model's start state, speeds, health,
// mana and damage, the troll and ape taking turns, and the segmented models
// that need room for their bodies.
#include <cstring>
#include <iterator>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/creatures.h"
#include "flight/core/world_queries.h"
#include "flight/core/landscape.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/core/thing_classes.h"

namespace flight {

namespace {

class CreatureModels : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::memset(terrain_type_map, 1, sizeof terrain_type_map);
  }
};

// What each of the 17 creators sets, with the creation count 37 before it
// (an odd count: model 7 is a troll).
TEST_F(CreatureModels, EachCreatorGivesItsModelsValues) {
  enum Alert { kCountdown, k64, kIntervalPlusOne };
  enum Heading { kRandom, kZero, kRandom2098 };
  constexpr int kOwnIndex = -1;  // counter: own index mod 100
  struct Row {
    int model, start_row, cruise, alt, speed;
    int32_t health, mana, mana_total;
    int damage;  // -1: left as a new thing has it
    int record;
    Alert alert;
    uint16_t animation;
    bool anim_box;
    int counter;  // kOwnIndex, or the value
    Heading heading;
  };
  const Row rows[] = {
      {0, 1, 80, 16, 30, 9000, 2250, 4500, -1, 12, kCountdown, DRAW_SCALED_DRAGON, true, kOwnIndex, kRandom},
      {1, 7, 100, 16, 50, 2000, 1000, 1000, -1, 13, kIntervalPlusOne, DRAW_SCALED_VULTURE, true, kOwnIndex, kZero},
      {2, 13, 70, 30, 35, 3000, 1500, 1500, 350, 14, kCountdown, DRAW_SCALED_BEE, false, kOwnIndex, kRandom},
      {3, 19, 64, 16, 30, 9000, 2250, 4500, -1, 15, kCountdown, DRAW_SCALED_WORM, true, kOwnIndex, kRandom},
      {4, 25, 30, 0, 30, 1000, 500, 500, 500, 16, kCountdown, DRAW_SCALED_ARCHER, false, kOwnIndex, kRandom},
      {5, 31, 30, 3, 30, 5000, 500, 12000, 500, 17, kCountdown, DRAW_SCALED_CRAB1, false, kOwnIndex, kRandom},
      {6, 37, 80, 16, 30, 9000, 1500, 4500, -1, 18, k64, DRAW_SCALED_KRAKEN, true, kOwnIndex, kRandom},
      {7, 43, 20, 3, 20, 4000, 2000, 2000, 500, 19, k64, DRAW_SCALED_TROLL, false, kOwnIndex, kRandom},
      {8, 49, 40, 20, 40, 10000, 5000, 5000, 1000, 20, k64, DRAW_SCALED_GRIFFON, false, kOwnIndex, kRandom},
      {9, 54, 20, 0, 20, 1000, 500, 500, 500, 21, kCountdown, DRAW_SCALED_MAGIC_FLAME, false, -2, kRandom2098},
      {10, 61, 60, 20, 60, 2000, 1000, 1000, 500, 22, k64, DRAW_SCALED_EMU_RIDER, false, kOwnIndex, kRandom},
      {11, 66, 60, 20, 60, 20000, 10000, 20000, 500, 23, k64, DRAW_SCALED_GENIE, false, 0, kRandom},
      {12, 73, 40, 20, 40, 1000, 0, 0, 500, 10, k64, DRAW_SCALED_BUILDER, false, 2, kRandom},
      {13, 79, 40, 20, 40, 1000, 0, 0, 500, 10, k64, DRAW_SCALED_CIVVY, false, 0, kRandom},
      {14, 85, 40, 20, 40, 1000, 0, 0, 500, 10, k64, DRAW_SCALED_MERCHANT, false, 0, kRandom},
      {15, 91, 30, 0, 30, 1000, 0, 0, 500, 24, kCountdown, DRAW_SCALED_ARCHER, false, kOwnIndex, kZero},
      {16, 97, 60, 20, 60, 100000, 50000, 50000, 500, 25, k64, DRAW_SCALED_BIG_DRAGON, false, 0, kRandom},
  };
  static_assert(std::size(rows) == 17);
  constexpr uint8_t kBirths = 37;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    reset_free_things();
    world->creature_births[r.model] = kBirths;
    Position p = at(0x4080, 0x4080, 700);
    Thing* t = thing_create(p, kClassCreature, r.model);
    ASSERT_NE(t, nullptr);
    const uint16_t self = thing_index(t);
    EXPECT_EQ(t->thing_class, kClassCreature);
    EXPECT_EQ(t->model, r.model);
    EXPECT_EQ(t->state, r.start_row);
    EXPECT_EQ(t->cruise_speed(), r.cruise);
    EXPECT_EQ(t->alt_speed, r.alt);
    EXPECT_EQ(t->speed, r.speed);
    EXPECT_EQ(t->max_health, r.health);
    EXPECT_EQ(t->health, r.health);
    EXPECT_EQ(t->mana, r.mana);
    EXPECT_EQ(t->mana_total, r.mana_total);
    EXPECT_EQ(t->damage, r.damage >= 0 ? r.damage : 100);
    EXPECT_EQ(t->params.get(), model_params_row(r.record));
    // The age is the creation count before it; the count moves on.
    EXPECT_EQ(t->tick_phase, kBirths);
    EXPECT_EQ(world->creature_births[r.model], kBirths + 1);
    const int interval = model_params_row(r.record)->think_interval;
    const int alert = r.alert == k64 ? 64 : r.alert == kIntervalPlusOne ? interval + 1 : interval - kBirths % interval + 4;
    EXPECT_EQ(t->alert_byte, alert);
    const bool woman = r.model == 13 && t->animation == DRAW_SCALED_WOMEN;
    EXPECT_EQ(t->animation, woman ? DRAW_SCALED_WOMEN : r.animation);
    const int half = r.anim_box ? animation_table[r.animation].world_width / 2 : 128;
    EXPECT_EQ(t->half_width, half);
    const int counter = r.counter == kOwnIndex ? self % 100 : r.counter == -2 ? self % 10 + 29 : r.counter;
    EXPECT_EQ(t->counter, counter);
    // The heading from the creature's first seed draw (its seed is the slot
    // and the world seed), or 0.
    const uint32_t draw = seed_step(uint32_t(self) + world->seed);
    const uint16_t heading = r.heading == kZero         ? 0
                             : r.heading == kRandom2098 ? uint16_t(draw % 2098 - 1)
                                                        : uint16_t((draw & 2047) - 1);
    EXPECT_EQ(t->heading, heading);
    EXPECT_EQ(t->target_heading, heading);
    EXPECT_EQ(t->hit_class, 3);
    EXPECT_EQ(t->hit_model, r.model == 2 ? 0 : 255) << "the bee targets model 0 only";
    EXPECT_EQ((t->flags & kThingRecyclable) != 0, r.model == 15) << "the guard archer may be taken over";
    EXPECT_EQ(t->pos.z, r.model == 9 ? ground_height_at(p) : int32_t(p.z)) << "the skeleton rises from the ground";
    if (r.model == 7) {
      EXPECT_EQ(t->creature_mode(), 1);
    }
  }
}

// An odd creation count makes a troll, an even one an ape.
TEST_F(CreatureModels, TrollsAndApesTakeTurns) {
  std::vector<int32_t> health;
  for (int i = 0; i < 4; ++i) {
    Thing* t = thing_create(at(0x4000, 0x4000), kClassCreature, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, 43);
    EXPECT_EQ(t->mana, t->max_health / 2);
    health.push_back(t->max_health);
  }
  EXPECT_NE(health[0], health[1]);
  EXPECT_EQ(health[0], health[2]);
  EXPECT_EQ(health[1], health[3]);
  for (int32_t h : health) EXPECT_TRUE(h == 4000 || h == 2000) << h;
}

// A troll left alone regains max / 64 on its think turns only, never above
// its max.
TEST_F(CreatureModels, ATrollRegainsOnThinkTurnsUpToItsMax) {
  Thing* t = thing_create(at(0x4000, 0x4000), kClassCreature, 7);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->state, 43);  // wandering from the start
  t->alert_byte = 100;      // near a wizard: it acts
  const int32_t max = t->max_health, step = max / 64;
  const int interval = t->params->think_interval;
  ASSERT_GT(interval, 1);
  auto turn = [&](int age) {
    t->tick_phase = uint8_t(age);
    thing_state_row(kClassCreature, t->state)->handler(t);
  };
  t->health = max - step - 10;
  turn(interval);  // a think turn
  EXPECT_EQ(t->health, max - 10);
  turn(interval + 1);  // not one
  EXPECT_EQ(t->health, max - 10);
  turn(2 * interval);
  EXPECT_EQ(t->health, max);
}

// The dragon, worm and kraken come with their bodies: with 15 things free
// none is made and nothing is taken; with one more the head is made and as
// many segments as there are things left (15 of a dragon's or worm's 16).
// A whole body: the head keeps half its mana total (the kraken a third),
// each segment a 32nd (the kraken's a third), segments are aged 0..n-1 in
// row 120 with their own body rows and spaced by their half-width (the
// kraken's by four times it), the head by 96.
TEST_F(CreatureModels, SegmentedModelsNeedMoreThanFifteenFreeThings) {
  struct Case {
    int model;
    int segments;
    uint16_t body[2];  // the first two segments' rows
    int32_t head_mana, segment_mana;
    int spacing;
  } cases[] = {
      {0, 16, {DRAW_SCALED_BODY1, DRAW_SCALED_BODY1 + 1}, 2250, 140, 1},
      {3, 16, {DRAW_SCALED_WORM_BODY1, DRAW_SCALED_WORM_BODY1 + 1}, 2250, 140, 1},
      {6, 2, {DRAW_SCALED_KRAKEN_BODY, DRAW_SCALED_KRAKEN_BODY2}, 1500, 1500, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    reset_free_things();
    std::vector<Thing*> filler;
    while (thing_slots_free() > 15) filler.push_back(make(kClassInert6, 0, 0, at(0x1000, 0x1000)));
    EXPECT_EQ(thing_create(at(0x4000, 0x4000), kClassCreature, c.model), nullptr);
    EXPECT_EQ(thing_slots_free(), 15);
    delete_thing(filler.back());
    EXPECT_EQ(thing_slots_free(), 16);
    Thing* head = thing_create(at(0x4000, 0x4000), kClassCreature, c.model);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->state, c.model * 6 + 1);
    int segments = 0;
    for (uint16_t s = head->next_segment; s != 0 && segments < 20; s = thing_at(s)->next_segment) ++segments;
    EXPECT_EQ(segments, c.model == 6 ? 2 : 15);

    reset_free_things();
    head = thing_create(at(0x4000, 0x4000), kClassCreature, c.model);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->mana_total, 4500);
    EXPECT_EQ(head->mana, c.head_mana);
    EXPECT_EQ(head->segment_spacing, 96);
    EXPECT_EQ(head->animation, c.model == 0 ? DRAW_SCALED_DRAGON : c.model == 3 ? DRAW_SCALED_WORM : DRAW_SCALED_KRAKEN);
    Thing* previous = head;
    int i = 0;
    for (uint16_t s = head->next_segment; s != 0 && i < 20; s = thing_at(s)->next_segment, ++i) {
      SCOPED_TRACE(i);
      const Thing* t = thing_at(s);
      EXPECT_EQ(t->state, kCreatureSegmentState);
      EXPECT_EQ(t->leader, thing_index(previous));
      EXPECT_EQ(t->tick_phase, i);
      EXPECT_EQ(t->mana, c.segment_mana);
      EXPECT_EQ(t->animation, i < 2 ? c.body[i] : c.body[0] + i);
      EXPECT_EQ(t->segment_spacing, t->half_width * c.spacing);
      EXPECT_EQ(t->health, t->max_health);
      EXPECT_EQ(t->owner, head->owner);
      previous = thing_at(s);
    }
    EXPECT_EQ(i, c.segments);
  }
}

}  // namespace
}  // namespace flight
