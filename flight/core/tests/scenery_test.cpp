// Scenery: what each creator makes, trees scattered by their seed, things
// that stay on a changing ground, trees that sink, catch fire and burn down,
// and dolmens that mark the wizards standing at them.
#include <array>
#include <cstring>
#include <set>

#include "flight/core/animation_table.h"
#include "flight/core/scenery.h"
#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

constexpr uint32_t kFastRegeneration = 0x1000;
constexpr uint16_t kRows[] = {DRAW_SCALED_TREE1,  DRAW_SCALED_TREE2,     DRAW_SCALED_STONE1,
                              DRAW_SCALED_DOLMEN1, DRAW_SCALED_BAD_STONE, DRAW_SCALED_HOUSE1};

class Scenery : public WorldTest {
 protected:
  void SetUp() override {
    // The sizes the texture file gives at start-up.
    for (size_t i = 0; i < std::size(kRows); ++i) {
      saved[i] = animation_table[kRows[i]].world_width;
      animation_table[kRows[i]].world_width = uint16_t(100 + 20 * i);
    }
    fresh();
  }

  void TearDown() override {
    for (size_t i = 0; i < std::size(kRows); ++i) animation_table[kRows[i]].world_width = saved[i];
  }

  // An empty world of dry land at height 0.
  void fresh() {
    WorldTest::SetUp();
    std::memset(terrain_type_map, 1, sizeof terrain_type_map);
  }

  static void turn() { turn_of_classes(1u << kClassScenery); }

  // The four corners of the cell at height h, and its tile.
  static void set_cell(int cell, int h, int tile = 1) {
    int x = cell & 255, y = cell >> 8;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) height_map[((y + dy) & 255) * 256 + ((x + dx) & 255)] = uint8_t(h);
    terrain_type_map[cell] = uint8_t(tile);
  }

  static void fill_the_world() {
    while (thing_slots_free() > 0) thing_alloc();
  }

  std::array<uint16_t, std::size(kRows)> saved{};
};

TEST_F(Scenery, EachCreatorMakesItsModel) {
  struct Case {
    int model, state;
    bool damageable;
    uint16_t damage_mask;
  } cases[] = {{0, 0, true, 1}, {1, 3, false, 0}, {2, 6, false, 0}, {3, 9, false, 0}, {4, 12, true, 0}, {5, 15, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Position p = at(0x4080, 0x2080, 77);
    Thing* t = thing_create(p, kClassScenery, c.model);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->thing_class, kClassScenery);
    EXPECT_EQ(t->model, c.model);
    EXPECT_EQ(t->state, c.state);
    EXPECT_EQ(bool(t->flags & kThingDamageable), c.damageable);
    EXPECT_EQ(t->damage_mask, c.damage_mask);
    EXPECT_EQ(t->counter, thing_index(t) % 11);
    EXPECT_EQ(t->health, t->max_health);
    EXPECT_TRUE(t->flags & kThingInCell);
    EXPECT_EQ(cell_thing_map[cell_of(t->pos)], thing_index(t));
    EXPECT_EQ(t->pos.z, 77);
  }
  EXPECT_EQ(thing_at(2)->animation, DRAW_SCALED_STONE1);
  EXPECT_EQ(thing_at(3)->animation, DRAW_SCALED_DOLMEN1);
  EXPECT_EQ(thing_at(3)->half_width, 1024);  // the dolmen's own box
  EXPECT_EQ(thing_at(3)->half_depth, 1024);
  EXPECT_EQ(thing_at(3)->half_height, 1024);
  EXPECT_EQ(thing_at(4)->animation, DRAW_SCALED_BAD_STONE);
  EXPECT_EQ(thing_at(4)->half_width, (100 + 20 * 4) / 2);  // the row's box
  EXPECT_EQ(thing_at(5)->animation, DRAW_SCALED_HOUSE1);
  EXPECT_EQ(thing_at(6)->animation, DRAW_SCALED_HOUSE1);
  EXPECT_EQ(thing_at(1)->thing_class, kClassScenery);

  fill_the_world();
  for (int model = 0; model < 6; ++model) EXPECT_EQ(thing_create(at(0, 0), kClassScenery, model), nullptr) << model;
}

