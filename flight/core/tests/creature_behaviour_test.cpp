// The creature models' own behaviour on hand-placed worlds: whom archers and
// griffons shoot, the kraken's grip, the bee's sting, the builder's sides,
// the skeleton's victims, the genie's last missile, the big dragon's burst,
// where merchants go and how guard archers walk the walls; and creatures
// that fight, die, hatch and are conjured in the running world.
#include <array>
#include <cstring>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/creature_models.h"
#include "flight/core/creatures.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/tests/spells_fixture.h"
#include "flight/core/world_queries.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

constexpr int kArcher = 4, kBee = 2, kKraken = 6, kGriffon = 8, kSkeleton = 9, kGenie = 11, kBuilder = 12,
              kVillager = 13, kMerchant = 14, kGuardArcher = 15, kBigDragon = 16;
constexpr int kIdle = kCreatureIdle, kWander = kCreatureWander, kAttack = kCreatureAttack,
              kFollow = kCreatureFollow, kDying = kCreatureDying, kDead = kCreatureDead;
constexpr int kBuildingModel = 45;
constexpr int kLand = 1;   // tile of terrain class 0x2
constexpr int kWater = 0;  // tile of terrain class 0x1
constexpr int kWall = 21;  // tile of terrain class 0x20000

class CreatureBehaviour : public SpellWorldTest {
 protected:
  void SetUp() override {
    SpellWorldTest::SetUp();
    use_search_rings();
    // Arrows as wide as the texture file makes them, so that their hits
    // reach the cells around them.
    set_width(DRAW_SCALED_ARROW, 60);
    set_width(DRAW_SCALED_FLAME_ARROW, 60);
    // and the poses that take the animation's box.
    for (uint16_t row : {DRAW_SCALED_ARCHER, DRAW_SCALED_ARCHER_SHOOT, DRAW_SCALED_ARCHER_SHOOT2, DRAW_SCALED_SKELETON,
                         DRAW_SCALED_SKELETON_SHOOT})
      set_width(row, 256);
    fresh();
  }

  // Two players' wizards hovering still over dry flat land, unmarked.
  void fresh() {
    play(2);
    for (int i = 0; i < 2; ++i) {
      wizard(i)->speed = 0;
      control(i).target_speed = 0;
      control(i).aggression_marker = 0;
    }
    heard().clear();
  }

  // A creature of the model made by its creator on the ground at (x, y),
  // put in the behaviour slot, alert, facing increasing x.
  static Thing* creature(int model, int x, int y, int slot) {
    Position p = at(x, y);
    p.z = int16_t(ground_height_at(p));
    Thing* t = thing_create(p, kClassCreature, model);
    EXPECT_NE(t, nullptr) << model;
    if (!t) return nullptr;
    set_thing_state(t, creature_base(model) + slot);
    t->alert_byte = 100;
    t->heading = 512;
    t->target_heading = 512;
    return t;
  }

  static void put(Thing* t, int x, int y) {
    Position p = t->pos;
    p.x = uint16_t(x);
    p.y = uint16_t(y);
    move_thing(t, p);
  }

  // Both wizards out of every creature's sight.
  static void wizards_away() {
    put(wizard(0), 0x2000, 0x2000);
    put(wizard(1), 0x2000, 0x3000);
  }

  // The thing's handler on a turn of the given age.
  static void act(Thing* t, int age) {
    t->tick_phase = uint8_t(age);
    run(t);
  }

  static int slot(const Thing* t) { return t->state - creature_base(t->model); }

  static Thing* building(int x, int y) {
    Thing* b = thing_create(at(x, y), kClassEffect, kBuildingModel);
    EXPECT_NE(b, nullptr);
    b->state = 52;
    return b;
  }
};

// ---------------------------------------------------------------- archers

