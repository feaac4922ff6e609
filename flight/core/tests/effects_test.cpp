// Effects: the class-10 tables, the creators' set-up, a full thing table, and
// the behaviours of explosions, fire, rocks, volcanoes, mana balls, graves and
// teleport rings.
#include <array>
#include <set>

#include "flight/core/animation_table.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/tests/ring_fixture.h"

namespace flight {

namespace {

// One control block per player index; wizard() points a new wizard at element [player], so only
// players 0 and 1 can be used, and tests that make two wizards give each its own block.
pc::Static<WizardControl> effect_test_controls[2];

// The tile SetUp lays on every cell; tests that want water in a cell overwrite that cell's tile
// with 0.
constexpr uint8_t kLandTile = 1;

// Tests that loop over cases call SetUp again themselves, so each case starts on the same flat map
// with fresh tables.
class Effects : public RingWorldTest {
 protected:
  // Flat land everywhere, so ground_height_at gives the same height all over and any change an
  // effect makes to heights or tiles stands out.
  void SetUp() override {
    RingWorldTest::SetUp();
    // Open land everywhere at height 20.
    for (int i = 0; i < kMapCells; ++i) {
      height_map[i] = 20;
      terrain_type_map[i] = kLandTile;
      cell_flag_map[i] = kKindLand;
    }
  }
  // The middle of cell (cx, cy), 128 in from its corner on both axes, placed on the ground; cell
  // (40, 40) gives x = y = 40 * 256 + 128 = 10368.
  static Position cell_centre(int cx, int cy) {
    Position p = at(cx * 256 + 128, cy * 256 + 128);
    p.z = int16_t(ground_height_at(p));
    return p;
  }

  // Looks up the state row again before each turn, so a handler that changes the thing's state
  // runs the new row next time. Stops early once the slot is freed (class 0) or marked for
  // deletion. Unlike a full world turn it never advances tick_phase.
  static void run(Thing* t, int turns = 1) {
    for (int i = 0; i < turns && t->thing_class != 0 && !(t->flags & kThingDeleteMark); ++i) {
      thing_state_row(t->thing_class, t->state)->handler(t);
    }
  }

  // Slot 0 is skipped, and things already marked for deletion do not count, so an effect that ends
  // in the same run is no longer seen.
  static int count_live(int cls, int model) {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      if (t->thing_class == cls && t->model == model && !(t->flags & kThingDeleteMark)) n += 1;
    }
    return n;
  }

  // A human wizard bound to the player's control block and entered as that player's wizard.
  // mana_total is what mana_ball_merge_owner compares between owners, and the 128 box lets area
  // effects and rings reach it.
  static Thing* wizard(int player, Position p, int32_t mana_total = 0) {
    Thing* w = make(kClassWizard, kHumanWizardModel, 0, p);
    w->control = effect_test_controls[player].get();
    w->control->player_index = int16_t(player);
    w->mana_total = mana_total;
    w->half_width = w->half_depth = w->half_height = 128;
    world->players[player].wizard = thing_index(w);
    return w;
  }
};

// Models and states of the class-10 tables that other files build.
bool built_elsewhere(int model) { return model == 27 || model == 41 || model == 42 || model == 45; }

// What one row of the effect creator table should build. The array index equals the model.
struct CreateRowCase {
  int model;
  int state;          // -1: the creator makes nothing
  uint32_t active;
  // -1 leaves max_health unchecked, but health must still start equal to it.
  int32_t lifetime;
  // -1 appears only on rows that built_elsewhere skips, so those values are never compared.
  int value;          // -1: not checked
  bool recyclable;
  bool linked;
};

// From model 28 on, the state a creator sets no longer equals its model number (28 starts in state
// 30, 45 in state 51). Model 35 lists state 0, but its creator returns a slot of no class, so that
// state is never checked.
const CreateRowCase kCreateRows[] = {
    {0, 0, 1, 8, 400, true, true},       {1, 1, 1, 1, 400, true, true},
    {2, 2, 1, 8, 100, true, false},      {3, 3, 1, 7, 100, true, true},
    {4, 4, 1, 100, 100, false, false},   {5, 5, 1, 8, 100, true, true},
    {6, 6, 1, 240, 50, false, true},     {7, 7, 1, 12, 100, false, true},
    {8, 8, 1, 8, 100, false, false},     {9, 9, 1, 17, 2000, false, false},
    {10, 10, 1, 1, 100, false, false},   {11, 11, 1, 40, 200, false, false},
    {12, 12, 1, 8, 64000, false, true},  {13, 13, 1, -1, 100, false, true},
    {14, 14, 1, -1, 100, false, true},   {15, 15, 1, 128, 100, false, false},
    {16, 16, 1, -1, 200, false, true},   {17, 17, 1, 10, 3000, false, false},
    {18, 18, 1, 10000, 200, false, false}, {19, 19, 1, 240, 200, true, true},
    {20, -1, 1, 0, 0, false, false},     {21, -1, 1, 0, 0, false, false},
    {22, -1, 1, 0, 0, false, false},     {23, 23, 1, 8, 25, true, true},
    {24, -1, 1, 0, 0, false, false},     {25, 25, 1, 8, 2000, false, true},
    {26, 26, 1, 8, 200, false, true},    {27, 27, 1, 0, -1, false, true},
    {28, 30, 1, 0, 100, false, true},    {29, 31, 1, 0, 100, false, true},
    {30, 32, 1, 0, 100, false, true},    {31, 33, 1, 0, 100, false, true},
    {32, 34, 1, 0, 100, false, false},   {33, 35, 1, 300, 100, false, false},
    {34, 36, 1, 0, 100, false, true},    {35, 0, 1, 300, 100, false, false},
    {36, 38, 1, 8, 64000, false, true},  {37, -1, 0, 0, 0, false, false},
    {38, 40, 1, 32, 100, false, true},   {39, 41, 1, 300, 100, false, true},
    {40, 42, 1, 300, 100, false, true},  {41, 43, 1, 0, -1, false, false},
    {42, 44, 1, 0, -1, false, false},    {43, 45, 1, 8, 64000, false, true},
    {44, 46, 1, 500, 500, false, true},  {45, 51, 1, 30, -1, false, true},
    {46, -1, 0, 0, 0, false, false},     {47, -1, 0, 0, 0, false, false},
    {48, -1, 0, 0, 0, false, false},     {49, -1, 0, 0, 0, false, false},
    {50, 54, 1, 0, 100, false, true},    {51, 55, 1, 0, 100, false, true},
    {52, 56, 1, 100000, 500, false, true}, {53, 58, 1, 128, 100, false, false},
    {54, 59, 1, 128, 100, false, false}, {55, 60, 1, 19, 100, false, false},
    {56, 61, 1, 128, 100, false, false},
};
// Keeps the table in step with the 57 creators the next test expects.
static_assert(std::size(kCreateRows) == 57);

}  // namespace

