// World queries: ring searches, overlaps, hits, area damage, terrain classes
// and castle sites.
#include <array>
#include <set>
#include <utility>

#include "flight/core/buildings.h"
#include "flight/core/geometry.h"
#include "flight/core/input_state.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/ring_fixture.h"
#include "flight/core/world_queries.h"
#include "platform/services/mouse_driver.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

// Model limits that MoveBlockedByHeightTerrainAndSlope copies from model row 0, changes, and hands
// to its thing through test_params.get().
pc::Static<ModelParams> test_params;
// Four rows of six bytes. CastleRoom sets bytes 4 and 5 of row 2 and points the building table at
// it.
pc::Static<std::array<uint8_t, 4 * 6>> table;  // building rows {address, width, height}

class WorldQueries : public RingWorldTest {
 protected:

  // The seeker's hit_class of 255 lets find_hit_thing accept a thing of any class, as the
  // half-width test relies on. The full damage_mask lets every damage type through, so each test
  // clears only the bits it means to check. The footprint is square: half_width and half_depth are
  // both hw.
  static Thing* box(int cls, int model, Position p, int hw, int hh = 256, int16_t owner = 1) {
    Thing* t = make(cls, model, 0, p);
    t->half_width = int16_t(hw);
    t->half_depth = int16_t(hw);
    t->half_height = int16_t(hh);
    t->owner = owner;
    t->flags |= kThingDamageable;
    t->hit_class = 255;
    t->damage_mask = 0xFFFF;
    return t;
  }

  // Puts the things on the class-3 list the area damage walks.
  static void class3_list(std::initializer_list<Thing*> things) {
    // Each call replaces the whole list, so a test can relink it, as AnotherCastleInTheWayStopsIt
    // does. The things are chained through next in the order given, and the head goes into
    // game_state->wizard_list.
    Thing* prev = nullptr;
    for (Thing* t : things) {
      if (prev) prev->next = t;
      else game_state->wizard_list = t;
      // Every thing is first given the null_thing() end marker and then overwritten by its
      // successor, so the last one always ends the list, even when there is only one.
      t->next = null_thing();
      prev = t;
    }
  }
};

// search_next returns 1 while offsets remain and 2 for the last one. Eight 1s and then a 2 make
// nine offsets, which are the 3 x 3 square around the centre.
TEST_F(WorldQueries, RingsZeroAndOneAreTheCentreAndItsNeighbours) {
  EXPECT_EQ(ring_lists[0].count, 1);
  EXPECT_EQ(ring_lists[1].count, 8);
  int slot = search_begin(0, 1);
  ASSERT_GT(slot, 0);
  std::set<std::pair<int, int>> seen;
  int32_t dx, dy;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(search_next(slot, &dx, &dy), 1) << i;
    seen.insert({dx, dy});
  }
  EXPECT_EQ(search_next(slot, &dx, &dy), 2);
  seen.insert({dx, dy});
  EXPECT_EQ(search_end(slot), 1);
  std::set<std::pair<int, int>> want;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) want.insert({x, y});
  EXPECT_EQ(seen, want);
}

TEST_F(WorldQueries, RingsComeNearestFirst) {
  // The ring of an offset is its distance rounded; a search never goes back
  // to a nearer ring.
  auto ring_of = [](int d2) {
    // This finds the smallest r with (2r+1)^2 > 4*d2, which is sqrt(d2) rounded to the nearest
    // whole number. For example, (1,1) gives d2 = 2; then 1 <= 8 makes r 1, and 9 <= 8 fails, so
    // the ring is 1. d2 = 4 gives 2.
    int r = 0;
    while ((2 * r + 1) * (2 * r + 1) <= 4 * d2) ++r;
    return r;
  };
  int slot = search_begin(0, 12);
  int32_t dx, dy;
  int ring = 0, n = 0, r;
  // The loop stops after the offset that returned 2, and that offset is counted too. So n must
  // equal every offset of rings 0 to 12.
  do {
    r = search_next(slot, &dx, &dy);
    int now = ring_of(dx * dx + dy * dy);
    EXPECT_GE(now, ring) << dx << "," << dy;
    EXPECT_LE(now, 12);
    ring = now;
    ++n;
  } while (r == 1);
  search_end(slot);
  EXPECT_EQ(ring, 12);
  int total = 0;
  for (int i = 0; i <= 12; ++i) total += ring_lists[i].count;
  EXPECT_EQ(n, total);
}

