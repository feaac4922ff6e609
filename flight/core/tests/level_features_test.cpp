// Landscape features of the level set-up: wall and flat lines, chains of line
// points from the level file, and settling.
#include <vector>

#include "flight/core/level_setup.h"
#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

class LevelFeatures : public WorldTest {};

struct WallRun {
  int x, y, state, phase;
};

// Copies out only the first n pieces that plan_wall_line reports. The fixed array is sized
// kMaxWallBlocks so the planner has room for as many pieces as it may write.
std::vector<WallRun> wall(int x1, int y1, int x2, int y2) {
  WallBlockPlan plan[kMaxWallBlocks];
  int n = plan_wall_line(x1, y1, x2, y2, plan);
  std::vector<WallRun> runs;
  for (int i = 0; i < n; ++i) runs.push_back({plan[i].x, plan[i].y, plan[i].state, plan[i].phase});
  return runs;
}

// EXPECT_EQ on two vectors of WallRun needs this equality, and the printer below, to report a
// mismatched piece as numbers.
bool operator==(const WallRun& a, const WallRun& b) {
  return a.x == b.x && a.y == b.y && a.state == b.state && a.phase == b.phase;
}

std::ostream& operator<<(std::ostream& o, const WallRun& r) {
  return o << "{" << r.x << "," << r.y << " state " << r.state << " run " << r.phase << "}";
}

// In the first case the 25 cells across split as 9 + 8 + 8, each run followed by a one-cell piece.
// The two edge cases travel the 10 cells across the wrap as 5 and 5, and give the same pieces
// whichever end is named first.
TEST_F(LevelFeatures, WallLinesBreakIntoRunsAcrossAndAlong) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    std::vector<WallRun> want;
  } cases[] = {
      {"25 across and 3 down: the remainder goes into the first piece", 10, 20, 35, 23,
       {{10, 20, 29, 9}, {19, 20, 28, 1}, {19, 21, 29, 8}, {27, 21, 28, 1}, {27, 22, 29, 8}, {35, 22, 28, 1}}},
      {"across the map's edge, not the long way back", 250, 40, 4, 40,
       {{250, 40, 29, 5}, {255, 40, 28, 0}, {255, 40, 29, 5}, {4, 40, 28, 0}}},
      {"drawn from the right end: the points swap", 4, 40, 250, 40,
       {{250, 40, 29, 5}, {255, 40, 28, 0}, {255, 40, 29, 5}, {4, 40, 28, 0}}},
      {"mostly along y, upward: the run along y comes first", 50, 60, 52, 45,
       {{50, 60, 27, 8}, {50, 52, 29, 1}, {51, 52, 27, 7}, {51, 45, 29, 1}}},
      {"coincident points lay nothing", 7, 7, 7, 7, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wall(c.x1, c.y1, c.x2, c.y2), c.want) << c.what;
}

// z is a height value times 32. The first piece gets the far end's 9 rather than its own start
// cell's 3. The second piece gets the 12 set at its own start cell (19,20).
TEST_F(LevelFeatures, WallBlocksStandAsHighAsTheHigherEnd) {
  height_map[map_index(10, 20)] = 3;
  height_map[map_index(35, 23)] = 9;
  height_map[map_index(19, 20)] = 12;
  WallBlockPlan plan[kMaxWallBlocks];
  ASSERT_EQ(plan_wall_line(10, 20, 35, 23, plan), 6);
  EXPECT_EQ(plan[0].z, 9 * 32);
  EXPECT_EQ(plan[1].z, 12 * 32);
}

// Traced from the first case: dx 3 and dy 7 give a diagonal of 3 steps with step (1,1) to (13,13),
// then a straight run of 4 along y. In the edge case the wrapped dx is 4 and dy is 0, so the
// diagonal is empty and the straight run does all 4 cells from (254,3). In the last case the
// straight run is empty instead.
TEST_F(LevelFeatures, FlatLinesAreADiagonalThenAStraightRun) {
  struct Case {
    int x1, y1, x2, y2;
    FlatLinePlan want[2];
  } cases[] = {
      {10, 10, 13, 17, {{10, 10, 1, 1, 3}, {13, 13, 0, 1, 4}}},
      {10, 10, 17, 13, {{10, 10, 1, 1, 3}, {13, 13, 1, 0, 4}}},
      {20, 20, 15, 18, {{20, 20, -1, -1, 2}, {18, 18, -1, 0, 3}}},
      {254, 3, 2, 3, {{254, 3, 1, 0, 0}, {254, 3, 1, 0, 4}}},  // across the edge
      {5, 5, 9, 9, {{5, 5, 1, 1, 4}, {9, 9, 0, 1, 0}}},
  };
  for (const Case& c : cases) {
    FlatLinePlan got[2];
    plan_flat_line(c.x1, c.y1, c.x2, c.y2, got);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i].x, c.want[i].x) << c.x1 << "," << c.y1 << " " << i;
      EXPECT_EQ(got[i].y, c.want[i].y) << c.x1 << "," << c.y1 << " " << i;
      EXPECT_EQ(got[i].heading, c.want[i].heading) << c.x1 << "," << c.y1 << " " << i;
      EXPECT_EQ(got[i].pitch, c.want[i].pitch) << c.x1 << "," << c.y1 << " " << i;
      EXPECT_EQ(got[i].phase, c.want[i].phase) << c.x1 << "," << c.y1 << " " << i;
    }
  }
}