// The tree's seed: one draw unused, the second moves x, the third y and
// chooses the picture; the seed is then stepped once more.
TEST_F(Scenery, TreesAreScatteredByTheirSeed) {
  world->seed = 1000;
  Thing* t = create_tree(at(0x4080, 0x4080));
  ASSERT_NE(t, nullptr);
  uint32_t s2 = seed_step(seed_step(1001));
  uint32_t s3 = seed_step(s2);
  EXPECT_EQ(t->pos.x, 0x4080 + int(s2 & 63) - 32);
  EXPECT_EQ(t->pos.y, 0x4080 + int(s3 & 63) - 32);
  EXPECT_EQ(t->animation, (s3 & 1) ? DRAW_SCALED_TREE1 : DRAW_SCALED_TREE2);
  EXPECT_EQ(t->thing_seed, seed_step(s3));

  // Many trees at a cell's corner: both pictures, offsets of -32..31, and
  // each linked in the cell it landed in.
  std::set<uint16_t> pictures;
  int lowest = 99, highest = -99;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    fresh();
    world->seed = seed * 7919u;
    Thing* u = create_tree(at(0x4000, 0x4000));
    pictures.insert(u->animation);
    int dx = int16_t(uint16_t(u->pos.x - 0x4000)), dy = int16_t(uint16_t(u->pos.y - 0x4000));
    lowest = std::min({lowest, dx, dy});
    highest = std::max({highest, dx, dy});
    ASSERT_EQ(cell_thing_map[cell_of(u->pos)], thing_index(u));
  }
  EXPECT_EQ(pictures, (std::set<uint16_t>{DRAW_SCALED_TREE1, DRAW_SCALED_TREE2}));
  EXPECT_EQ(lowest, -32);
  EXPECT_EQ(highest, 31);
}

// Raised or lowered ground carries every kind but the houses with it.
TEST_F(Scenery, ThingsStayOnTheGroundButHousesKeepTheirHeight) {
  struct Case {
    int model;
    bool follows;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fresh();
    Position p = at(0x3080, 0x3080, 0);
    set_cell(cell_of(p), 20);
    Thing* t = thing_create(p, kClassScenery, c.model);
    t->pos.z = 640;
    int cell = cell_of(t->pos);
    for (int h : {35, 3, 0}) {
      set_cell(cell, h);
      turn();
      EXPECT_EQ(t->pos.z, c.follows ? h * 32 : 640) << h;
    }
    EXPECT_FALSE(t->flags & kThingDeleteMark);
  }
}

// A tree standing, burning or burnt whose cell turns to water sinks the next
// turn; stones, dolmens and houses stay.
TEST_F(Scenery, TreesSinkWhenTheirCellFloods) {
  struct Case {
    int model, state;
    bool sinks;
  } cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, true}, {1, 3, false}, {2, 6, false}, {3, 9, false}, {4, 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << "/" << c.state);
    fresh();
    Thing* t = thing_create(at(0x5080, 0x5080), kClassScenery, c.model);
    t->state = int8_t(c.state);
    t->health = 150;
    turn();
    EXPECT_FALSE(t->flags & kThingDeleteMark);
    terrain_type_map[cell_of(t->pos)] = 0;
    turn();
    EXPECT_EQ(bool(t->flags & kThingDeleteMark), c.sinks);
    turn();
    EXPECT_EQ(t->thing_class, c.sinks ? 0 : kClassScenery);
  }
}

TEST_F(Scenery, ASinkingTreeMakesASplashOfItsOwner) {
  Thing* t = create_tree(at(0x5080, 0x5080));
  t->owner = 321;
  terrain_type_map[cell_of(t->pos)] = 0;
  turn();
  int splashes = 0;
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* s = thing_at(i);
    if (s->thing_class != kClassEffect) continue;
    EXPECT_EQ(s->model, 5);
    EXPECT_EQ(s->owner, 321);
    splashes += 1;
  }
  EXPECT_EQ(splashes, 1);
}

// Damage below the tree's health only wears it down; damage beyond it with
// no slot left for the fire leaves the tree standing below 0, and every hit
// is taken once.
TEST_F(Scenery, AStandingTreeTakesItsHits) {
  Thing* t = create_tree(at(0x6080, 0x6080));
  turn();
  EXPECT_TRUE(t->flags & kThingRecyclable);
  t->pending_damage[0] = PendingDamage{120, 5};
  turn();
  EXPECT_EQ(t->health, 300 - 120);
  EXPECT_EQ(t->pending_damage[0].owner, 0);
  turn();
  EXPECT_EQ(t->health, 300 - 120) << "taken once";
  fill_the_world();
  t->pending_damage[0] = PendingDamage{200, 5};
  turn();
  EXPECT_EQ(t->health, -20);
  EXPECT_EQ(t->state, 0);
  EXPECT_TRUE(t->flags & kThingDamageable);
  EXPECT_EQ(t->pending_damage[0].owner, 0);
  t->pending_damage[0] = PendingDamage{1, 5};
  turn();
  EXPECT_EQ(t->health, -21);
  EXPECT_EQ(t->state, 0);
}