TEST_F(WorldQueries, AFirstRingBeyondTheLastIsReadWholeAndEndsTheSearch) {
  // The first ring asked for, 1, lies beyond the last ring, 0.
  int slot = search_begin(1, 0);
  ASSERT_GT(slot, 0);
  std::set<std::pair<int, int>> seen;
  int32_t dx, dy;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(search_next(slot, &dx, &dy), 1) << i;
    seen.insert({dx, dy});
  }
  EXPECT_EQ(search_next(slot, &dx, &dy), 2);
  seen.insert({dx, dy});
  EXPECT_EQ(search_next(slot, &dx, &dy), 0) << "nothing after the end";
  search_end(slot);
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_FALSE(seen.count({0, 0})) << "ring 1 only";
}

TEST_F(WorldQueries, SearchesWithNothingToVisitDeliverNothing) {
  int32_t dx = 7, dy = 7;
  // An unknown first ring gives a valid slot whose first search_next already returns 0.
  int slot = search_begin(40, 2);  // no such ring
  ASSERT_GT(slot, 0);
  EXPECT_EQ(search_next(slot, &dx, &dy), 0);
  search_end(slot);
  // A ring grid that never loaded leaves every ring empty.
  std::array<uint8_t, 32 * 32> none;
  none.fill(0xFF);
  // The all-0xFF grid leaves rings 0 to 5 with no offsets.
  build_search_rings(none.data());
  slot = search_begin(0, 5);
  EXPECT_EQ(search_next(slot, &dx, &dy), 0);
  search_end(slot);
}

TEST_F(WorldQueries, NinetyNineSearchesAtOnce) {
  // Slots are numbered 1 to 99, and 0 means that none is free. These searches are never ended
  // here.
  for (int i = 1; i <= 99; ++i) EXPECT_EQ(search_begin(0, 1), i);
  EXPECT_EQ(search_begin(0, 1), 0) << "no 100th slot";
  search_end(50);
  EXPECT_EQ(search_begin(0, 1), 50);
}

// The seeker sits at the corner of cell (10,10). With half width 0 it looks in its own cell only.
// With 1 or more it also reaches ring 1, where cell (11,10) holds a thing whose half width of 300
// reaches back over the seeker.
TEST_F(WorldQueries, HalfWidthSetsHowManyRingsAHitSearchReaches) {
  struct Case {
    int half_width;
    bool finds_neighbour_cell;
  } cases[] = {{0, false}, {1, true}, {256, true}};
  for (const Case& c : cases) {
    // box links things into cells, so each case starts from an empty world. Otherwise the previous
    // case's things would still be found.
    use_test_world();
    reset_free_things();
    Thing* s = box(kClassMissile, 0, at(10 * 256, 10 * 256), c.half_width, 256, 2);
    // In the seeker's own cell, and in the next cell reaching back over it.
    Thing* own = box(kClassCreature, 1, at(10 * 256 + 20, 10 * 256 + 20), 100);
    EXPECT_EQ(find_hit_thing(s), own) << c.half_width;
    own->owner = 2;  // the seeker's own side is never hit
    Thing* next = box(kClassCreature, 1, at(11 * 256 + 10, 10 * 256), 300);
    EXPECT_EQ(find_hit_thing(s), c.finds_neighbour_cell ? next : nullptr) << c.half_width;
  }
}