// Each creator runs once on an otherwise empty world, and the new thing is checked against its
// row.
TEST_F(Effects, CreateTableHasItsFiftySevenRows) {
  const ThingClassRow& c = thing_class_table[kClassEffect];
  ASSERT_EQ(c.create_count, 57);
  // The row just past the last creator is a terminator whose handler is null.
  EXPECT_EQ(c.creates[57].handler, nullptr);
  for (const CreateRowCase& k : kCreateRows) {
    SCOPED_TRACE(k.model);
    const ThingCreateRow* row = thing_create_row(kClassEffect, k.model);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, k.model);
    EXPECT_EQ(row->active, k.active);
    // Rows made by other files get only their id and active flag checked; their creators are not
    // called.
    if (built_elsewhere(k.model)) continue;
    Position p = cell_centre(40, 40);
    // Taken before the call so a creator that returns nullptr can be shown to have used no slot.
    int32_t free_before = thing_slots_free();
    Thing* t = row->handler(p);
    if (k.state < 0) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(thing_slots_free(), free_before);  // no slot taken
      continue;
    }
    ASSERT_NE(t, nullptr);
    // This creator returns a slot whose class is 0, so nothing past that is checked for it.
    if (k.model == 35) {  // a blank slot, of no class
      EXPECT_EQ(t->thing_class, 0);
      continue;
    }
    EXPECT_EQ(t->thing_class, kClassEffect);
    EXPECT_EQ(t->model, k.model);
    EXPECT_EQ(t->state, k.state);
    if (k.lifetime >= 0) {
      EXPECT_EQ(t->max_health, k.lifetime);
    }
    EXPECT_EQ(t->health, t->max_health);
    // Both sides are cut to 16 bits, so a value such as 64000 compares the same however wide
    // damage is stored.
    EXPECT_EQ(uint16_t(t->damage), uint16_t(k.value));
    EXPECT_EQ((t->flags & kThingRecyclable) != 0, k.recyclable);
    EXPECT_EQ((t->flags & kThingInCell) != 0, k.linked);
    // Only models 39 and 40 take damage. Model 39 is the mana ball, which reads hits from its
    // pending damage.
    bool damageable = k.model == 39 || k.model == 40;
    EXPECT_EQ((t->flags & kThingDamageable) != 0, damageable);
  }
}

// The state table has 62 rows and a null-handler terminator, like the creator table.
TEST_F(Effects, StateTableHasItsSixtyTwoRows) {
  const ThingClassRow& c = thing_class_table[kClassEffect];
  ASSERT_EQ(c.state_count, 62);
  EXPECT_EQ(c.states[62].handler, nullptr);
  // Inactive and empty are separate lists: state 39 is both, while state 61 is empty but still
  // active.
  const std::set<int> inactive = {39, 46, 47, 49, 50};
  const std::set<int> empty = {20, 21, 22, 24, 37, 39, 47, 48, 49, 50, 61};
  for (int s = 0; s < 62; ++s) {
    SCOPED_TRACE(s);
    const ThingStateRow* row = thing_state_row(kClassEffect, s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, s);
    EXPECT_EQ(row->active, inactive.count(s) ? 0u : 1u);
    EXPECT_EQ(row->handler == effect_empty_state, empty.count(s) == 1);
  }
}

