// Footprints laid, raised and collapsed; village buildings that rise, stand,
// let archers out and fall; wall blocks; the castle's builder and dismantler.
#include <array>
#include <vector>

#include "flight/core/buildings.h"
#include "flight/core/landscape.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/thing_classes.h"

namespace flight {

namespace {

// The building table in the PC's memory: rows {data, width, height} and the
// plans they point at.
struct Plan {
  int width, height;
  std::vector<int8_t> bytes;
};

class BuildingPlans : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    saved_mode = screen_mode_flags;
    fresh();
  }

  // A new world on flat ground with the plans in place.
  void fresh() {
    play();
    screen_mode_flags = 0;  // the table's sizes as they are
    // Plan 0: one cell of each kind that sets no height. Plan 1: a 4 x 2
    // castle level. Plan 2: the codes of the height table in one row.
    // Plan 3: a 2 x 2 plan inside plan 1.
    set_plans({
        {1, 1, {1, 3, 0}},
        {4, 2, {4, 9, 9, 9, 9, 0, -1, 2, 50, 49, 0}},
        {9, 1, {9, 7, 15, 49, 50, 48, 17, 19, 16, 3, 0}},
    });
  }
  void TearDown() override {
    screen_mode_flags = saved_mode;
    *building_tab = nullptr;
    *building_tab_end = nullptr;
    PlayersTest::TearDown();
  }

  void set_plans(const std::vector<Plan>& plans, int rows = 18) {
    static pc::Static<std::array<uint8_t, 18 * 6 + 256>> mem;
    mem->fill(0);
    uint32_t data = mem.addr() + 18 * 6;
    for (size_t k = 0; k < plans.size(); ++k) {
      const Plan& p = plans[k];
      const int row = int(k);
      pc::poke32(mem.addr() + uint32_t(row) * 6, data);
      pc::poke8(mem.addr() + uint32_t(row) * 6 + 4, uint8_t(p.width));
      pc::poke8(mem.addr() + uint32_t(row) * 6 + 5, uint8_t(p.height));
      for (int8_t b : p.bytes) pc::poke8(data++, uint8_t(b));
    }
    *building_tab = pc::Ptr32<uint8_t>(mem.addr());
    *building_tab_end = pc::Ptr32<uint8_t>(mem.addr() + uint32_t(rows) * 6);
  }

  static void run(Thing* t) { thing_state_row(t->thing_class, t->state)->handler(t); }
  static uint8_t& height(int x, int y) { return height_map[map_index(x, y)]; }

  // A thing carrying a plan: kind k at the corner (x, y), level L.
  static Thing plan_at(int kind, int x, int y, int level = 0) {
    Thing t{};
    t.pos = at(x * 256, y * 256, level * 32);
    t.kind = uint8_t(kind);
    return t;
  }

  uint16_t saved_mode = 0;
};

TEST_F(BuildingPlans, AStampedPlanSetsEachCodesHeight) {
  Thing plan = plan_at(2, 0x60, 0x60, 10);
  height(0x5C + 4, 0x60) = 77;  // code 48: a wall of kind 0 keeps what is there
  stamp_footprint(&plan);
  // Codes 7, 15, 49, 50, 48, 17, 19, 16, 3 from x = 0x5C.
  const int want[9] = {10, 66, 22, 26, 77, 10, 18, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(height(0x5C + i, 0x60), want[i]) << "code at " << i;
  // Their terrain features: code 7 none (kind stays), code 3 kind 2.
  EXPECT_EQ(cell_flag_map[map_index(0x5C + 8, 0x60)] & kFlagKind, 2);
  EXPECT_EQ(terrain_type_map[map_index(0x5C + 6, 0x60)], 8);  // code 17: feature 8, a wall tile
}

TEST_F(BuildingPlans, APlanBeyondTheTableOrWithoutDataLaysNothing) {
  std::vector<uint8_t> before(height_map, height_map + kMapCells);
  for (int kind : {5, 17, 200, 255}) {
    Thing plan = plan_at(kind, 0x60, 0x60, 10);
    stamp_footprint(&plan);
    collapse_footprint(&plan);
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), height_map));
  // A data address past the top of memory.
  pc::poke32(building_tab->addr() + 6, 0xFFFFFF00u);
  Thing plan = plan_at(1, 0x60, 0x60, 10);
  stamp_footprint(&plan);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), height_map));
}