TEST_F(WorldQueries, HitSearchFilters) {
  // The seeker belongs to owner 2. box gives every other thing owner 1 unless told otherwise.
  Thing* s = box(kClassMissile, 0, at(5000, 5000), 300, 256, 2);
  Thing* creature = box(kClassCreature, 4, at(5010, 5000), 50);
  Thing* ball = box(kClassEffect, kManaBallModel, at(5000, 5010), 50);
  s->hit_class = kClassCreature;
  s->hit_model = 4;
  EXPECT_EQ(find_hit_thing(s), creature);
  // hit_model must match, and 255 matches any model.
  s->hit_model = 5;
  EXPECT_EQ(find_hit_thing(s), nullptr);
  s->hit_class = kClassEffect;
  s->hit_model = 255;
  EXPECT_EQ(find_hit_thing(s), ball);
  EXPECT_EQ(find_mana_ball_hit(s), ball);
  ball->owner = 2;
  EXPECT_EQ(find_mana_ball_hit(s), ball) << "any owner";
  // The ball's owner is 2 here, the seeker's own side. find_possession_target refuses it, although
  // find_mana_ball_hit does not.
  EXPECT_EQ(find_possession_target(s), nullptr);
  ball->owner = 3;
  ball->owning_wizard = 2;
  EXPECT_EQ(find_possession_target(s), nullptr) << "owned through its wizard";
  ball->owning_wizard = 3;
  EXPECT_EQ(find_possession_target(s), ball);
  ball->flags &= ~kThingDamageable;
  // Clearing kThingDamageable hides a thing from find_hit_thing only.
  EXPECT_EQ(find_hit_thing(s), nullptr);
  EXPECT_EQ(find_overlapping_thing(s), ball) << "damageable or not";
}

TEST_F(WorldQueries, RaisingGroundReachesEveryCellOfItsRings) {
  // Every user of a ring search visits the offset that ends it too: rings 0
  // and 1 are the corner and all eight around it.
  std::memset(cell_flag_map, kKindLand, sizeof cell_flag_map);
  Thing* t = make(kClassEffect, 10, 10, at(40 * 256, 50 * 256));
  t->half_width = 256;
  // The thing sits on the corner of cell (40,50). Rings 0 to 1 then cover cells 39 to 41 by 49 to
  // 51, and exactly those nine reach height 4.
  EXPECT_EQ(raise_ground_around(t, 0, 5, 4, 1), 0);
  int raised = 0;
  for (int i = 0; i < kMapCells; ++i) raised += height_map[i] == 4;
  EXPECT_EQ(raised, 9);
  for (int y = 49; y <= 51; ++y)
    for (int x = 39; x <= 41; ++x) EXPECT_EQ(height_map[map_index(x, y)], 4) << x << "," << y;
}

TEST_F(WorldQueries, BoxesOverlapOnlyWhenTheyReachIntoEachOther) {
  struct Case {
    int ax, bx, ay, by, az, bz;
    int hw_a, hw_b;
    int want;
  } cases[] = {
      {1000, 1200, 0, 0, 0, 0, 100, 100, 0},     // exactly touching in x
      {1000, 1199, 0, 0, 0, 0, 100, 100, 1},
      {1000, 1000, 0, 200, 0, 0, 100, 100, 0},   // exactly touching in y
      {1000, 1000, 0, 0, 0, 512, 100, 100, 0},   // exactly touching in z (half heights 256)
      {1000, 1000, 0, 0, 0, 511, 100, 100, 1},
      {65400, 100, 0, 0, 0, 0, 118, 118, 0},     // 236 apart across the map's edge
      {65400, 100, 0, 0, 0, 0, 118, 119, 1},
      {100, 65400, 0, 0, 0, 0, 118, 119, 1},
  };
  // Boxes overlap only when they are nearer than the sum of their half sizes. At 200 apart with
  // 100 + 100 they merely touch and give 0, while 199 gives 1. Across the edge, 65400 and 100 are
  // 65536 - 65400 + 100 = 236 apart, so 118 + 118 touches and 118 + 119 overlaps, in either order.
  for (const Case& c : cases) {
    ThingBox a{0, int16_t(c.hw_a), int16_t(c.hw_a), 256}, b{0, int16_t(c.hw_b), int16_t(c.hw_b), 256};
    EXPECT_EQ(boxes_overlap(at(c.ax, c.ay, c.az), a, at(c.bx, c.by, c.bz), b), c.want)
        << c.ax << " " << c.bx << " " << c.ay << " " << c.by << " " << c.az << " " << c.bz;
  }
  // The box's low offset moves it up.
  ThingBox low{-200, 10, 10, 100}, high{0, 10, 10, 100};
  // Both half heights are 100, so the edge lies at a 200 gap. Moving from z 300 to 400 takes the
  // pair from overlapping to not.
  EXPECT_EQ(boxes_overlap(at(0, 0, 300), low, at(0, 0, 0), high), 1);
  EXPECT_EQ(boxes_overlap(at(0, 0, 400), low, at(0, 0, 0), high), 0);
}