// Every creator must return nullptr when no slot can be had, leaving the table unchanged.
TEST_F(Effects, CreatorsFailCleanlyInAFullTable) {
  // Every slot live; two were listed as recyclable and have since been
  // handed out again as things that may not be taken over.
  for (int i = 1; i < kThingSlots; ++i) make(kClassScenery, 1, 3, at(i * 64, 0));
  // Slots 5 and 9 go onto the free list as recyclable, then lose that flag. The free list now
  // names two slots that may no longer be taken over, so any creator that trusted it without
  // checking would overwrite them.
  thing_at(5)->flags |= kThingRecyclable;
  thing_at(9)->flags |= kThingRecyclable;
  rebuild_free_things();
  thing_at(5)->flags &= ~kThingRecyclable;
  thing_at(9)->flags &= ~kThingRecyclable;
  for (const CreateRowCase& k : kCreateRows) {
    if (built_elsewhere(k.model)) continue;
    SCOPED_TRACE(k.model);
    // Called through the class table, with the same skip for models built elsewhere.
    EXPECT_EQ(thing_class_table[kClassEffect].creates[k.model].handler(at(100, 100)), nullptr);
  }
  // Every slot still holds the scenery put there, so no creator took a slot.
  for (int i = 1; i < kThingSlots; ++i) {
    ASSERT_EQ(thing_at(i)->thing_class, kClassScenery) << i;
    ASSERT_EQ(thing_at(i)->model, 1) << i;
  }
  // mana_ball_drop still takes the mana owner away.
  Thing* source = thing_at(12);
  // Even with no slot free for a ball, the drop still clears the source's owning wizard and leaves
  // its mana as it was.
  source->mana = 500;
  source->owning_wizard = 3;
  mana_ball_drop(source);
  EXPECT_EQ(source->owning_wizard, 0);
  EXPECT_EQ(source->mana, 500);
}

// A phase counter above 0 makes the explosion wait: each run counts it down until it reaches 0,
// without dealing damage, ageing or being drawn.
TEST_F(Effects, ExplosionWaitsForItsPhaseBeforeItActs) {
  Position p = cell_centre(50, 50);
  Thing* target = make(kClassCreature, 1, 0, p);
  target->damage_mask = 1;
  target->half_width = target->half_depth = target->half_height = 64;
  Thing* e = create_explosion(p);
  // Two runs to reach 0, a third to act.
  e->phase_counter() = 2;
  e->flags |= kThingNotDrawn;
  run(e);
  run(e);
  EXPECT_EQ(e->phase_counter(), 0);
  EXPECT_EQ(e->health, 8);
  EXPECT_EQ(target->pending_damage[0].owner, 0);
  EXPECT_TRUE(e->flags & kThingNotDrawn);
  // The acting run costs a point of its lifetime of 8, deals 400 of damage kind 0 to the creature
  // beside it, and clears the not-drawn flag.
  run(e);
  EXPECT_EQ(e->health, 7);
  EXPECT_EQ(target->pending_damage[0].amount, 400);
  EXPECT_EQ(target->pending_damage[0].owner, e->owner);
  EXPECT_FALSE(e->flags & kThingNotDrawn);
  // Twenty more runs are more than the seven points of life left, so it must end.
  run(e, 20);
  EXPECT_TRUE(e->flags & kThingDeleteMark);
}

// What an explosion does to the cell at its corner depends on the cell's tile and kind. may_sink
// says whether some seed lowers ground; tile_changes is checked only when no sinking is possible,
// because sinking re-textures the cell.
TEST_F(Effects, ExplosionChangesTheGroundByItsTile) {
  struct Case {
    uint8_t tile;
    uint8_t kind;
    bool tile_changes;
    bool may_sink;
  };
  const Case cases[] = {
      {26, kKindLand, true, false},  {10, kKindLand, true, false}, {11, kKindLand, true, false},
      {0, kKindWater, false, false}, {1, kKindLand, false, true},  {40, kKindLand, false, true},
      {1, kKindRough, false, false}, {7, kKindLand, false, false}, {34, kKindLand, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.tile));
    SetUp();
    int cell = map_index(60, 60);
    for (int y = 59; y <= 61; ++y) {
      for (int x = 59; x <= 61; ++x) cell_flag_map[map_index(x, y)] = c.kind;
    }
    terrain_type_map[cell] = c.tile;
    bool sank = false;
    // Sinking depends on the thing's seed, so up to eight seeds are tried, stopping at the first
    // one that changes a height.
    for (uint32_t seed = 0; seed < 8 && !sank; ++seed) {
      for (int i = 0; i < kMapCells; ++i) height_map[i] = 20;
      terrain_type_map[cell] = c.tile;
      // Placed at the corner of cell (60, 60), 640 up, which is well above the ground height of
      // 20.
      Thing* e = create_explosion(at(60 * 256, 60 * 256, 640));
      e->thing_seed = seed;
      run(e);
      // A crater re-textures what it lowers; only a feature changes a tile alone.
      if (!c.may_sink) {
        EXPECT_EQ(terrain_type_map[cell] != c.tile, c.tile_changes);
      }
      for (int i = 0; i < kMapCells; ++i) {
        if (height_map[i] != 20) sank = true;
      }
      // Frees the slot so the next seed's explosion starts from the same table.
      delete_thing(e);
    }
    EXPECT_EQ(sank, c.may_sink);
  }
}