// A wall cell keeps its height only when it is already a settled wall: tile 8
// with tile 8 on its left and no neighbour more than 30 above it.
TEST_F(BuildingPlans, WallCellsRiseUnlessTheyAreASettledWall) {
  struct Case {
    const char* name;
    bool wall, left_wall;
    int neighbour_above;
    int rise;
  };
  const Case cases[] = {
      {"open ground", false, false, 0, 48},
      {"settled wall", true, true, 30, 0},
      {"a neighbour 31 above", true, true, 31, 48},
      {"no wall on its left", true, false, 0, 48},
  };
  for (const Case& c : cases) {
    fresh();
    const int x = 0x60, y = 0x60;  // x + y even: the run starts here
    height(x, y) = 100;
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, 1}, {0, -1}}) height(x + dx, y + dy) = 100;
    height(x, y + 1) = uint8_t(100 + c.neighbour_above);
    terrain_type_map[map_index(x, y)] = c.wall ? 8 : 1;
    terrain_type_map[map_index(x - 1, y)] = c.left_wall ? 8 : 1;
    Thing* b = thing_create(at(x * 256, y * 256), kClassEffect, 27);
    ASSERT_NE(b, nullptr);
    b->state = 29;  // across: one cell, one row
    b->phase_counter() = 1;
    b->health = 1;
    run(b);
    EXPECT_EQ(height(x, y), 100 + c.rise) << c.name;
    EXPECT_EQ(terrain_type_map[map_index(x, y)], 8) << c.name;
    EXPECT_TRUE(cell_flag_map[map_index(x, y - 1)] & kFlagLocked) << c.name;
    EXPECT_TRUE(cell_flag_map[map_index(x, y + 1)] & kFlagLocked) << c.name;
    EXPECT_TRUE(b->flags & kThingDeleteMark) << c.name;
  }
}

TEST_F(BuildingPlans, ABuildingRisesOnItsPlanAndThenStandsHidden) {
  Thing* b = thing_create(at(0x6000, 0x6000), kClassEffect, kBuildingModel);
  ASSERT_NE(b, nullptr);
  place_building(b, 1);
  b->pos.z = 20 * 32;  // a site level of 20
  int turns = 0;
  while (b->state == 51 && turns < 100) {
    run(b);
    ++turns;
  }
  EXPECT_EQ(turns, 30);
  EXPECT_EQ(b->state, 52);
  EXPECT_EQ(b->health, 2000);  // the strength place_building gave it
  EXPECT_TRUE(b->flags & kThingNotDrawn);
  // Its plan's first row stands at level 20 (codes 9), centred on its corner.
  const int cx = (uint16_t(b->pos.x) + 128) >> 8, cy = (uint16_t(b->pos.y) + 128) >> 8;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(height(cx - 2 + i, cy - 1), 20) << i;
}

// Hits on a standing building: one archer out per survived hit while it holds
// 3 or more; the wizard that hit it is marked; a hit below 0 collapses it.
TEST_F(BuildingPlans, HitsLetArchersOutOnlyFromThreeOccupants) {
  for (int occupants : {2, 3, 5}) {
    fresh();
    Thing* b = thing_create(at(0x6000, 0x6000), kClassEffect, kBuildingModel);
    ASSERT_NE(b, nullptr);
    place_building(b, 1);
    b->state = 52;
    b->health = 500;
    b->phase_counter() = int16_t(occupants);
    control(0).aggression_marker = 0;
    b->pending_damage[0] = {100, int16_t(thing_index(wizard(0)))};
    run(b);
    EXPECT_EQ(b->health, 400);
    EXPECT_EQ(b->last_attacker, thing_index(wizard(0)));
    EXPECT_EQ(b->phase_counter(), occupants >= 3 ? occupants - 1 : occupants);
    EXPECT_EQ(control(0).aggression_marker, occupants >= 3 ? 200 : 0);
    b->pending_damage[0] = {401, int16_t(thing_index(wizard(0)))};
    run(b);
    EXPECT_EQ(b->state, 53);
    EXPECT_EQ(b->killer, thing_index(wizard(0)));
  }
}