TEST_F(WorldQueries, TypeZeroAreaDamageHitsOtherCastlesButNeverItsOwn) {
  // The source belongs to owner 1. The castles are found through the class-3 list, and the
  // creatures through their cells.
  Thing* s = box(kClassEffect, 0, at(30000, 30000), 1024, 4096, 1);
  Thing* own_castle = box(kClassWizard, kCastleModel, at(30200, 30000), 512, 256, 1);
  Thing* their_castle = box(kClassWizard, kCastleModel, at(29800, 30000), 512, 256, 2);
  // Their castle takes type-0 damage even with bit 0 of its mask clear. The creature with that bit
  // clear takes none, and the source's own castle is never hit.
  their_castle->damage_mask = 0xFFFE;  // bit 0 clear
  own_castle->damage_mask = 0xFFFF;
  Thing* creature = box(kClassCreature, 0, at(30100, 30100), 100, 256, 2);
  Thing* immune = box(kClassCreature, 0, at(30100, 29900), 100, 256, 2);
  immune->damage_mask = 0xFFFE;
  class3_list({own_castle, their_castle});

  damage_in_radius(s, 0, 500);
  EXPECT_EQ(own_castle->pending_damage[0].amount, 0);
  EXPECT_EQ(their_castle->pending_damage[0].amount, 500);
  // The damage is credited to the source's owner.
  EXPECT_EQ(their_castle->pending_damage[0].owner, 1);
  EXPECT_EQ(creature->pending_damage[0].amount, 500);
  EXPECT_EQ(immune->pending_damage[0].amount, 0);

  damage_in_radius(s, 0, 500);
  EXPECT_EQ(their_castle->pending_damage[0].amount, 1000) << "a second hit adds";
  EXPECT_EQ(creature->pending_damage[0].amount, 1000);

  // This damage sets rebuild_countdown to 30 on both castles, its own included, but still adds no
  // damage to its own.
  damage_in_radius_castle(s, 0, 100);
  EXPECT_EQ(own_castle->rebuild_countdown(), 30);
  EXPECT_EQ(their_castle->rebuild_countdown(), 30);
  EXPECT_EQ(own_castle->pending_damage[0].amount, 0);
}

TEST_F(WorldQueries, TreesTakeATenthOfTheBlast) {
  Thing* s = box(kClassEffect, 0, at(30000, 30000), 1024, 4096, 1);
  Thing* tree = box(kClassScenery, 0, at(30100, 30100), 100, 256, 0);
  Thing* rock = box(kClassScenery, 3, at(30100, 29900), 100, 256, 0);
  // Model 0 scenery takes amount / 10 with the remainder dropped, so 505 gives 50. Model 3 takes
  // the whole 505.
  damage_in_radius_tree(s, 0, 505);
  EXPECT_EQ(tree->pending_damage[0].amount, 50);
  EXPECT_EQ(rock->pending_damage[0].amount, 505);
  damage_in_radius_tree(s, 2, 505);
  EXPECT_EQ(tree->pending_damage[2].amount, 0) << "other types do nothing";
}

TEST_F(WorldQueries, OtherDamageTypesNeedTheirMaskBit) {
  Thing* s = box(kClassMissile, 0, at(20000, 20000), 600, 256, 1);
  Thing* a = box(kClassCreature, 0, at(20300, 20000), 100, 256, 2);
  Thing* b = box(kClassCreature, 0, at(19700, 20000), 100, 256, 2);
  // Every bit but 3 is set, so only a type-3 hit is refused.
  b->damage_mask = uint16_t(~(1u << 3));
  damage_in_radius(s, 3, 40);
  EXPECT_EQ(a->pending_damage[3].amount, 40);
  EXPECT_EQ(b->pending_damage[3].amount, 0);
}