// Whatever set_cell_terrain makes of tile 26 with feature 20 is what an explosion on that tile
// must leave, with the height untouched.
TEST_F(Effects, TileTwentySixBecomesFeatureTwenty) {
  int cell = map_index(60, 60);
  terrain_type_map[cell] = 26;
  // What the terrain edit makes of the cell on its own.
  set_cell_terrain(uint16_t(cell), 20);
  // Kept as the expected tile, then the cell is put back to 26 before the explosion.
  uint8_t after = terrain_type_map[cell];
  terrain_type_map[cell] = 26;
  Thing* e = create_explosion(at(60 * 256, 60 * 256, 640));
  run(e);
  EXPECT_EQ(terrain_type_map[cell], after);
  EXPECT_EQ(height_map[cell], 20);
}

// Tile 0 is water here: a fire made on it is marked for deletion after one run, while one on the
// land tile burns on.
TEST_F(Effects, FireOnWaterIsGoneNextTurn) {
  Position p = cell_centre(70, 70);
  terrain_type_map[cell_of(p)] = 0;
  Thing* f = create_fire(p);
  run(f);
  EXPECT_TRUE(f->flags & kThingDeleteMark);
  Thing* g = create_fire(cell_centre(80, 80));
  run(g);
  EXPECT_FALSE(g->flags & kThingDeleteMark);
}

// Fire with flag 0x80 set must never leave smoke; the same fire without it must.
TEST_F(Effects, FireGrowsThenDiesDownAndOnlyItsOwnSmokes) {
  for (bool made_by_effect : {false, true}) {
    SCOPED_TRACE(made_by_effect);
    SetUp();
    Thing* f = create_fire(cell_centre(70, 70));
    // The same flag bit that effect-made children carry.
    if (made_by_effect) f->flags |= 0x80;
    run(f, 7);
    EXPECT_EQ(f->phase_counter(), 7);
    EXPECT_EQ(f->animation, DRAW_SCALED_FLAME1 + 7);
    int smokes = 0;
    // Health is held at 11 and the phase pushed back to 5 whenever it reaches 0, so the fire keeps
    // burning low until it ends. smokes holds the count after the last run.
    for (int turn = 0; turn < 400 && !(f->flags & kThingDeleteMark); ++turn) {
      f->health = 11;  // burning low
      if (f->phase_counter() == 0) f->phase_counter() = 5;
      run(f);
      smokes = count_live(kClassEffect, 13);
    }
    EXPECT_EQ(smokes > 0, !made_by_effect);
  }
}

// Falling speeds are given for the turn the rock lands on, with the bounce speed expected after
// it. -100 bounces at 32; at -84 and slower it does not bounce.
TEST_F(Effects, RocksBounceWithAQuarterOfTheirSpeed) {
  struct Case {
    int16_t falling;  // vertical speed before the landing turn
    int16_t after;
  };
  const Case cases[] = {{-356, 96}, {-100, 32}, {-88, 29}, {-84, 0}, {-40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.falling);
    SetUp();
    Position p = cell_centre(90, 90);
    Thing* r = create_debris(p);
    r->velocity.x = 0;
    r->velocity.y = 0;
    // One unit above the ground with no sideways speed, so the single run lands it on the same
    // cell.
    r->pos.z = int16_t(ground_height_at(p) + 1);
    r->vertical_speed = c.falling;
    run(r);
    EXPECT_EQ(r->vertical_speed, c.after);
    EXPECT_EQ(r->pos.z, ground_height_at(r->pos));
    EXPECT_EQ(count_live(kClassEffect, 6), 1);  // a fire where it landed
  }
}

// A landing rock adds no fire where one already burns; the count stays at the one made first.
TEST_F(Effects, ARockLandingByAFireMakesNoSecondFire) {
  Position p = cell_centre(90, 90);
  create_fire(p);
  Thing* r = create_debris(p);
  r->velocity.x = r->velocity.y = 0;
  r->pos.z = int16_t(p.z + 1);
  r->vertical_speed = -100;
  run(r);
  EXPECT_EQ(count_live(kClassEffect, 6), 1);
}