// On every fourth think turn an archer takes the nearest visible class-3
// thing only when it is a marked wizard; else the nearest skeleton in sight,
// wherever it stands.
TEST_F(CreatureBehaviour, AnArcherShootsOnlyAtMarkedWizardsThenAtSkeletons) {
  enum Expect { kNone, kNear, kFar, kSkel };
  struct Case {
    const char* name;
    bool near_marked, far_marked;
    int skeleton_behind;  // 0: no skeleton
    int age;
    Expect expect;
  } cases[] = {
      {"an unmarked nearest hides a marked one: the skeleton", false, true, 4000, 0, kSkel},
      {"an unmarked nearest and no skeleton: nothing", false, true, 0, 0, kNone},
      {"a marked nearest", true, false, 4000, 0, kNear},
      {"a skeleton beyond sight", false, false, 5121, 0, kNone},
      {"a skeleton at sight", false, false, 5120, 0, kSkel},
      {"a think turn but not a fourth one", true, true, 4000, 30, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Thing* a = creature(kArcher, 0x8000, 0x8000, kWander);
    a->speed = 0;
    put(wizard(0), 0x8000 + 1000, 0x8000);
    put(wizard(1), 0x8000 + 3000, 0x8000);
    control(0).aggression_marker = c.near_marked ? 150 : 0;
    control(1).aggression_marker = c.far_marked ? 150 : 0;
    Thing* skel = c.skeleton_behind ? creature(kSkeleton, 0x8000 - c.skeleton_behind, 0x8000, kWander) : nullptr;
    rebuild_class_lists();
    act(a, c.age);
    Thing* want = c.expect == kNear ? wizard(0) : c.expect == kFar ? wizard(1) : c.expect == kSkel ? skel : nullptr;
    if (!want) {
      EXPECT_EQ(slot(a), kWander);
      EXPECT_EQ(a->target, 0);
      continue;
    }
    EXPECT_EQ(slot(a), kAttack);
    EXPECT_EQ(a->target, thing_index(want));
    EXPECT_EQ(a->speed, 0);
    EXPECT_EQ(a->hit_class, want->thing_class);
    EXPECT_EQ(a->hit_model, want->model);
  }
}

// An archer shooting at a wizard keeps the wizard marked; one whose target
// is gone stands again.
TEST_F(CreatureBehaviour, AnArcherKeepsItsWizardMarkedAndStandsWhenItIsGone) {
  Thing* a = creature(kArcher, 0x8000, 0x8000, kWander);
  put(wizard(0), 0x8000 + 1000, 0x8000);
  control(0).aggression_marker = 3;
  rebuild_class_lists();
  act(a, 0);
  ASSERT_EQ(slot(a), kAttack);
  act(a, 30);
  EXPECT_EQ(control(0).aggression_marker, 200);
  ASSERT_EQ(things_of(kClassMissile, 13).size(), 1u);
  wizard(0)->health = -1;
  act(a, 31);
  EXPECT_EQ(slot(a), kWander);
  EXPECT_EQ(a->speed, a->cruise_speed());
  EXPECT_EQ(a->animation, DRAW_SCALED_ARCHER);
  EXPECT_EQ(a->hit_class, kClassWizard);
  EXPECT_EQ(a->hit_model, 255);
}

// ----------------------------------------------------------------- kraken

// While its grip counter runs above 0 the kraken pulls its prey toward
// itself at 80 with pitch 256; past 40 turns it rests for 90.
TEST_F(CreatureBehaviour, TheKrakenPullsItsPreyTowardItselfAndRests) {
  struct Case {
    int before, after;
    bool pulls;
  } cases[] = {{0, 1, true}, {40, 41, true}, {41, -90, false}, {-90, -89, false}, {-1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    fresh();
    std::memset(terrain_type_map, kWater, sizeof terrain_type_map);
    Thing* k = creature(kKraken, 0x8000, 0x8000, kAttack);
    put(wizard(0), 0x8000 + 2000, 0x8000 + 10);
    k->target = thing_index(wizard(0));
    k->counter = int16_t(c.before);
    control(0).push_speed = 0;
    control(0).push_pitch = 0;
    control(0).push_heading = 0;
    rebuild_class_lists();
    act(k, 1);
    EXPECT_EQ(k->counter, c.after);
    EXPECT_EQ(slot(k), kAttack);
    if (c.pulls) {
      EXPECT_EQ(control(0).push_speed, 80);
      EXPECT_EQ(control(0).push_pitch, 256);
      EXPECT_EQ(control(0).push_heading, (heading_to(k->pos, wizard(0)->pos) + 1024) & 2047);
      EXPECT_EQ(angle_difference(control(0).push_heading, heading_to(wizard(0)->pos, k->pos)), 0);
    } else {
      EXPECT_EQ(control(0).push_speed, 0);
    }
    EXPECT_EQ(times_heard(42), c.pulls ? 1 : 0);
  }
}

// On a think turn in reach a volley of five bolts starts, one a turn; a
// wizard's hit turns the kraken on it and loosens the grip for ten turns.
TEST_F(CreatureBehaviour, TheKrakenFiresFiveBoltsAndTurnsOnAWizardThatHitsIt) {
  std::memset(terrain_type_map, kWater, sizeof terrain_type_map);
  Thing* k = creature(kKraken, 0x8000, 0x8000, kAttack);
  put(wizard(0), 0x8000 + 2000, 0x8000);
  k->target = thing_index(wizard(0));
  k->counter = -50;
  rebuild_class_lists();
  const int interval = k->params->think_interval;
  for (int age = interval; age < interval + 8; ++age) act(k, age);
  EXPECT_EQ(times_heard(37), 1);
  std::vector<Thing*> bolts = things_of(kClassMissile, 9);
  ASSERT_EQ(bolts.size(), 5u);
  for (Thing* b : bolts) {
    EXPECT_EQ(b->damage, 800);
    EXPECT_EQ(b->spawn_class, 10);
    EXPECT_EQ(b->spawn_model, 23);
    EXPECT_EQ(b->params.get(), model_params_row(6));
    EXPECT_EQ(b->hit_class, kClassWizard);
    EXPECT_EQ(b->hit_model, wizard(0)->model);
    EXPECT_EQ(b->target, thing_index(wizard(0)));
  }
  k->pending_damage[0] = PendingDamage{10, int16_t(thing_index(wizard(1)))};
  act(k, interval + 9);
  EXPECT_EQ(k->counter, -10);
  EXPECT_EQ(k->target, thing_index(wizard(1)));
  EXPECT_EQ(slot(k), kAttack);
}

// -------------------------------------------------------------------- bee

// A bee that finds its prey charges at three times its cruise speed, stings
// in reach and backs off for three think intervals before it charges again.
TEST_F(CreatureBehaviour, ABeeBacksOffAfterASting) {
  Thing* b = creature(kBee, 0x8000, 0x8000, kWander);
  put(wizard(0), 0x8000 + 600, 0x8000);
  b->pos.z = wizard(0)->pos.z;
  rebuild_class_lists();
  const int interval = b->params->think_interval;
  act(b, 0);  // sees the wizard
  ASSERT_EQ(slot(b), kAttack);
  EXPECT_EQ(b->counter, 1);
  EXPECT_EQ(times_heard(13), 1);
  act(b, 1);
  EXPECT_EQ(b->speed, 3 * b->cruise_speed());
  b->speed = 0;  // stays in reach
  b->pos.z = wizard(0)->pos.z;
  act(b, interval);
  EXPECT_EQ(times_heard(13), 2);
  EXPECT_EQ(wizard(0)->pending_damage[0].amount, 350);
  EXPECT_EQ(b->speed, -b->alt_speed);
  EXPECT_EQ(b->counter, 3 * interval);
  const uint32_t stung_at = distance_2d(b->pos, wizard(0)->pos);
  int age = interval + 1;
  for (int i = 1; i < 3 * interval; ++i) act(b, age++);
  EXPECT_EQ(b->speed, -b->alt_speed);
  EXPECT_GT(distance_2d(b->pos, wizard(0)->pos), stung_at + 1000);
  act(b, age++);
  EXPECT_EQ(b->speed, 3 * b->cruise_speed());
  EXPECT_EQ(slot(b), kAttack);
}

// ---------------------------------------------------------------- griffon

// A griffon attacks only a marked wizard, renews the mark, and while it
// attacks its flag turns fireballs back at their caster.
TEST_F(CreatureBehaviour, AGriffonAttacksMarkedWizardsAndTurnsFireballsBack) {
  for (bool marked_wizard : {false, true}) {
    SCOPED_TRACE(marked_wizard);
    fresh();
    Thing* g = creature(kGriffon, 0x8000, 0x8000, kWander);
    put(wizard(0), 0x8000 + 2000, 0x8000);
    control(0).aggression_marker = marked_wizard ? 7 : 0;
    rebuild_class_lists();
    act(g, 0);
    if (!marked_wizard) {
      EXPECT_EQ(slot(g), kWander);
      EXPECT_FALSE(g->flags & 0x8000);
      continue;
    }
    ASSERT_EQ(slot(g), kAttack);
    EXPECT_EQ(control(0).aggression_marker, 200);
    control(0).aggression_marker = 7;
    act(g, g->params->think_interval);
    EXPECT_TRUE(g->flags & 0x8000);
    EXPECT_EQ(things_of(kClassMissile, 9).size(), 1u);
    EXPECT_EQ(times_heard(38), 2);  // the shot and the think turn
    EXPECT_EQ(control(0).aggression_marker, 200);

    // A fireball from the second wizard meets the griffon and goes back.
    Position p = g->pos;
    p.x = uint16_t(p.x - 300);
    p.z = int16_t(g->pos.z + g->box_low);
    Thing* m = thing_create(p, kClassMissile, 0);
    ASSERT_NE(m, nullptr);
    m->heading = 512;
    m->pitch = 0;
    m->owner = wizard(1)->owner;
    m->mana = 400;
    m->target = thing_index(g);
    m->hit_class = 255;
    m->speed = 100;  // slow enough not to pass it in one step
    const int32_t mana = g->mana;
    for (int i = 0; i < 10 && m->owner != g->owner && !marked(m); ++i) {
      run(m);
    }
    EXPECT_EQ(g->mana, mana - 100);
    EXPECT_EQ(m->owner, g->owner);
    EXPECT_EQ(m->target, thing_index(wizard(1)));
    EXPECT_FALSE(marked(m));
  }
}

// ---------------------------------------------------------------- builder

// The builder tries the four sides of its building one a turn; with none
// fit it wanders again with counter 1 and looks again later. A site on water
// sends it wandering at once with counter 2; a fit one gets a building and
// the builder lives on as a villager.
TEST_F(CreatureBehaviour, ABuilderTriesFourSidesThenWandersAgain) {
  enum Ground { kRough, kFlat, kSea };
  struct Case {
    const char* name;
    Ground ground;
    int turns;
    int state;
    int counter;
    size_t buildings;
  } cases[] = {
      {"no side fits", kRough, 5, creature_base(kBuilder) + kWander, 1, 1},
      {"the first side fits", kFlat, 1, creature_base(kVillager) + kWander, 1, 2},
      {"the first site is water", kSea, 1, creature_base(kBuilder) + kWander, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Thing* home = building(0x8000, 0x8000);
    home->half_width = 300;
    home->half_depth = 300;
    if (c.ground == kRough) {
      for (int i = 0; i < 256 * 256; ++i) height_map[i] = uint8_t((i ^ (i >> 8)) & 1 ? 40 : 0);
    }
    if (c.ground == kSea) std::memset(terrain_type_map, kWater, sizeof terrain_type_map);
    Thing* t = creature(kBuilder, 0x8000 - 1000, 0x8000, kIdle);
    t->target = thing_index(home);
    t->counter = 0;
    rebuild_class_lists();
    for (int i = 0; i < c.turns; ++i) {
      if (i < 4) {
        EXPECT_EQ(slot(t), kIdle) << i;
      }
      act(t, 1 + i);
    }
    EXPECT_EQ(t->state, c.state);
    EXPECT_EQ(things_of(kClassEffect, kBuildingModel).size(), c.buildings);
    if (c.ground == kFlat) {
      EXPECT_EQ(t->target, 0);
      EXPECT_EQ(times_heard(10), 1);
      Thing* nb = things_of(kClassEffect, kBuildingModel).back();
      EXPECT_EQ(nb->state, 51);
      EXPECT_GT(int16_t(uint16_t(nb->pos.x) - 0x8000), 0) << "side 1 lies toward larger x";
    } else {
      EXPECT_EQ(t->counter, c.counter);
    }
  }
}

// --------------------------------------------------------------- skeleton

// A walking skeleton with nothing to fight turns the archer, builder or
// villager of its turn's list within its grasp into a new skeleton, which
// serves the same wizard; a wild one's stays wild.
TEST_F(CreatureBehaviour, ASkeletonTurnsItsVictimIntoASkeletonOfItsSide) {
  struct Case {
    const char* name;
    int victim_model;
    int list_turn;  // (age / think interval) mod 3
    int distance;
    bool owned;
    bool raised;
  } cases[] = {
      {"an archer", kArcher, 0, 1000, true, true},
      {"a builder", kBuilder, 1, 1000, true, true},
      {"a villager", kVillager, 2, 1000, false, true},
      {"a villager on an archer's turn", kVillager, 0, 1000, true, false},
      {"at the edge of its grasp", kArcher, 0, 1536, true, true},
      {"beyond its grasp", kArcher, 0, 1537, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    wizards_away();
    Thing* s = creature(kSkeleton, 0x8000, 0x8000, kWander);
    s->speed = 0;
    if (c.owned) s->owner = int16_t(thing_index(wizard(0)));
    Thing* v = creature(c.victim_model, 0x8000 - c.distance, 0x8000, kWander);
    rebuild_class_lists();
    const int interval = s->params->think_interval;
    act(s, interval * (3 + c.list_turn));
    EXPECT_EQ(marked(v), c.raised);
    std::vector<Thing*> skeletons = things_of(kClassCreature, kSkeleton);
    ASSERT_EQ(skeletons.size(), c.raised ? 2u : 1u);
    if (!c.raised) continue;
    Thing* risen = skeletons[0] == s ? skeletons[1] : skeletons[0];
    EXPECT_EQ(risen->pos.x, v->pos.x);
    EXPECT_EQ(risen->pos.y, v->pos.y);
    EXPECT_EQ(slot(risen), kIdle) << "it rises first";
    EXPECT_EQ(risen->owner, c.owned ? int16_t(s->owner) : int16_t(thing_index(risen)));
  }
}

// ------------------------------------------------------------------ genie

// A genie hurt below half its health on a think turn leaves, and still
// sends one last missile after the prey it had.
TEST_F(CreatureBehaviour, ARetreatingGenieFiresOneLastMissile) {
  struct Case {
    const char* name;
    bool hurt;
    int age;
    bool retreats, fires;
  } cases[] = {
      {"hurt on a think turn", true, 10, true, true},
      {"hurt between think turns", true, 11, true, false},
      {"whole on a think turn", false, 10, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Thing* g = creature(kGenie, 0x8000, 0x8000, kAttack);
    put(wizard(0), 0x8000 + 3000, 0x8000);
    g->target = thing_index(wizard(0));
    if (c.hurt) g->health = g->max_health / 2 - 1;
    rebuild_class_lists();
    act(g, c.age);
    EXPECT_EQ(slot(g), c.retreats ? kIdle : kAttack);
    EXPECT_EQ(g->target, c.retreats ? 0 : thing_index(wizard(0)));
    EXPECT_EQ(times_heard(11), c.retreats ? 1 : 0);
    std::vector<Thing*> shots = things_of(kClassMissile, 8);
    ASSERT_EQ(shots.size(), c.fires ? 1u : 0u);
    EXPECT_EQ(times_heard(9), c.fires ? 1 : 0);
    if (!c.fires) continue;
    EXPECT_EQ(shots[0]->damage, 3000);
    EXPECT_EQ(shots[0]->counter, 20);
    EXPECT_EQ(shots[0]->spawn_class, 10);
    EXPECT_EQ(shots[0]->spawn_model, 25);
    EXPECT_EQ(shots[0]->heading, heading_to(g->pos, wizard(0)->pos));
  }
}

// ------------------------------------------------------------- big dragon

// Facing its prey on every second think turn the big dragon roars and
// starts a burst of 15 fireballs, one a turn.
TEST_F(CreatureBehaviour, TheBigDragonFiresABurstOfFifteen) {
  for (int facing : {0, 226, 227}) {
    SCOPED_TRACE(facing);
    fresh();
    Thing* d = creature(kBigDragon, 0x8000, 0x8000, kAttack);
    put(wizard(0), 0x8000 + 3000, 0x8000);
    ASSERT_EQ(heading_to(d->pos, wizard(0)->pos), 512);
    d->heading = uint16_t(512 - facing);
    d->target_heading = d->heading;
    d->target = thing_index(wizard(0));
    d->speed = 0;
    rebuild_class_lists();
    const int interval = d->params->think_interval;
    int age = 2 * interval;
    act(d, age++);
    EXPECT_EQ(times_heard(39), 1);
    const bool burst = facing < 227;
    EXPECT_EQ(d->counter, burst ? 15 : 0);
    for (int i = 0; i < 20; ++i) {
      d->heading = uint16_t(512 - facing);  // keeps its aim for the test
      d->target_heading = d->heading;
      act(d, age++);
    }
    std::vector<Thing*> shots = things_of(kClassMissile, 0);
    ASSERT_EQ(shots.size(), burst ? 15u : 0u);
    for (Thing* m : shots) {
      EXPECT_EQ(m->damage, 3000);
      EXPECT_EQ(m->mana, 60000);
      EXPECT_EQ(m->spawn_class, 10);
      EXPECT_EQ(m->spawn_model, 0);
      EXPECT_EQ(m->params.get(), model_params_row(2));
    }
    if (burst) {
      EXPECT_EQ(shots[0]->pos.z, d->pos.z + 4 * d->half_height);
    }
  }
}

// -------------------------------------------------------- villagers, merchants

// A villager heads for the nearest building; a merchant for the nearest one
// farther than 0xE100000 squared.
TEST_F(CreatureBehaviour, MerchantsHeadForDistantBuildings) {
  struct Case {
    int model;
    int far_dx;
    int chosen;  // 0 the near building, 1 the far one, -1 none
  } cases[] = {
      {kVillager, 15361, 0},
      {kMerchant, 15361, 1},
      {kMerchant, 15360, -1},  // 15360² is 0xE100000: not beyond it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.far_dx);
    fresh();
    Thing* near = building(0x8000 + 3000, 0x8000);
    Thing* far = building(0x8000 - c.far_dx, 0x8000);
    Thing* t = creature(c.model, 0x8000, 0x8000, kWander);
    t->target = 0;
    t->speed = 0;
    rebuild_class_lists();
    act(t, 0);
    Thing* want = c.chosen == 0 ? near : c.chosen == 1 ? far : nullptr;
    EXPECT_EQ(t->target, want ? thing_index(want) : 0);
    if (want) {
      EXPECT_EQ(t->speed, t->cruise_speed());
    }
  }
}

// A villager that reaches a building with room goes in and leaves no body;
// a full building sends it off at its other speed.
TEST_F(CreatureBehaviour, AVillagerGoesIntoABuildingWithRoom) {
  for (int occupants : {3, 4}) {
    SCOPED_TRACE(occupants);
    fresh();
    Thing* b = building(0x8000 + 2000, 0x8000);
    b->capacity() = 4;
    b->phase_counter() = int16_t(occupants);
    Thing* t = creature(kVillager, 0x8000, 0x8000, kWander);
    t->speed = 0;
    t->target = thing_index(b);
    rebuild_class_lists();
    act(t, 0);
    if (occupants < 4) {
      EXPECT_EQ(slot(t), kDying);
      EXPECT_EQ(b->phase_counter(), occupants + 1);
      act(t, 1);
      EXPECT_TRUE(marked(t));
      EXPECT_EQ(things_of(kClassEffect, 1).size(), 0u) << "no explosion";
    } else {
      EXPECT_EQ(slot(t), kWander);
      EXPECT_EQ(t->target, 0);
      EXPECT_EQ(t->speed, t->alt_speed);
      EXPECT_EQ(b->phase_counter(), occupants);
    }
  }
}

// ------------------------------------------------------------ guard archer

// Every eighth turn a guard archer scores the way ahead, right, back and
// left: a blocked way scores nothing, a free one a draw below its weight
// plus 2, and turning back weighs only 10.
TEST_F(CreatureBehaviour, AGuardArcherTurnsWhereTheWallGoes) {
  struct Case {
    const char* name;
    std::vector<int> open;  // quarter turns from the heading whose cell is wall
    int turn;               // quarter turns taken
  } cases[] = {
      {"only ahead", {0}, 0},         {"only right", {1}, 1}, {"only back", {2}, 2},
      {"only left", {3}, 3},          {"nowhere", {}, 0},     {"back or right", {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::memset(terrain_type_map, kLand, sizeof terrain_type_map);
    const int cx = 0x80, cy = 0x80;
    terrain_type_map[map_index(cx, cy)] = kWall;
    // Heading 512 is toward larger x: ahead (x+1), right (y+1), back, left.
    const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    for (int q : c.open) terrain_type_map[map_index(cx + dx[q], cy + dy[q])] = kWall;
    Thing* g = creature(kGuardArcher, cx * 256 + 128, cy * 256 + 128, kWander);
    g->speed = 0;
    rebuild_class_lists();
    act(g, 8);
    EXPECT_EQ(slot(g), kWander);
    EXPECT_EQ(g->heading, (512 + 512 * c.turn) & 2047);
  }
}

// Over many draws with every way open, turning back never wins and each of
// the other three does.
TEST_F(CreatureBehaviour, AGuardArcherRarelyTurnsBack) {
  std::memset(terrain_type_map, kWall, sizeof terrain_type_map);
  Thing* g = creature(kGuardArcher, 0x8080, 0x8080, kWander);
  g->speed = 0;
  rebuild_class_lists();
  int taken[4] = {};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    g->thing_seed = seed * 7919u;
    g->heading = 0;
    g->target_heading = 0;
    act(g, 8);
    taken[(g->heading / 512) & 3] += 1;
  }
  EXPECT_GT(taken[0], 0);
  EXPECT_GT(taken[1], 0);
  EXPECT_EQ(taken[2], 0);
  EXPECT_GT(taken[3], 0);
}

// A guard archer off the wall top falls on its eighth turn.
TEST_F(CreatureBehaviour, AGuardArcherOffTheWallFalls) {
  Thing* g = creature(kGuardArcher, 0x8080, 0x8080, kWander);
  rebuild_class_lists();
  act(g, 7);
  EXPECT_EQ(slot(g), kWander);
  act(g, 8);
  EXPECT_EQ(slot(g), kDying);
}

// ------------------------------------------------------- the running world

// An archer sees a skeleton and shoots; the skeleton, hit, shoots back; one
// of them falls through its dying and dead states and leaves an explosion
// and its mana, and the other goes back to walking.
TEST_F(CreatureBehaviour, AnArcherAndASkeletonFightUntilOneFalls) {
  put(wizard(0), 0x8000 + 900, 0x8000 + 4000);  // near enough to keep them alert
  put(wizard(1), 0x2000, 0x2000);
  Thing* a = creature(kArcher, 0x8000, 0x8000, kWander);
  Thing* s = creature(kSkeleton, 0x8000 + 1800, 0x8000, kWander);
  s->cruise_speed() = 0;  // stands where the arrows find it
  s->speed = 0;
  const uint16_t ia = thing_index(a), is = thing_index(s);
  bool a_dying = false, s_dying = false, a_dead = false, s_dead = false;
  Position fell{};
  int turns = 0;
  for (; turns < 1000; ++turns) {
    world_tick();
    for (Thing* t : {a, s}) {
      if (t->thing_class != kClassCreature) continue;
      bool& dying = t == a ? a_dying : s_dying;
      bool& dead = t == a ? a_dead : s_dead;
      dying = dying || slot(t) == kDying;
      dead = dead || slot(t) == kDead;
      if (slot(t) == kDead) fell = t->pos;
    }
    if (a->thing_class != kClassCreature || thing_index(a) != ia || a->model != kArcher) break;
    if (s->thing_class != kClassCreature || thing_index(s) != is || s->model != kSkeleton) break;
    if (marked(a) || marked(s)) break;
  }
  ASSERT_LT(turns, 1000) << "neither fell";
  const bool archer_fell = marked(a) || a->model != kArcher;
  Thing* winner = archer_fell ? s : a;
  EXPECT_TRUE(archer_fell ? a_dying : s_dying);
  EXPECT_TRUE(archer_fell ? a_dead : s_dead);
  EXPECT_GT(winner->health, 0);
  bool explosion = false, ball = false;
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* e = thing_at(i);
    if (e->thing_class != kClassEffect) continue;
    if (e->model == 1 && distance_2d(e->pos, fell) < 256) explosion = true;
    if (e->model == 39 && e->mana == 500) ball = true;
  }
  EXPECT_TRUE(explosion);
  EXPECT_TRUE(ball);
  for (int i = 0; i < 200; ++i) world_tick();
  EXPECT_EQ(slot(winner), kWander);
}

// An emu rider that sees a wizard shoots arrows at it; a bolt from the
// wizard kills the rider, whose death counts for the wizard.
TEST_F(CreatureBehaviour, AnEmuRiderShootsAWizardAndFallsToItsBolt) {
  put(wizard(0), 0x8000 + 2000, 0x8000);
  put(wizard(1), 0x2000, 0x2000);
  Thing* e = creature(10, 0x8000, 0x8000, kWander);
  e->speed = 0;
  const int32_t health = wizard(0)->health;
  int turns = 0;
  for (; turns < 400 && wizard(0)->health == health; ++turns) world_tick();
  ASSERT_LT(turns, 400) << "no arrow reached the wizard";
  EXPECT_EQ(slot(e), kAttack);
  EXPECT_EQ(e->target, thing_index(wizard(0)));
  const int32_t killed = control(0).creatures_killed;
  Thing* bolt = thing_create(wizard(0)->pos, kClassMissile, 9);
  ASSERT_NE(bolt, nullptr);
  bolt->owner = wizard(0)->owner;
  bolt->heading = heading_to(wizard(0)->pos, e->pos);
  bolt->pitch = int16_t(pitch_to(wizard(0)->pos, e->pos));
  bolt->target = thing_index(e);
  bolt->hit_class = kClassCreature;
  bolt->hit_model = 10;
  bolt->damage = 4000;
  bolt->spawn_class = 10;
  bolt->spawn_model = 23;
  std::vector<int> slots;
  for (int i = 0; i < 40 && e->thing_class == kClassCreature && !marked(e); ++i) {
    world_tick();
    if (slots.empty() || slots.back() != slot(e)) slots.push_back(slot(e));
  }
  EXPECT_TRUE(marked(e) || e->thing_class != kClassCreature);
  ASSERT_GE(slots.size(), 2u);
  EXPECT_EQ(slots[slots.size() - 2], kDying);
  EXPECT_EQ(slots.back(), kDead);
  EXPECT_EQ(control(0).creatures_killed, killed + 1);
}

// A crab with mana to spare lays an egg, which hatches a crab.
TEST_F(CreatureBehaviour, ACrabsEggHatches) {
  Thing* c = creature(5, 0x8000, 0x8000, kWander);
  c->mana = c->mana_total + 501;
  c->target = 0;
  rebuild_class_lists();
  act(c, 0);
  EXPECT_EQ(c->mana, c->mana_total + 1);
  std::vector<Thing*> eggs = things_of(kClassEffect, 52);
  ASSERT_EQ(eggs.size(), 1u);
  const int phase = eggs[0]->phase_counter();
  EXPECT_EQ((phase - 100) % 10, 0);
  EXPECT_GE(phase, 100);
  EXPECT_LT(phase, 200);
  const Position at_egg = eggs[0]->pos;
  const int32_t born = world->stat_creatures;
  int turns = 0;
  for (; turns < 300 && things_of(kClassCreature, 5).size() < 2; ++turns) world_tick();
  EXPECT_EQ(turns, phase + 2);
  ASSERT_EQ(things_of(kClassCreature, 5).size(), 2u);
  Thing* young = things_of(kClassCreature, 5)[0] == c ? things_of(kClassCreature, 5)[1] : things_of(kClassCreature, 5)[0];
  EXPECT_LT(distance_2d(young->pos, at_egg), 64u) << "where the egg lay, one step on";
  EXPECT_EQ(world->stat_creatures, born + 1);
  EXPECT_TRUE(things_of(kClassEffect, 52).empty());
}

// The spawn circle raises eight skeletons round itself for its owner, which
// rise and walk; an owner with 64 of them gets none.
TEST_F(CreatureBehaviour, TheSpawnCircleRaisesSkeletons) {
  for (int owned : {0, 63, 64}) {
    SCOPED_TRACE(owned);
    fresh();
    const int16_t owner = int16_t(thing_index(wizard(0)));
    for (int i = 0; i < owned; ++i) {
      Thing* k = creature(kSkeleton, 0x2000 + 300 * i, 0x2000, kIdle);
      k->owning_wizard = uint16_t(owner);
      k->counter = 1000;
    }
    Thing* circle = thing_create(at(0x8000, 0x8000), kClassEffect, 36);
    ASSERT_NE(circle, nullptr);
    circle->owner = owner;
    world_tick();
    std::vector<Thing*> raised;
    for (Thing* k : things_of(kClassCreature, kSkeleton))
      if (distance_2d(k->pos, circle->pos) < 1024) raised.push_back(k);
    const size_t want = owned == 0 ? 8 : owned == 63 ? 1 : 0;
    ASSERT_EQ(raised.size(), want);
    for (Thing* k : raised) {
      EXPECT_NEAR(double(distance_2d(k->pos, circle->pos)), 512.0, 8.0);
      EXPECT_EQ(k->owning_wizard, uint16_t(owner));
      EXPECT_LE(angle_difference(k->heading, heading_to(k->pos, circle->pos)), 2) << "facing the circle";
    }
    if (owned != 0) continue;
    for (int i = 0; i < 60; ++i) world_tick();
    for (Thing* k : raised) {
      EXPECT_EQ(k->animation, DRAW_SCALED_SKELETON);
      EXPECT_NE(slot(k), kIdle);
    }
  }
}

// The kill-all cheat: every model, walking about on one of its think turns,
// goes to its dying slot on the next turn, even those that heal as they go.
TEST_F(CreatureBehaviour, TheKillAllCheatKillsEveryModel) {
  for (int model = 0; model < kCreatureModels; ++model) {
    SCOPED_TRACE(model);
    fresh();
    if (model == kKraken) std::memset(terrain_type_map, kWater, sizeof terrain_type_map);
    if (model == kGuardArcher) std::memset(terrain_type_map, kWall, sizeof terrain_type_map);
    Thing* t = creature(model, 0x8000, 0x8000, kWander);
    ASSERT_NE(t, nullptr);
    t->health = t->max_health / 2;
    t->tick_phase = 0;
    world_tick();
    ASSERT_EQ(slot(t), kWander);
    t->tick_phase = 0;  // a think turn of every model
    rebuild_class_lists();
    cheat_kill_all_creatures();
    world_tick();
    EXPECT_EQ(slot(t), kDying);
  }
}

// ---------------------------------------------------------------- vulture

// A vulture that sees a grave circles over it while it lasts, moving every
// turn, and wanders again once it has gone.
TEST_F(CreatureBehaviour, AVultureCirclesOverAGraveWhileItLasts) {
  struct Case {
    int dx;
    bool circles;
  } cases[] = {{-3072, true}, {-3073, false}};  // behind it: no view test
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    fresh();
    Thing* v = creature(1, 0x8000, 0x8000, kWander);
    v->speed = 0;
    Thing* grave = thing_create(at(0x8000 + c.dx, 0x8000), kClassEffect, kGraveModel);
    ASSERT_NE(grave, nullptr);
    rebuild_class_lists();
    act(v, 0);
    EXPECT_EQ(slot(v), c.circles ? kIdle : kWander);
    EXPECT_EQ(v->target, c.circles ? thing_index(grave) : 0);
  }
  // Circling, it keeps moving on the turn it finds another to follow.
  Thing* v = things_of(kClassCreature, 1)[0];
  v->speed = v->cruise_speed();
  Thing* grave = thing_create(at(0x8000 - 1000, 0x8000), kClassEffect, kGraveModel);
  v->target = thing_index(grave);
  set_thing_state(v, creature_base(1) + kIdle);
  Thing* other = creature(1, 0x8000 + 1000, 0x8000, kWander);
  rebuild_class_lists();
  const Position before = v->pos;
  act(v, 30);
  EXPECT_EQ(slot(v), kFollow);
  EXPECT_EQ(v->leader, thing_index(other));
  EXPECT_NE(distance_2d(before, v->pos), 0u);
  // Circling, it turns toward its grave; without it, it wanders again.
  set_thing_state(v, creature_base(1) + kIdle);
  v->leader = 0;
  other->leader = 99;  // no longer free to lead
  act(v, 60);
  EXPECT_EQ(slot(v), kIdle);
  EXPECT_EQ(v->target_heading, heading_to(v->pos, grave->pos));
  delete_thing(grave);
  act(v, 90);
  EXPECT_EQ(slot(v), kWander);
  EXPECT_EQ(v->target, 0);
}

// ------------------------------------------------------------------- crab

// A crab goes for the nearest mana ball at any distance, closes in to eat it
// and grows with what it ate.
TEST_F(CreatureBehaviour, ACrabEatsManaBallsAndGrows) {
  Thing* c = creature(5, 0x8000, 0x8000, kWander);
  c->speed = 0;
  Thing* far = thing_create(at(0x8000 + 20000, 0x8000), kClassEffect, kManaBallModel);
  Thing* farther = thing_create(at(0x8000 - 21000, 0x8000), kClassEffect, kManaBallModel);
  ASSERT_NE(far, nullptr);
  ASSERT_NE(farther, nullptr);
  rebuild_class_lists();
  act(c, 0);
  EXPECT_EQ(c->target, thing_index(far));
  EXPECT_EQ(slot(c), kWander);
  // Within 128 x cruise it starts to eat.
  put(far, 0x8000 + 128 * c->cruise_speed() + 1, 0x8000);
  act(c, 30);
  EXPECT_EQ(slot(c), kWander);
  put(far, 0x8000 + 128 * c->cruise_speed(), 0x8000);
  act(c, 60);
  EXPECT_EQ(slot(c), kFollow);
  EXPECT_EQ(c->counter, 15);
  // Within 20 x cruise it looks every third turn; within 5 x cruise it eats.
  put(far, 0x8000 + 20 * c->cruise_speed(), 0x8000);
  act(c, 75);
  EXPECT_EQ(c->counter, 3);
  EXPECT_EQ(slot(c), kFollow);
  far->mana = 3000;
  far->owning_wizard = 1;
  put(far, 0x8000 + 5 * c->cruise_speed(), 0x8000);
  act(c, 78);
  EXPECT_EQ(slot(c), kWander);
  EXPECT_EQ(c->target, 0);
  EXPECT_TRUE(marked(far));
  EXPECT_EQ(far->owning_wizard, 0);
  EXPECT_EQ(c->mana, 500 + 3000);
  // 3500 of 12000 is size 2 of 0..7: one step up, 5000 more health.
  EXPECT_EQ(c->animation, DRAW_SCALED_CRAB1 + 2);
  EXPECT_EQ(c->max_health, 10000);
}

// ------------------------------------------------------------------ troll

// A troll that throws shows its throw and slows for 30 turns, then walks on;
// an ape throws as it is.
TEST_F(CreatureBehaviour, ATrollThrowsAndRestsAndAnApeJustThrows) {
  Thing* ape = creature(7, 0x8000, 0x8000, kWander);
  Thing* troll = creature(7, 0x8000, 0x8000 + 500, kWander);
  ASSERT_EQ(ape->animation, DRAW_SCALED_APE);
  ASSERT_EQ(troll->animation, DRAW_SCALED_TROLL);
  put(wizard(0), 0x8000 + 2000, 0x8000 + 250);
  rebuild_class_lists();
  for (Thing* t : {ape, troll}) {
    SCOPED_TRACE(t == ape ? "ape" : "troll");
    t->speed = t->cruise_speed();
    act(t, 0);  // sees the wizard
    ASSERT_EQ(slot(t), kAttack);
    EXPECT_EQ(t->counter, 1);
    const size_t rocks = things_of(kClassMissile, 14).size();
    act(t, 1);
    act(t, 40);
    EXPECT_EQ(things_of(kClassMissile, 14).size(), rocks + 1);
    if (t == ape) {
      EXPECT_EQ(t->animation, DRAW_SCALED_APE);
      EXPECT_EQ(t->speed, t->cruise_speed());
      continue;
    }
    EXPECT_EQ(t->animation, DRAW_SCALED_TROLL_THROW);
    EXPECT_EQ(t->speed, t->alt_speed);
    EXPECT_EQ(t->counter, 30);
    for (int age = 41; age < 70; ++age) act(t, age);
    EXPECT_EQ(t->animation, DRAW_SCALED_TROLL_THROW);
    act(t, 70);
    EXPECT_EQ(t->animation, DRAW_SCALED_TROLL);
    EXPECT_EQ(t->speed, t->cruise_speed());
  }
}

// ------------------------------------------------------------------ genie

// A genie vanishes in twelve harmless explosions; the next turn it appears
// far off to wander, or, the next time, beside its prey to attack.
TEST_F(CreatureBehaviour, AGenieVanishesAndAppears) {
  Thing* g = creature(kGenie, 0x8000, 0x8000, kIdle);
  g->counter = 0;
  g->target = thing_index(wizard(0));
  g->pending_damage[0] = PendingDamage{50, 1};
  rebuild_class_lists();
  act(g, 1);
  std::vector<Thing*> puffs = things_of(kClassEffect, 1);
  ASSERT_EQ(puffs.size(), 12u);
  for (Thing* p : puffs) {
    EXPECT_EQ(p->owner, g->owner);
    EXPECT_TRUE(p->flags & 0x10000);
    const int dx = int16_t(uint16_t(p->pos.x) - 0x8000), dy = int16_t(uint16_t(p->pos.y) - 0x8000);
    EXPECT_TRUE(dx % 40 == 0 && dx >= 0 && dx <= 80 && dy % 40 == 0 && dy >= 0 && dy <= 120) << dx << "," << dy;
  }
  EXPECT_EQ(g->counter, 1);
  EXPECT_TRUE(g->flags & 0x1);
  act(g, 2);
  EXPECT_EQ(times_heard(21), 1);
  EXPECT_EQ(slot(g), kWander);
  EXPECT_EQ(g->target, 0);
  EXPECT_EQ(g->pending_damage[0].owner, 0);
  const int jx = uint16_t(uint16_t(g->pos.x) - 0x8000), jy = uint16_t(uint16_t(g->pos.y) - 0x8000);
  EXPECT_TRUE(jx >= 12800 && jx < 12800 + 60 * 256 && jx % 256 == 0) << jx;
  EXPECT_TRUE(jy >= 12800 && jy < 12800 + 60 * 256 && jy % 256 == 0) << jy;
  // Sent to vanish again, it comes back to attack.
  set_thing_state(g, creature_base(kGenie) + kIdle);
  g->counter = 0;
  act(g, 3);
  EXPECT_FALSE(g->flags & 0x1);
  act(g, 4);
  EXPECT_EQ(slot(g), kAttack);
}

// A wandering genie that sees a wizard appears in front of it; seeing none
// it takes in a mana ball in sight while it holds less than its total.
TEST_F(CreatureBehaviour, AWanderingGenieApproachesItsPreyOrTakesInMana) {
  Thing* g = creature(kGenie, 0x8000, 0x8000, kWander);
  g->speed = 0;
  put(wizard(0), 0x8000 + 3000, 0x8000);
  wizard(0)->heading = 1024;
  rebuild_class_lists();
  act(g, 0);
  EXPECT_EQ(slot(g), kIdle);
  EXPECT_EQ(g->counter, 0);
  EXPECT_EQ(g->target, thing_index(wizard(0)));
  Position front = wizard(0)->pos;
  move_by_angles(&front, 1024, 0, int16_t(g->speed * 64));
  EXPECT_EQ(g->pos.x, front.x);
  EXPECT_EQ(g->pos.y, front.y);

  fresh();
  wizards_away();
  g = creature(kGenie, 0x8000, 0x8000, kWander);
  g->health = g->max_health / 2;  // too weak to seek wizards
  g->target = 0;
  Thing* ball = thing_create(at(0x8000 - 2000, 0x8000), kClassEffect, kManaBallModel);
  ASSERT_NE(ball, nullptr);
  ball->mana = 700;
  ball->owning_wizard = 2;
  rebuild_class_lists();
  const int32_t mana = g->mana;
  act(g, 0);
  EXPECT_EQ(g->mana, mana + 700);
  EXPECT_TRUE(marked(ball));
  EXPECT_EQ(ball->owning_wizard, 0);
  EXPECT_EQ(times_heard(11), 1);
  std::vector<Thing*> flash = things_of(kClassEffect, 0);
  ASSERT_EQ(flash.size(), 1u);
  EXPECT_TRUE(flash[0]->flags & 0x10000);
  EXPECT_EQ(flash[0]->owner, g->owner);
}

// --------------------------------------------------------------- dragons

// The dragon bobs: it rises by its counter, which falls by 5 a turn, until
// it comes within 256 of the ground and springs up again.
TEST_F(CreatureBehaviour, TheDragonBobsAboveTheGround) {
  struct Case {
    int z, counter;
    int counter_after;
  } cases[] = {{1000, 20, 15}, {1000, -30, -35}, {300, -60, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    fresh();
    Thing* d = creature(0, 0x8000, 0x8000, kWander);
    d->speed = 0;
    d->pos.z = int16_t(c.z);
    d->counter = int16_t(c.counter);
    act(d, 1);
    EXPECT_EQ(d->counter, c.counter_after);
  }
}

// The big dragon, wandering, goes for a building in sight on its own turns.
TEST_F(CreatureBehaviour, TheBigDragonGoesForBuildingsInSight) {
  struct Case {
    int dx, age;
    bool attacks;
  } cases[] = {{-4608, 41, true}, {-4609, 41, false}, {-4608, 42, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " at " << c.age);
    fresh();
    wizards_away();
    Thing* d = creature(kBigDragon, 0x8000, 0x8000, kWander);
    d->speed = 0;
    Thing* b = building(0x8000 + c.dx, 0x8000);
    rebuild_class_lists();
    act(d, c.age);
    EXPECT_EQ(slot(d), c.attacks ? kAttack : kWander);
    EXPECT_EQ(d->target, c.attacks ? thing_index(b) : 0);
  }
}

// ---------------------------------------------------------------- builder

// A builder counts down its think turns, looks for a building other than
// the one it stands on, walks to it and starts building on arrival.
TEST_F(CreatureBehaviour, ABuilderFindsAndWalksToABuilding) {
  Thing* t = creature(kBuilder, 0x8000, 0x8000, kWander);
  t->speed = 0;
  EXPECT_EQ(t->counter, 2);
  Thing* here = building(0x8000, 0x8000);
  here->pos.z = t->pos.z;
  rebuild_class_lists();
  act(t, 0);
  act(t, 40);
  EXPECT_EQ(t->counter, 0);
  EXPECT_EQ(slot(t), kWander);
  act(t, 80);
  EXPECT_EQ(t->counter, 1);
  EXPECT_EQ(slot(t), kFollow);
  act(t, 81);  // only the one it stands on
  EXPECT_EQ(t->counter, 5);
  EXPECT_EQ(slot(t), kWander);
  Thing* there = building(0x8000 + 5000, 0x8000);
  rebuild_class_lists();
  set_thing_state(t, creature_base(kBuilder) + kFollow);
  act(t, 82);
  EXPECT_EQ(t->target, thing_index(there));
  EXPECT_EQ(t->counter, 10);
  EXPECT_EQ(slot(t), kAttack);
  act(t, 83);  // (age mod 40) / 2 is not 0: nothing counted
  EXPECT_EQ(t->counter, 10);
  act(t, 120);
  EXPECT_EQ(t->counter, 9);
  EXPECT_EQ(t->target_heading, heading_to(t->pos, there->pos));
  EXPECT_EQ(slot(t), kAttack);
  put(t, 0x8000 + 5000 - 2559, 0x8000);
  act(t, 121);
  EXPECT_EQ(t->counter, 0);
  EXPECT_EQ(slot(t), kIdle);
}

// --------------------------------------------------------------- skeleton

// A skeleton rises from its flame: the rising pose at 16, a frame every
// second turn below it, and at 0 it stands up to walk.
TEST_F(CreatureBehaviour, ASkeletonRisesFromItsFlame) {
  Thing* s = creature(kSkeleton, 0x8000, 0x8000, kIdle);
  EXPECT_EQ(s->animation, DRAW_SCALED_MAGIC_FLAME);
  s->counter = 17;
  act(s, 1);
  EXPECT_EQ(s->animation, DRAW_SCALED_SKELINI);
  EXPECT_EQ(s->frame, 0);
  act(s, 2);  // 15
  EXPECT_EQ(s->frame, 0);
  act(s, 3);  // 14
  EXPECT_EQ(s->frame, 1);
  for (int age = 4; age < 18; ++age) act(s, age);
  EXPECT_EQ(s->counter, 0);
  EXPECT_EQ(s->frame, 8);  // 14, 12, .. 2 and 0
  EXPECT_EQ(slot(s), kIdle);
  act(s, 18);
  EXPECT_EQ(slot(s), kWander);
  EXPECT_EQ(s->counter, 400);
  EXPECT_EQ(s->animation, DRAW_SCALED_SKELETON);
  EXPECT_EQ(s->speed, s->cruise_speed());
}

// A walking skeleton goes for a castle of another side in reach (sight plus
// the castle's half-width), never for one of its own side's.
TEST_F(CreatureBehaviour, ASkeletonGoesForCastlesOfTheOtherSide) {
  struct Case {
    bool own_side;
    int dx;
    bool attacks;
  } cases[] = {{false, 2048 + 300, true}, {false, 2048 + 301, false}, {true, 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own_side << " " << c.dx);
    fresh();
    wizards_away();
    Thing* s = creature(kSkeleton, 0x8000, 0x8000, kWander);
    s->speed = 0;
    s->owner = int16_t(thing_index(wizard(0)));
    Thing* castle = make(kClassWizard, kCastleModel, 5, at(0x8000 - c.dx, 0x8000));
    castle->half_width = 300;
    castle->owner = c.own_side ? int16_t(s->owner) : int16_t(thing_index(wizard(1)));
    castle->health = 100;
    rebuild_class_lists();
    act(s, 0);
    EXPECT_EQ(slot(s), c.attacks ? kAttack : kWander);
    if (c.attacks) {
      EXPECT_EQ(s->target, thing_index(castle));
      EXPECT_EQ(s->speed, 0);
      EXPECT_EQ(s->animation, DRAW_SCALED_SKELETON_SHOOT);
      EXPECT_EQ(s->hit_class, kClassWizard);
      EXPECT_EQ(s->hit_model, 2);
    }
    if (!c.own_side) {
      EXPECT_EQ(s->target_heading, heading_to(s->pos, castle->pos)) << "heads for it at any distance";
    }
  }
}

// ------------------------------------------------------------- the marked

// Villagers, merchants and builders remember a wizard that hurts them and
// do not fight back; they, and griffons, remember one that kills them.
TEST_F(CreatureBehaviour, TheVillagesSideRemembersTheWizardThatHarmedIt) {
  struct Case {
    int model;
    bool marks_on_hurt, marks_on_death;
  } cases[] = {
      {kVillager, true, true}, {kMerchant, true, true}, {kBuilder, true, true},
      {kGriffon, false, true}, {3, false, false},  // a worm remembers nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fresh();
    put(wizard(0), 0x8000 + 5000, 0x8000 + 5000);
    Thing* t = creature(c.model, 0x8000, 0x8000, kWander);
    const int state = t->state;
    rebuild_class_lists();
    t->pending_damage[0] = PendingDamage{10, int16_t(thing_index(wizard(0)))};
    act(t, 1);
    EXPECT_EQ(control(0).aggression_marker, c.marks_on_hurt ? 200 : 0);
    if (c.marks_on_hurt) {
      EXPECT_EQ(t->state, state) << "no fighting back";
    }
    control(0).aggression_marker = 0;
    set_thing_state(t, state);
    t->pending_damage[0] = PendingDamage{t->health + 1, int16_t(thing_index(wizard(0)))};
    act(t, 2);
    ASSERT_EQ(slot(t), kDying);
    act(t, 3);
    ASSERT_EQ(slot(t), kDead);
    act(t, 8);
    EXPECT_TRUE(marked(t));
    EXPECT_EQ(control(0).aggression_marker, c.marks_on_death ? 200 : 0);
  }
}

// A guard archer shoots arrows at a wizard of another side while it stays in
// sight, and stands again when it leaves.
TEST_F(CreatureBehaviour, AGuardArcherShootsWhileItsTargetIsInSight) {
  std::memset(terrain_type_map, kWall, sizeof terrain_type_map);
  Thing* g = creature(kGuardArcher, 0x8080, 0x8080, kWander);
  g->speed = 0;
  put(wizard(0), 0x8080 + 2000, 0x8080);
  rebuild_class_lists();
  const int interval = g->params->think_interval;
  act(g, interval);
  ASSERT_EQ(slot(g), kAttack);
  EXPECT_EQ(g->target, thing_index(wizard(0)));
  EXPECT_EQ(g->speed, 0);
  act(g, 2 * interval);
  std::vector<Thing*> arrows = things_of(kClassMissile, 13);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0]->owner, g->owner);
  EXPECT_EQ(arrows[0]->target, thing_index(wizard(0)));
  EXPECT_EQ(arrows[0]->hit_class, kClassWizard);
  EXPECT_EQ(arrows[0]->hit_model, 0);
  put(wizard(0), 0x8080 + 3840, 0x8080);
  act(g, 3 * interval);
  EXPECT_EQ(slot(g), kWander);
  EXPECT_EQ(g->speed, g->cruise_speed());
  EXPECT_EQ(g->animation, DRAW_SCALED_ARCHER);
  // Its own side's wizard it leaves alone.
  g->owner = int16_t(thing_index(wizard(0)));
  put(wizard(0), 0x8080 + 2000, 0x8080);
  act(g, 4 * interval);
  EXPECT_EQ(slot(g), kWander);
}

// An archer sent to a building walks up to it and goes in, leaving no body.
TEST_F(CreatureBehaviour, AnArcherGoesIntoItsBuilding) {
  for (int dx : {4097, 4096}) {
    SCOPED_TRACE(dx);
    fresh();
    wizards_away();
    Thing* a = creature(kArcher, 0x8000, 0x8000, kWander);
    a->speed = 0;
    Thing* b = building(0x8000 + dx, 0x8000);
    b->pos.z = a->pos.z;
    b->phase_counter() = 2;
    a->target = thing_index(b);
    rebuild_class_lists();
    act(a, 30);
    if (dx > 4096) {
      EXPECT_EQ(slot(a), kWander);
      EXPECT_EQ(a->target_heading, heading_to(a->pos, b->pos));
      continue;
    }
    EXPECT_EQ(slot(a), kDying);
    EXPECT_EQ(a->counter, 1);
    EXPECT_EQ(b->phase_counter(), 3);
    act(a, 31);
    EXPECT_TRUE(marked(a));
    EXPECT_TRUE(things_of(kClassEffect, 1).empty()) << "no explosion";
  }
}

// A skeleton hit by anything turns on the thing that hit it, unless it is of
// its own side.
TEST_F(CreatureBehaviour, AHitSkeletonTurnsOnItsAttackerUnlessItIsOfItsSide) {
  for (bool same_side : {false, true}) {
    SCOPED_TRACE(same_side);
    fresh();
    wizards_away();
    Thing* s = creature(kSkeleton, 0x8000, 0x8000, kWander);
    s->speed = 0;
    Thing* a = creature(kArcher, 0x8000 + 1800, 0x8000, kWander);
    if (same_side) a->owner = s->owner;
    rebuild_class_lists();
    s->pending_damage[0] = PendingDamage{100, int16_t(thing_index(a))};
    act(s, 1);
    EXPECT_EQ(s->target, thing_index(a));
    EXPECT_EQ(slot(s), same_side ? kWander : kAttack);
    EXPECT_EQ(s->animation == DRAW_SCALED_SKELETON_SHOOT, !same_side);
  }
}

}  // namespace
}  // namespace flight