TEST_F(Scenery, ATreePastItsHealthCatchesFire) {
  Thing* wizard = make(kClassWizard, kHumanWizardModel, 0, at(0x1000, 0x1000));
  wizard->owner = 44;
  Thing* stone = create_stone(at(0x6080, 0x6080));
  Thing* t = create_tree(at(0x6080, 0x6080));
  relink_thing(stone, stone->pos);  // the stone heads the cell
  t->pending_damage[0] = PendingDamage{301, int16_t(thing_index(wizard))};
  uint32_t draw = seed_step(t->thing_seed);
  turn();
  EXPECT_EQ(t->state, 1);
  EXPECT_EQ(t->health, int32_t(draw % 60 + 130));
  EXPECT_EQ(t->thing_seed, draw);
  EXPECT_FALSE(t->flags & kThingDamageable);
  EXPECT_TRUE(t->flags & kThingRecyclable);
  EXPECT_EQ(cell_thing_map[cell_of(t->pos)], thing_index(t)) << "put back at the head of its cell";
  Thing* fire = nullptr;
  for (int i = 1; i < kThingSlots; ++i)
    if (thing_at(i)->thing_class == kClassEffect) fire = thing_at(i);
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->model, 6);
  EXPECT_EQ(fire->owner, 44) << "the attacker's owner";
  EXPECT_EQ(fire->vertical_speed, t->half_height * 3 / 4);
  EXPECT_EQ(fire->health, t->health);
}

// A burning tree loses a point a turn and is burnt once below 60: from a
// burn counter of 130 .. 189 that is 71 .. 130 turns.
TEST_F(Scenery, ABurningTreeBurnsDown) {
  struct Case {
    int health;
    uint16_t picture, burnt;
    int turns;
  } cases[] = {
      {130, DRAW_SCALED_TREE1, DRAW_SCALED_BURNT_TREE1, 71},
      {189, DRAW_SCALED_TREE2, DRAW_SCALED_BURNT_TREE2, 130},
      {60, DRAW_SCALED_TREE1, DRAW_SCALED_BURNT_TREE1, 1},
      {100, DRAW_SCALED_HOUSE1, DRAW_SCALED_HOUSE1, 41},  // another picture stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    fresh();
    Thing* t = create_tree(at(0x7080, 0x7080));
    t->state = 1;
    t->health = c.health;
    t->animation = c.picture;
    int n = 0;
    while (t->state == 1 && n < 500) {
      turn();
      n += 1;
    }
    EXPECT_EQ(n, c.turns);
    EXPECT_EQ(t->state, 2);
    EXPECT_EQ(t->health, 59);
    EXPECT_EQ(t->animation, c.burnt);
    for (int i = 0; i < 50; ++i) turn();
    EXPECT_EQ(t->state, 2);
    EXPECT_EQ(t->health, 59);
    EXPECT_EQ(t->thing_class, kClassScenery);
  }
}

// Both wizards at the dolmen are marked in the same turn; a dead one, one
// away from it and one beyond the player count are not.
TEST_F(Scenery, ADolmenMarksTheLivingWizardsAtIt) {
  Thing* dolmen = create_dolmen(at(0x8080, 0x8080));
  auto wizard = [](int i, int x, int health) {
    Thing* w = make(kClassWizard, kHumanWizardModel, 0, at(x, 0x8080, 200));
    set_thing_size(w, 128, 128);
    w->health = health;
    world->players[i].wizard = thing_index(w);
    return w;
  };
  Thing* a = wizard(0, 0x8080 + 1000, 100);
  Thing* b = wizard(1, 0x8080 - 500, 0);
  Thing* dead = wizard(2, 0x8080, -1);
  Thing* away = wizard(3, 0x8080 + 1200, 100);
  Thing* beyond = wizard(4, 0x8080, 100);
  world->players[5].wizard = 0;
  world->players[6].wizard = 60000;  // a record that names no slot
  world->player_count = 4;
  turn();
  EXPECT_TRUE(a->flags & kFastRegeneration);
  EXPECT_TRUE(b->flags & kFastRegeneration);
  EXPECT_FALSE(dead->flags & kFastRegeneration);
  EXPECT_FALSE(away->flags & kFastRegeneration);
  EXPECT_FALSE(beyond->flags & kFastRegeneration);
  world->player_count = 300;  // only eight players are looked at
  turn();
  EXPECT_TRUE(beyond->flags & kFastRegeneration);
  EXPECT_EQ(dolmen->thing_class, kClassScenery);
}

}  // namespace

}  // namespace flight