// Landing on a water tile ends the rock, leaves one model-5 effect, and starts no fire.
TEST_F(Effects, ARockFallingIntoWaterSplashesAndGoes) {
  Position p = cell_centre(90, 90);
  terrain_type_map[cell_of(p)] = 0;
  Thing* r = create_debris(p);
  r->velocity.x = r->velocity.y = 0;
  r->pos.z = int16_t(p.z + 1);
  r->vertical_speed = -100;
  run(r);
  EXPECT_TRUE(r->flags & kThingDeleteMark);
  EXPECT_EQ(count_live(kClassEffect, 5), 1);
  EXPECT_EQ(count_live(kClassEffect, 6), 0);
}

// A volcano keeps watching the ground it stands on. Raising the four corners of its cell from 20
// to 30 ends it on its first run, before it claims the eruption slot.
TEST_F(Effects, AVolcanoWhoseGroundChangedDisappears) {
  // Erupting at once.
  Thing* v = create_volcano(cell_centre(100, 100));
  // These four heights are the corners of cell (100, 100).
  height_map[map_index(100, 100)] = 30;
  height_map[map_index(101, 100)] = 30;
  height_map[map_index(100, 101)] = 30;
  height_map[map_index(101, 101)] = 30;
  run(v);
  EXPECT_TRUE(v->flags & kThingDeleteMark);
  EXPECT_EQ(world->effect_singleton_a, 0);
  // Waiting for a restart: gone at the check instead of erupting again.
  Thing* w = create_volcano(cell_centre(120, 120));
  // A high phase, so the volcano sits waiting for a restart rather than erupting.
  w->phase_counter() = 3000;
  for (int i = 0; i < kMapCells; ++i) height_map[i] = 10;
  int turns = 0;
  for (; turns < 5000 && !(w->flags & kThingDeleteMark); ++turns) run(w);
  EXPECT_TRUE(w->flags & kThingDeleteMark);
  // Its phase advanced on every run, the last included, so it ends at 3000 plus the number of
  // runs.
  EXPECT_EQ(w->phase_counter(), 3000 + turns);  // its clock still ticks on that turn
}

// The glow is lifted 300 before each run until smoke appears. Its four smokes must start at that
// lifted height, and the glow itself is found back on the ground afterward.
TEST_F(Effects, AGlowsSmokesStartAtItsOwnHeight) {
  Position p = cell_centre(100, 100);
  Thing* g = create_glow(p);
  int16_t high = int16_t(p.z + 300);
  for (int turn = 0; turn < 200 && count_live(kClassEffect, 13) == 0; ++turn) {
    g->pos.z = high;
    run(g);
  }
  ASSERT_EQ(count_live(kClassEffect, 13), 4);
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* s = thing_at(i);
    if (s->thing_class == kClassEffect && s->model == 13) {
      EXPECT_EQ(s->pos.z, high);
    }
  }
  // The handler puts the glow back at ground height after making its smokes.
  EXPECT_EQ(g->pos.z, p.z);
}

// effect_singleton_a holds the erupting volcano and effect_singleton_b its glow. A second eruption
// takes both over and ends the first.
TEST_F(Effects, ANewEruptionEndsTheOldOne) {
  Thing* a = create_volcano(cell_centre(100, 100));
  run(a);
  EXPECT_EQ(world->effect_singleton_a, thing_index(a));
  uint16_t first_glow = world->effect_singleton_b;
  ASSERT_NE(first_glow, 0);
  EXPECT_EQ(a->phase_counter(), 1);
  Thing* b = create_volcano(cell_centre(140, 140));
  run(b);
  // The older volcano's phase jumps to 250 instead of going on from 1.
  EXPECT_EQ(a->phase_counter(), 250);
  EXPECT_EQ(world->effect_singleton_a, thing_index(b));
  EXPECT_TRUE(thing_at(first_glow)->flags & kThingDeleteMark);
  EXPECT_NE(world->effect_singleton_b, first_glow);
  EXPECT_GE(count_live(kClassEffect, 16), 2);  // a rock from each
  // Slots since taken by other things are left alone.
  Thing* in_old_volcano_slot = make(kClassCreature, 1, 0, cell_centre(30, 30));
  Thing* in_old_glow_slot = make(kClassCreature, 1, 0, cell_centre(32, 30));
  in_old_volcano_slot->phase_counter() = 7;
  // The singletons now name slots holding creatures. The next volcano must notice they are not its
  // own kind and leave them alone.
  world->effect_singleton_a = thing_index(in_old_volcano_slot);
  world->effect_singleton_b = thing_index(in_old_glow_slot);
  run(create_volcano(cell_centre(160, 160)));
  EXPECT_EQ(in_old_volcano_slot->phase_counter(), 7);
  EXPECT_FALSE(in_old_glow_slot->flags & kThingDeleteMark);
}

