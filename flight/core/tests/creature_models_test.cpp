// The creature models' creators: each model's start state, speeds, health,
// mana and damage, the troll and ape taking turns, and the segmented models
// that need room for their bodies.
#include <cstring>
#include <vector>

#include "flight/core/creatures.h"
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

TEST_F(CreatureModels, EachCreatorGivesItsModelsValues) {
  struct Row {
    int model, start_row, cruise, alt, speed;
    int32_t health, mana;
    int damage;  // -1: not set by the model
  };
  const Row rows[] = {
      {1, 7, 100, 16, 50, 2000, 1000, -1},    {2, 13, 70, 30, 35, 3000, 1500, 350},
      {4, 25, 30, 0, 30, 1000, 500, 500},     {5, 31, 30, 3, 30, 5000, 500, 500},
      {8, 49, 40, 20, 40, 10000, 5000, 1000}, {9, 54, 20, 0, 20, 1000, 500, 500},
      {10, 61, 60, 20, 60, 2000, 1000, 500},  {11, 66, 60, 20, 60, 20000, 10000, 500},
      {12, 73, 40, 20, 40, 1000, 0, 500},     {13, 79, 40, 20, 40, 1000, 0, 500},
      {14, 85, 40, 20, 40, 1000, 0, 500},     {15, 91, 30, 0, 30, 1000, 0, 500},
      {16, 97, 60, 20, 60, 100000, 50000, 500},
  };
  for (const Row& r : rows) {
    Thing* t = thing_create(at(0x4000, 0x4000), kClassCreature, r.model);
    ASSERT_NE(t, nullptr) << r.model;
    EXPECT_EQ(t->thing_class, kClassCreature) << r.model;
    EXPECT_EQ(t->model, r.model);
    EXPECT_EQ(t->state, r.start_row) << r.model;
    EXPECT_EQ(t->cruise_speed(), r.cruise) << r.model;
    EXPECT_EQ(t->alt_speed, r.alt) << r.model;
    EXPECT_EQ(t->speed, r.speed) << r.model;
    EXPECT_EQ(t->max_health, r.health) << r.model;
    EXPECT_EQ(t->health, r.health) << r.model;
    EXPECT_EQ(t->mana, r.mana) << r.model;
    if (r.damage >= 0) {
      EXPECT_EQ(t->damage, r.damage) << r.model;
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
TEST_F(CreatureModels, SegmentedModelsNeedMoreThanFifteenFreeThings) {
  for (int model : {0, 3, 6}) {
    reset_free_things();
    std::vector<Thing*> filler;
    while (thing_slots_free() > 15) filler.push_back(make(kClassInert6, 0, 0, at(0x1000, 0x1000)));
    EXPECT_EQ(thing_create(at(0x4000, 0x4000), kClassCreature, model), nullptr) << model;
    EXPECT_EQ(thing_slots_free(), 15) << model;
    delete_thing(filler.back());
    EXPECT_EQ(thing_slots_free(), 16);
    Thing* head = thing_create(at(0x4000, 0x4000), kClassCreature, model);
    ASSERT_NE(head, nullptr) << model;
    EXPECT_EQ(head->state, model * 6 + 1) << model;
    int segments = 0;
    for (uint16_t s = head->next_segment; s != 0 && segments < 20; s = thing_at(s)->next_segment) ++segments;
    EXPECT_EQ(segments, model == 6 ? 2 : 15) << model;
  }
}

}  // namespace
}  // namespace flight