TEST_F(BuildingPlans, AWizardsHitCapturesTheBuildingAndShowsItsFlag) {
  Thing* b = thing_create(at(0x6000, 0x6000), kClassEffect, kBuildingModel);
  ASSERT_NE(b, nullptr);
  place_building(b, 1);
  b->state = 52;
  b->flags |= kThingNotDrawn;
  b->pending_damage[1] = {0, int16_t(thing_index(wizard(0)))};
  run(b);
  EXPECT_EQ(b->owning_wizard, thing_index(wizard(0)));
  EXPECT_FALSE(b->flags & kThingNotDrawn);
  EXPECT_EQ(b->pending_damage[1].owner, 0);
}

// The collapse: walls lowered by kind (28 for kind 1, 16 for kind 2), the rest
// roughened and unlocked; one occupant per nonzero code while they last.
TEST_F(BuildingPlans, ACollapseLowersTheWallsAndSpendsTheOccupants) {
  for (int occupants : {0, 1, 9}) {
    fresh();
    Thing* b = thing_create(at(0x6000, 0x6000), kClassEffect, kBuildingModel);
    ASSERT_NE(b, nullptr);
    b->kind = 1;
    b->phase_counter() = int16_t(occupants);
    const int cx = 0x60, cy = 0x60;
    height(cx - 1, cy) = 100;  // code 50: a wall of kind 2
    height(cx, cy) = 100;      // code 49: a wall of kind 1
    // Water corners, so that the smoothing at the end leaves them as lowered.
    cell_flag_map[map_index(cx - 1, cy)] = 0;
    cell_flag_map[map_index(cx, cy)] = 0;
    cell_flag_map[map_index(cx - 2, cy - 1)] |= kFlagLocked;
    b->state = 53;
    run(b);
    EXPECT_EQ(b->phase_counter(), std::max(0, occupants - 6)) << occupants;  // six nonzero codes
    EXPECT_EQ(height(cx - 1, cy), 84);
    EXPECT_EQ(height(cx, cy), 72);
    EXPECT_FALSE(cell_flag_map[map_index(cx - 2, cy - 1)] & kFlagLocked);
    EXPECT_TRUE(b->flags & kThingDeleteMark);
  }
}

// The castle's builder shapes 18 steps, then hands the castle back after one
// turn or, for a rebuild, after 25; a dismantler on a level site ends on its
// second turn.
TEST_F(BuildingPlans, BuilderAndDismantlerTiming) {
  for (int slow : {0, 1}) {
    fresh();
    Thing* castle = make(kClassWizard, kCastleModel, 4, at(0x6000, 0x6000));
    castle->build_phase() = 4;
    Thing* b = thing_create(at(0x6000, 0x6000, 20 * 32), kClassEffect, 42);
    ASSERT_NE(b, nullptr);
    b->linked_thing = thing_index(castle);
    b->kind = 1;
    b->click_only = uint8_t(slow);
    int turns = 0;
    while (!(b->flags & kThingDeleteMark) && turns < 100) {
      run(b);
      ++turns;
    }
    EXPECT_EQ(turns, slow ? 19 + 25 : 19 + 1) << slow;
    EXPECT_EQ(castle->build_phase(), 2);
    // Plan 1 stands at the builder's level 20: codes 9 at 20, wall codes 50
    // and 49 at 20 + 4 and 20.
    EXPECT_EQ(height(0x5E, 0x5F), 20);
    EXPECT_EQ(height(0x61, 0x5F), 20);
    EXPECT_EQ(height(0x5F, 0x60), 24);
    EXPECT_EQ(height(0x60, 0x60), 20);
  }
  fresh();
  Thing* castle = make(kClassWizard, kCastleModel, 4, at(0x6000, 0x6000));
  Thing* d = thing_create(at(0x6000, 0x6000), kClassEffect, 41);
  ASSERT_NE(d, nullptr);
  d->linked_thing = thing_index(castle);
  d->kind = 1;
  run(d);
  EXPECT_FALSE(d->flags & kThingDeleteMark);
  run(d);
  EXPECT_TRUE(d->flags & kThingDeleteMark);
  EXPECT_EQ(castle->build_phase(), 2);
}

}  // namespace
}  // namespace flight