// Owner 0 loses to anyone. A grave loses to a wizard. Between two wizards the larger mana_total
// wins, and a tie goes to the second argument.
TEST_F(Effects, MergedManaBallsGoToTheOwnerTheTableGives) {
  Thing* rich = wizard(0, cell_centre(10, 10), 9000);
  Thing* poor = wizard(1, cell_centre(12, 10), 100);
  Thing* grave = create_grave(cell_centre(14, 10));
  uint16_t r = thing_index(rich), p = thing_index(poor), g = thing_index(grave);
  struct Case {
    uint16_t mine, theirs, result;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, p, p}, {p, 0, p},      {r, p, r}, {p, r, r}, {p, p, p},
      {g, p, p}, {p, g, p}, {g, g, g},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " + " << c.theirs);
    EXPECT_EQ(mana_ball_merge_owner(c.mine, c.theirs), c.result);
  }
  // r and p now both have 9000, so each call returns its second argument.
  poor->mana_total = 9000;  // a tie goes to the other ball's owner
  EXPECT_EQ(mana_ball_merge_owner(r, p), p);
  EXPECT_EQ(mana_ball_merge_owner(p, r), r);

  Thing* a = create_mana_ball(cell_centre(20, 20));
  Thing* b = create_mana_ball(cell_centre(20, 20));
  a->mana = 300;
  b->mana = 700;
  a->owning_wizard = g;
  b->owning_wizard = p;
  // The mana is summed into a, a takes the owner the rule above gives (wizard p over the grave),
  // and b's slot is freed.
  mana_ball_merge(a, b);
  EXPECT_EQ(a->mana, 1000);
  EXPECT_EQ(a->owning_wizard, p);
  EXPECT_EQ(b->thing_class, 0);
}

// Two fresh balls at rest in one place with touching boxes: one run of a absorbs b.
TEST_F(Effects, TwoBallsOnTheGroundMerge) {
  Position p = cell_centre(20, 20);
  Thing* a = create_mana_ball(p);
  Thing* b = create_mana_ball(p);
  a->vertical_speed = b->vertical_speed = 0;
  for (Thing* t : {a, b}) t->half_width = t->half_depth = t->half_height = 64;
  run(a);
  EXPECT_EQ(b->thing_class, 0);
  // 1024 after the merge means each new ball carried 512, and 1024 is size step 2.
  EXPECT_EQ(a->mana, 1024);
  EXPECT_EQ(a->animation, DRAW_SCALED_MANA_GEM + 2);
}

// Boundaries are probed on both sides: 256 is still step 0 and 257 step 1; 9192 is step 5 and 9193
// step 6.
TEST_F(Effects, ManaBallSizeSteps) {
  const std::pair<int32_t, int> cases[] = {{0, 0},    {256, 0},   {257, 1},   {300, 1},   {512, 1},
                                           {9000, 5}, {9192, 5},  {9193, 6},  {18384, 6}, {20000, 7}};
  for (auto [mana, step] : cases) EXPECT_EQ(mana_ball_size_step(mana), step) << mana;
}

// An unowned ball, or one whose owner's player_index is -1, uses the plain gem rows plus its size
// step. An owned ball uses the coloured rows: for player 1 at step 1 that is MANA_GEM_01 + 8 + 1.
TEST_F(Effects, ManaBallsShowTheirOwnersColour) {
  Thing* w = wizard(1, cell_centre(10, 10));
  Thing* ball = create_mana_ball(cell_centre(20, 20));
  ball->mana = 300;
  EXPECT_EQ(mana_ball_animation(ball), DRAW_SCALED_MANA_GEM + 1);
  ball->owning_wizard = thing_index(w);
  // 300 mana is size step 1.
  EXPECT_EQ(mana_ball_animation(ball), DRAW_SCALED_MANA_GEM_01 + 8 + 1);
  w->control->player_index = -1;
  EXPECT_EQ(mana_ball_animation(ball), DRAW_SCALED_MANA_GEM + 1);
}

// A kind-1 hit moves the ball to the hitter's wizard, clears flag 0x40, and empties that pending
// damage slot so the same hit does not count twice.
TEST_F(Effects, AManaBallHitByAnotherChangesOwnerAndLeavesItsBalloon) {
  Thing* w = wizard(0, cell_centre(10, 10));
  Thing* ball = create_mana_ball(cell_centre(20, 20));
  ball->flags |= 0x40;
  ball->owning_wizard = 7;
  ball->pending_damage[1].owner = int16_t(thing_index(w));
  ball->pending_damage[1].amount = 5;
  run(ball);
  EXPECT_EQ(ball->owning_wizard, thing_index(w));
  EXPECT_FALSE(ball->flags & 0x40);
  EXPECT_EQ(ball->pending_damage[1].owner, 0);
  EXPECT_EQ(ball->pending_damage[1].amount, 0);
}