TEST_F(WorldQueries, PendingDamageFromOneThingReplacesASetAmount) {
  Thing* s = box(kClassMissile, 0, at(100, 100), 10, 10, 4);
  Thing* t = box(kClassCreature, 0, at(100, 100), 10, 10, 2);
  // The pending amount in t's slot for type 1 takes s's owner, 4. A second call from the same
  // source overwrites the amount, whereas damage_in_radius above added 500 to 500.
  add_pending_damage(s, t, 1, 30);
  EXPECT_EQ(t->pending_damage[1].amount, 30);
  EXPECT_EQ(t->pending_damage[1].owner, 4);
  add_pending_damage(s, t, 1, 20);
  EXPECT_EQ(t->pending_damage[1].amount, 20);
}

TEST_F(WorldQueries, TerrainClassesByTile) {
  struct Case {
    int tile;
    uint32_t bits;
  } cases[] = {{0, 0x1},      {1, 0x2},      {5, 0x20},     {6, 0x800000}, {7, 0x800000}, {8, 0x100},
               {9, 0x200},    {10, 0x100000}, {12, 0x400000}, {13, 0},      {14, 0},        {15, 0x400},
               {20, 0x400},   {21, 0x20000}, {23, 0x40000}, {24, 0x20000}, {25, 0x80000},  {26, 0x10000},
               {27, 0x80000}, {28, 0x400},   {34, 0x400},   {35, 0x800000}, {147, 0x800000}};
  for (const Case& c : cases) {
    // The position lies inside cell (7,9), 200 and 3 from its corner. Only that cell's tile
    // decides the class bits.
    terrain_type_map[map_index(7, 9)] = uint8_t(c.tile);
    EXPECT_EQ(terrain_class_bits(at(7 * 256 + 200, 9 * 256 + 3)), c.bits) << c.tile;
  }
}

TEST_F(WorldQueries, MoveBlockedByHeightTerrainAndSlope) {
  // Ground is the height byte times 32: 10 * 32 = 320.
  std::memset(height_map, 10, sizeof height_map);  // ground at 320
  Thing* t = box(kClassCreature, 0, at(5000, 5000, 400), 100);
  ModelParams m = *model_params_row(0);
  m.min_height = 50;
  m.max_height = 300;
  m.terrain_mask = ~0x20u;
  m.climb_limit = 100;
  m.max_slope = 200;
  *test_params = m;
  // The thing reads its limits through params, so the changed copy is what move_blocked sees.
  t->params = test_params.get();
  terrain_type_map[map_index(20, 20)] = 5;  // class 0x20, outside the mask
  struct Case {
    int x, y, z, tests;
    bool blocked;
  } cases[] = {
      {5100, 5000, 400, MOVE_TEST_HEIGHT, false},  {5100, 5000, 360, MOVE_TEST_HEIGHT, true},
      {5100, 5000, 630, MOVE_TEST_HEIGHT, true},   {5100, 5000, 620, MOVE_TEST_HEIGHT, false},
      {20 * 256, 20 * 256, 400, MOVE_TEST_TERRAIN, true}, {20 * 256, 20 * 256, 400, MOVE_TEST_HEIGHT, false},
      // Rising 30, 60 and 100 over 100 across: 95, 176 and 256 angle units
      // against the limit of direction -1 (200); sinking 30 and 50: 95 and
      // 151 against that of direction +1 (100).
      {5100, 5000, 400, MOVE_TEST_SLOPE, false},   {5100, 5000, 430, MOVE_TEST_SLOPE, false},
      {5100, 5000, 460, MOVE_TEST_SLOPE, false},   {5100, 5000, 500, MOVE_TEST_SLOPE, true},
      {5100, 5000, 370, MOVE_TEST_SLOPE, false},   {5100, 5000, 350, MOVE_TEST_SLOPE, true},
  };
  for (const Case& c : cases) {
    // The height test blocks a move ending less than 50 or more than 300 above ground. z 360 is 40
    // above and blocked. z 630 is 310 above and blocked. z 620 is exactly 300 above and passes.
    EXPECT_EQ(move_blocked(t, at(c.x, c.y, c.z), c.tests) != 0, c.blocked)
        << c.x << "," << c.y << "," << c.z << " tests " << c.tests;
  }
  // A terrain block returns the tile's class bits that lie outside terrain_mask, here 0x20, rather
  // than just a nonzero value.
  EXPECT_EQ(move_blocked(t, at(20 * 256, 20 * 256, 400), MOVE_TEST_TERRAIN), 0x20u) << "the class bits outside";
}