// Each result is the second value minus the first, taken the short way round 256. At exactly half
// way the plain difference's sign stands, so (0,128) gives 128 and (128,0) gives -128.
TEST_F(LevelFeatures, WrappedDifferences) {
  const int cases[][3] = {{250, 4, 10}, {4, 250, -10}, {0, 128, 128}, {0, 129, -127}, {128, 0, -128}, {3, 3, 0}};
  for (const auto& c : cases) EXPECT_EQ(wrapped_difference(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// Entries of a wall chain: class 10 model 28, each still to be laid.
void point(LevelRecord& level, int i, int x, int y, int prev, int next) {
  // prev and next are indices into level.things, and 0 ends the chain in either direction.
  LevelThingEntry& e = level.things[i];
  e.thing_class = kClassEffect;
  e.model = 28;
  e.cell_x = uint16_t(x);
  e.cell_y = uint16_t(y);
  e.trigger_key = kLevelFeatureKey;
  // 1 marks the point as not yet laid; the tests below expect 0 once a line has gone through it.
  e.value = 1;
  e.extra1 = uint16_t(prev);
  e.extra2 = uint16_t(next);
}

// The chain runs 5 → 9 → 7. Starting from 7, the far end, still clears every point, so laying must
// follow prev links back before walking next links.
TEST_F(LevelFeatures, AChainIsLaidOnceFromItsStart) {
  LevelRecord& level = world->level;
  point(level, 5, 10, 10, 0, 9);
  point(level, 9, 20, 10, 5, 7);
  point(level, 7, 20, 30, 9, 0);
  lay_feature_line(level, level.things[7]);  // started from its last point
  EXPECT_EQ(level.things[5].value, 0);
  EXPECT_EQ(level.things[9].value, 0);
  EXPECT_EQ(level.things[7].value, 0);
}

// Each case damages the links of two points: a loop, a self-link, or an index past the table,
// including the uint16 maximum.
TEST_F(LevelFeatures, DamagedChainsEndTheWalk) {
  struct Case {
    const char* what;
    int prev5, next5, prev9, next9;
  } cases[] = {
      {"a loop of two", 9, 9, 5, 5},
      {"a point linked to itself", 5, 5, 0, 0},
      {"a link beyond the table", 0, 2000, 0, 0},
      {"a link far beyond the table", 65535, 9, 5, 65535},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh world and free list, so entries or things from the previous
    // case cannot affect this one.
    use_test_world();
    reset_free_things();
    LevelRecord& level = world->level;
    point(level, 5, 10, 10, c.prev5, c.next5);
    point(level, 9, 20, 10, c.prev9, c.next9);
    lay_feature_line(level, level.things[5]);  // returns: no hang, no access outside the table
    // Placing after a damaged lay still consumes both entries rather than leaving them for a later
    // pass.
    place_level_features(level);
    EXPECT_EQ(level.things[5].thing_class, 0) << c.what;
    EXPECT_EQ(level.things[9].thing_class, 0) << c.what;
  }
}

TEST_F(LevelFeatures, FeatureEntriesAreConsumedEvenWithoutACreator) {
  LevelRecord& level = world->level;
  const int models[] = {37, 46, 56, 57, 200, 65535};  // inactive rows, the last row, beyond the table
  int i = 1;
  for (int m : models) {
    LevelThingEntry& e = level.things[i++];
    e.thing_class = kClassEffect;
    e.model = uint16_t(m);
    e.trigger_key = kLevelFeatureKey;
  }
  LevelThingEntry& later = level.things[i];
  later.thing_class = kClassEffect;
  later.model = 10;
  later.trigger_key = 3;  // waits for its trigger
  place_level_features(level);
  // Slots 1 to i-1 are the six feature entries; each must be cleared although no thing was made
  // for it.
  for (int k = 1; k < i; ++k) EXPECT_EQ(level.things[k].thing_class, 0) << k;
  EXPECT_EQ(later.thing_class, kClassEffect);
  // 999 free slots means consuming these entries created no thing at all.
  EXPECT_EQ(thing_slots_free(), 999);
}

TEST_F(LevelFeatures, SettlingEndsWithOnlyStandingBuildingsLeft) {
  Thing* standing = make(kClassEffect, kBuildingModel, 52, at(1000, 1000));
  make(kClassEffect, kBuildingModel, 51, at(2000, 1000));  // rising
  Thing* tree = make(kClassScenery, 0, 0, at(3000, 1000));
  make(kClassEffect, 27, 29, at(4000, 1000));  // a wall block
  make(kClassEffect, 10, 10, at(5000, 1000));  // a crater
  uint32_t seed = world->seed;
  // Settling must advance the seed exactly one step from its value before the call.
  settle_features();  // ends, whatever the features' handlers do
  EXPECT_EQ(world->seed, seed_step(seed));
  EXPECT_EQ(standing->thing_class, kClassEffect);
  EXPECT_EQ(standing->state, 52);
  EXPECT_EQ(tree->thing_class, 0);
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* t = thing_at(i);
    if (t->thing_class == 0) continue;
    // Every live slot left must be an effect of model 45 outside state 51. The wall block, the
    // crater and the rising building must not survive as they were.
    EXPECT_TRUE(t->thing_class == kClassEffect && t->model == 45 && t->state != 51) << i;
  }
}

}  // namespace

}  // namespace flight