// Dropping makes one ball holding all the source's mana, with the source's owner, and clears the
// owner on the source.
TEST_F(Effects, DroppedManaKeepsItsOwner) {
  Thing* w = wizard(0, cell_centre(10, 10));
  Thing* source = make(kClassCreature, 1, 0, cell_centre(30, 30));
  source->mana = 5000;
  source->owning_wizard = thing_index(w);
  mana_ball_drop(source);
  EXPECT_EQ(source->owning_wizard, 0);
  ASSERT_EQ(count_live(kClassEffect, kManaBallModel), 1);
  Thing* ball = nullptr;
  for (int i = 1; i < kThingSlots; ++i) {
    if (thing_at(i)->model == 39 && thing_at(i)->thing_class == kClassEffect) ball = thing_at(i);
  }
  EXPECT_EQ(ball->mana, 5000);
  EXPECT_EQ(ball->owning_wizard, thing_index(w));
  // Launched upward from the ground.
  EXPECT_EQ(ball->vertical_speed, 128);  // from the ground: 1024 / 8
  // Nothing to drop: nothing made, the owner stays.
  Thing* empty = make(kClassCreature, 1, 0, cell_centre(40, 30));
  // With no mana given, no ball is made and this owner is not cleared.
  empty->owning_wizard = 9;
  mana_ball_drop(empty);
  EXPECT_EQ(empty->owning_wizard, 9);
  EXPECT_EQ(count_live(kClassEffect, kManaBallModel), 1);
}

// A grave always ends on its run. Balls it owned pass to whoever hit it only when that hitter is a
// wizard; a creature's hit leaves them the grave's.
TEST_F(Effects, AGraveIsCapturedOnlyByAWizardsHit) {
  for (bool by_wizard : {true, false}) {
    SCOPED_TRACE(by_wizard);
    SetUp();
    Thing* w = wizard(0, cell_centre(10, 10));
    Thing* creature = make(kClassCreature, 1, 0, cell_centre(11, 10));
    Thing* grave = create_grave(cell_centre(14, 10));
    Thing* ball = create_mana_ball(cell_centre(15, 10));
    ball->owning_wizard = thing_index(grave);
    grave->pending_damage[1].owner = int16_t(thing_index(by_wizard ? w : creature));
    run(grave);
    EXPECT_TRUE(grave->flags & kThingDeleteMark);
    EXPECT_EQ(ball->owning_wizard, by_wizard ? thing_index(w) : thing_index(grave));
  }
}

// The ring sends away only a wizard whose heading points at it. Heading 0 faces decreasing y, so
// the wizard south of the ring faces it and the one north faces away.
TEST_F(Effects, ATeleportRingMovesOnlyTheWizardsFacingIt) {
  world->player_count = 2;
  Position p = cell_centre(50, 50);
  Thing* ring = create_teleport_ring(p);
  Thing* facing = wizard(0, at(p.x, p.y + 100, ring->pos.z));  // south of it, heading north
  Thing* away = wizard(1, at(p.x, p.y - 100, ring->pos.z));    // north of it, heading north too
  facing->heading = 0;
  away->heading = 0;
  Position destination = ring->aim;
  // The destination is fixed when the ring is made, about 32768 away.
  EXPECT_NEAR(double(distance_2d(p, destination)), 32768.0, 2.0);
  run(ring);
  EXPECT_EQ(facing->pos.x, destination.x);
  EXPECT_EQ(facing->pos.y, destination.y);
  EXPECT_EQ(facing->pos.z, ground_height_at(destination));
  EXPECT_EQ(away->pos.y, uint16_t(p.y - 100));
  EXPECT_EQ(ring->pos.z, ground_height_at(p));
  EXPECT_FALSE(ring->flags & kThingDeleteMark);  // a ring of health 0 stays
}

// Given health 3, the ring counts it down, surviving two runs and ending on the third.
TEST_F(Effects, ATeleportRingGivenALifeEndsWithIt) {
  Thing* ring = create_teleport_ring(cell_centre(50, 50));
  ring->health = 3;
  run(ring, 2);
  EXPECT_FALSE(ring->flags & kThingDeleteMark);
  run(ring);
  EXPECT_TRUE(ring->flags & kThingDeleteMark);
}

// The caster, the enemy wizard 1000 away, a tree at 2000, a creature of the caster's at 500, and a
// stranger's creature at 3000 show which things the blast reaches and how.
TEST_F(Effects, ADeathBlastSparesItsOwnersThings) {
  Position p = cell_centre(50, 50);
  Thing* caster = wizard(0, p);
  Thing* enemy = wizard(1, at(p.x + 1000, p.y));
  Thing* tree = make(kClassScenery, 0, 0, at(p.x, p.y + 2000));
  Thing* far = make(kClassCreature, 1, 0, at(p.x, p.y + 3000));
  Thing* own = make(kClassCreature, 1, 0, at(p.x, p.y + 500));
  own->owner = caster->owner;
  tree->health = far->health = own->health = 10;
  Thing* blast = create_death_blast(p);
  blast->owner = caster->owner;
  // It lasts exactly 52 runs and ends on the 53rd.
  run(blast, 32 + 20);
  EXPECT_FALSE(blast->flags & kThingDeleteMark);
  run(blast);
  EXPECT_TRUE(blast->flags & kThingDeleteMark);
  // The tree's health is set straight to -1, the far creature is out of reach, and the caster's
  // own creature is spared.
  EXPECT_EQ(tree->health, -1);
  EXPECT_EQ(far->health, 10);
  EXPECT_EQ(own->health, 10);
  EXPECT_EQ(enemy->pending_damage[0].amount, 100);
  EXPECT_EQ(enemy->pending_damage[0].owner, caster->owner);
  EXPECT_EQ(caster->pending_damage[0].owner, 0);
}