TEST_F(WorldQueries, ThingOfKindNear) {
  Thing* t = make(kClassEffect, kGraveModel, 0, at(3000, 3000, 64));
  // A thing 50 off on each axis is found. One 200 off in x alone is not.
  EXPECT_EQ(thing_of_kind_near(at(3050, 3050, 64), kClassEffect, kGraveModel), 1);
  EXPECT_EQ(thing_of_kind_near(at(3050, 3050, 64), kClassEffect, kManaBallModel), 0);
  EXPECT_EQ(thing_of_kind_near(at(3200, 3000, 64), kClassEffect, kGraveModel), 0) << "200 away";
  (void)t;
}

TEST_F(WorldQueries, CastleSitesKeepTheirDistance) {
  Thing* castle = box(kClassWizard, kCastleModel, at(100 * 256, 100 * 256), 1024, 256, 1);
  class3_list({castle});
  // Half width 1024 and 2048 more on each axis.
  EXPECT_EQ(castle_site_free(at(100 * 256 + 3073, 100 * 256)), 1);
  EXPECT_EQ(castle_site_free(at(100 * 256 - 3000, 100 * 256 - 3073)), 1);
  EXPECT_EQ(castle_site_free(at(100 * 256 + 3072, 100 * 256 + 3072)), 0);
  EXPECT_EQ(castle_site_free(at(100 * 256 - 3072, 100 * 256)), 0);
  // Cell (142,149) lies in the block of x 142 to 149 and y 142 to 149 before site (150,150), but
  // not in the block of x 143 to 150 before (151,150).
  cell_flag_map[map_index(150 - 8, 150 - 1)] |= kFlagLocked;
  EXPECT_EQ(castle_site_free(at(150 * 256, 150 * 256)), 0) << "a locked cell in the 8 x 8 before it";
  EXPECT_EQ(castle_site_free(at(151 * 256, 150 * 256)), 1);
}

// Castle levels 1 and 2 of a small building table: half sizes 640 (two cells)
// and 2176 (eight cells).
class CastleRoom : public WorldQueries {
 protected:
  // The table is cleared and row 2 is given width and height 12. building_tab and building_tab_end
  // then span its 24 bytes.
  void SetUp() override {
    WorldQueries::SetUp();
    table->fill(0);
    pc::poke8(table.addr() + 2 * 6 + 4, 12);
    pc::poke8(table.addr() + 2 * 6 + 5, 12);
    *building_tab = pc::Ptr32<uint8_t>(table.addr());
    *building_tab_end = pc::Ptr32<uint8_t>(table.addr() + uint32_t(table->size()));
    screen_mode_flags = 0;
  }
  // The building pointers are cleared so that no later test finds them aimed at this test's table.
  void TearDown() override {
    *building_tab = nullptr;
    *building_tab_end = nullptr;
    WorldQueries::TearDown();
  }
  // The castle starts with a zero half width. set_building_box at level 1 then gives it the
  // table's box, which the tests below read as half width 640.
  static Thing* castle(int cx, int cy, int16_t owner = 1) {
    Thing* k = box(kClassWizard, kCastleModel, at(cx * 256, cy * 256), 0, 256, owner);
    k->castle_level() = 1;
    set_building_box(k, 1);
    return k;
  }
};