// A circle tops its owner up to at most 64 model-9 creatures, eight at most per circle: 58 owned
// allows 6, and 64 or more allows none.
TEST_F(Effects, ASpawnCircleMakesAtMostEightAndNoOwnerPastSixtyFour) {
  struct Case {
    int owned;  // skeletons the circle's owner already has
    int made;
  };
  const Case cases[] = {{0, 8}, {58, 6}, {64, 0}, {70, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owned);
    SetUp();
    Thing* w = wizard(0, cell_centre(10, 10));
    // Creatures made beforehand stand in cell (20, 20); that y is used below to leave them out of
    // the headings.
    for (int i = 0; i < c.owned; ++i) make(kClassCreature, 9, 0, cell_centre(20, 20))->owning_wizard = thing_index(w);
    Thing* other = make(kClassCreature, 9, 0, cell_centre(20, 20));  // another wizard's counts for nothing
    other->owning_wizard = uint16_t(thing_index(w) + 1);
    Thing* circle = create_spawn_circle(cell_centre(50, 50));
    circle->owner = int16_t(thing_index(w));
    run(circle);
    EXPECT_TRUE(circle->flags & kThingDeleteMark);
    EXPECT_EQ(circle->damage, 10000);
    // Evenly round it, each facing outward.
    std::multiset<int> headings, expected;
    // Spread evenly and turned outward. For 8 made: 1024, 1280, 1536 and so on, each step 256 and
    // each wrapped into 0..2047.
    for (int k = 0; k < c.made; ++k) expected.insert((k * 2048 / c.made + 1024) & 2047);
    for (int i = 1; i < kThingSlots; ++i) {
      const Thing* t = thing_at(i);
      // Skips everything but new model-9 creatures, leaving out the ones made beforehand at cell
      // (20, 20).
      if (t->thing_class != kClassCreature || t->model != 9 || t->pos.y == cell_centre(20, 20).y) continue;
      headings.insert(t->heading);
      EXPECT_EQ(t->owning_wizard, thing_index(w));
      EXPECT_EQ(t->target_heading, t->heading);
    }
    EXPECT_EQ(headings, expected);
  }
}

// Only the ball at 3000 gets pulled by the magnet; the one at 4000 does not. On its next run on
// the ground, the pulled ball clears the pull, turns to the magnet and moves west toward it.
TEST_F(Effects, AManaMagnetPullsTheBallsNearIt) {
  Position p = cell_centre(50, 50);
  Thing* magnet = create_mana_magnet(p);
  Thing* near = create_mana_ball(at(p.x + 3000, p.y));
  Thing* far = create_mana_ball(at(p.x + 4000, p.y));
  // Rebuilt after both balls exist and before the magnet runs.
  rebuild_class_lists();
  run(magnet);
  EXPECT_EQ(near->pull_source(), thing_index(magnet));
  EXPECT_EQ(far->pull_source(), 0);
  near->vertical_speed = 0;
  near->pos.z = int16_t(ground_height_at(near->pos));
  run(near);
  EXPECT_EQ(near->pull_source(), 0);
  EXPECT_EQ(near->heading, heading_to(near->pos, magnet->pos));
  EXPECT_LT(near->velocity.x, 0);  // toward the magnet, to the west
}

// Each level marker ends after its first run. A flat line with phase 3 ends after one run too,
// once it has marked three cells.
TEST_F(Effects, LevelMarkersAndFlatLinesLastOneTurn) {
  for (auto create : {create_level_marker_a, create_level_marker_b, create_level_marker_c, create_level_marker_d}) {
    Thing* t = create(cell_centre(5, 5));
    run(t);
    EXPECT_TRUE(t->flags & kThingDeleteMark);
  }
  Thing* line = create_flat_line(at(10 * 256, 10 * 256));
  line->heading = 1;
  line->pitch = 0;
  line->phase_counter() = 3;
  run(line);
  EXPECT_TRUE(line->flags & kThingDeleteMark);
  // Cells x = 10..12 on row 10 become rough, and cell 13 keeps its land kind.
  for (int x = 10; x < 13; ++x) EXPECT_EQ(cell_flag_map[map_index(x, 10)] & kFlagKind, kKindRough) << x;
  EXPECT_EQ(cell_flag_map[map_index(13, 10)] & kFlagKind, kKindLand);
}

}  // namespace flight