TEST_F(CastleRoom, ANewLevelNeedsItsNewCellsUnlocked) {
  // Growing from two cells to eight each way round cell (100, 100): the new
  // rows above and below, and the new columns on the left.
  struct Case {
    int x, y, grows;
  } cases[] = {
      {100, 100, 1},  // under the old castle
      {92, 92, 0},   {107, 92, 0}, {92, 107, 0}, {107, 107, 0}, {100, 97, 0},
      {92, 100, 0},  {97, 100, 0}, {99, 100, 0},
      {91, 100, 1},  {108, 92, 1}, {100, 91, 1}, {100, 108, 1},
  };
  for (const Case& c : cases) {
    // Every lock is cleared before one cell is locked, so each case tests a single locked cell
    // against a fresh castle.
    for (int i = 0; i < 65536; ++i) cell_flag_map[i] &= uint8_t(~kFlagLocked);
    cell_flag_map[map_index(c.x, c.y)] |= kFlagLocked;
    Thing* k = castle(100, 100);
    class3_list({k});
    // A lock in x or y 92 to 107 stops growth, except under the old castle at (100,100). Cells 91
    // and 108 lie outside the new square.
    EXPECT_EQ(castle_can_grow(k), c.grows) << c.x << ", " << c.y;
    // castle_can_grow tries the next level's box but leaves the castle with its current one.
    EXPECT_EQ(k->half_width, 640) << "the box of its level comes back";
  }
}

TEST_F(CastleRoom, AnotherCastleInTheWayStopsIt) {
  Thing* k = castle(100, 100);
  // 2304 is below 2176 + 640 = 2816, and 3072 is above it. Only castles on the class-3 list are
  // checked, so near stops growth only once it is linked.
  Thing* near = castle(100 + 9, 100, 2);  // 2304 off: inside 2176 + 640
  Thing* far = castle(100 + 12, 100, 2);  // 3072 off: outside
  class3_list({k, far});
  EXPECT_EQ(castle_can_grow(k), 1);
  class3_list({k, far, near});
  EXPECT_EQ(castle_can_grow(k), 0);
  EXPECT_EQ(k->half_width, 640);
}

TEST_F(CastleRoom, EffectsInTheWayOfTheNextLevelAreCleared) {
  Thing* k = castle(100, 100);
  // The next level's half width 2176, the effect's 100 and 256 more: 2532.
  Thing* edge = box(kClassEffect, kBuildingModel, at(100 * 256 + 2532, 100 * 256 - 2532), 100);
  Thing* past = box(kClassEffect, kBuildingModel, at(100 * 256 - 2533, 100 * 256), 100);
  edge->health = past->health = 5;
  game_state->building_list = edge;
  edge->next = past;
  past->next = null_thing();
  clear_effects_for_castle(k);
  EXPECT_EQ(edge->health, -1);
  EXPECT_EQ(past->health, 5);
  EXPECT_EQ(k->half_width, 640);
}

class RingFile : public PcWorldTest {
 protected:
  void SetUp() override {
    // The ring buffer pointers are aimed at the test's buffer only while the test runs, and
    // TearDown clears them again.
    PcWorldTest::SetUp();
    *search_ring_buffer = test_ring_buffer->data();
    *search_ring_buffer_end = test_ring_buffer->data() + kRingBufferSize;
  }
  void TearDown() override {
    *search_ring_buffer = nullptr;
    *search_ring_buffer_end = nullptr;
    PcWorldTest::TearDown();
  }
  static int cells() {
    int n = 0;
    // Sums the offsets over every ring; 0 means no ring has any.
    for (const RingList& l : ring_lists) n += l.count;
    return n;
  }
};

TEST_F(RingFile, TheRingGridFileGivesEveryCellARing) {
  std::vector<uint8_t> grid(32 * 32);
  make_ring_grid(grid.data());
  put_file("data/search.dat", grid);
  // A 32 x 32 grid puts all 1024 offsets into rings, and ring 0 is the single offset (0,0).
  load_search_rings();
  EXPECT_EQ(cells(), 1024);
  EXPECT_EQ(ring_lists[0].count, 1);
  EXPECT_EQ(ring_lists[0].first->dx, 0);
  EXPECT_EQ(ring_lists[0].first->dy, 0);
  EXPECT_EQ(ring_lists[1].count, 8);
  // After loading, slot 1 is handed out again, so loading ends every search.
  EXPECT_EQ(search_begin(0, 1), 1) << "every slot free again";
}

TEST_F(RingFile, AMissingOrMisshapenGridLeavesTheRingsEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool present;
  } cases[] = {{"missing", {}, false}, {"short", std::vector<uint8_t>(1023, 1), true},
               {"long", std::vector<uint8_t>(1025, 1), true}, {"far too long", std::vector<uint8_t>(5000, 1), true}};
  for (const Case& c : cases) {
    // The file is removed first so that a previous case's file cannot stand in for a missing one.
    std::filesystem::remove(drive_c / "data/search.dat");
    if (c.present) put_file("data/search.dat", c.file);
    load_search_rings();
    // Any size other than 1024 bytes, or no file at all, leaves every ring empty. A later search
    // then returns 0 at once.
    EXPECT_EQ(cells(), 0) << c.what;
    int32_t dx, dy;
    int slot = search_begin(0, 3);
    EXPECT_EQ(search_next(slot, &dx, &dy), 0) << c.what;
    search_end(slot);
  }
}

class PointerPosition : public PcWorldTest {};

TEST_F(PointerPosition, ThePointerStaysOnTheScreenAndTheDriverFollows) {
  struct Case {
    uint16_t mode;
    int x, y;
    int want_x, want_y, driver_x, driver_y;
  } cases[] = {
      {kScreenMode640, 700, 500, 638, 478, 5104, 3824},
      {kScreenMode640, 100, 200, 100, 200, 800, 1600},
      {kScreenMode320, 700, 500, 638, 398, 638, 398},
      {kScreenMode320, 0, 0, 11, 22, 11, 22},       // 0 keeps the stored value
      {kScreenMode320, 300, -4, 300, 22, 300, 22},
  };
  for (const Case& c : cases) {
    // set_pointer_limits must follow the mode change, because the clamping below uses the limits
    // it sets.
    screen_mode_flags = c.mode;
    set_pointer_limits();
    pointer_active = 1;
    pointer_x = 11;
    pointer_y = 22;
    // In 640 mode the pointer is clamped to 638 by 478, and the driver gets eight times the
    // pointer: 638 * 8 = 5104 and 478 * 8 = 3824. In 320 mode the clamp is 638 by 398 and the
    // driver takes the pointer's values. A 0 in both, or -4 in y, keeps the stored 11 and 22.
    set_pointer_position(c.x, c.y);
    EXPECT_EQ(pointer_x, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(pointer_y, c.want_y) << c.x << "," << c.y;
    EXPECT_EQ(pc::mouse_driver_x(), c.driver_x) << c.x << "," << c.y;
    EXPECT_EQ(pc::mouse_driver_y(), c.driver_y) << c.x << "," << c.y;
  }
}

TEST_F(PointerPosition, NothingMovesWithoutAPointerOrForXMinusOne) {
  screen_mode_flags = kScreenMode320;
  set_pointer_limits();
  pointer_x = 11;
  pointer_y = 22;
  pointer_active = 0;
  set_pointer_position(100, 100);
  pointer_active = 1;
  // With pointer_active 0, or with an x of -1, the pointer stays at 11,22.
  set_pointer_position(-1, 100);
  EXPECT_EQ(pointer_x, 11);
  EXPECT_EQ(pointer_y, 22);
  screen_mode_flags = kScreenMode640;
  set_pointer_limits();
  // centre_pointer uses the 640-mode limits set just before and puts the driver's y at 240 * 8.
  centre_pointer();
  EXPECT_EQ(pointer_x, 320);
  EXPECT_EQ(pointer_y, 240);
  EXPECT_EQ(pc::mouse_driver_y(), 240 * 8);
}

}  // namespace

}  // namespace flight
