// The level set-up: reading a level record, clearing the world for it, and
// building the landscape, its features and the things present at the start.
#pragma once
#include <cstdint>

#include "flight/core/level.h"
#include "flight/core/world.h"

namespace flight {

constexpr uint16_t kLevelFeatureKey = 0xFFFF;  // trigger key of the entries placed during generation
constexpr int kLevelThingEntries = 2000;       // entry 0 is never used
constexpr int kLevelTabBytes = 4000;           // the part of levels/dlevels.tab that is read

// Reads record n of levels/dlevels.dat (plain or RNC-packed) into the
// destination. 1 loaded; 0 when a file cannot be opened, the number lies
// outside the offset table, or the record is damaged; the destination is then
// left as it was.
int load_level_record(int16_t n, LevelRecord* destination);
// How many records levels/dlevels.tab offers: its offsets up to the first
// that does not grow.
int level_record_count();
// 1 when record n reads whole, through memory of its own (work_buffer is
// left alone); 0 otherwise.
int level_record_loads(int16_t n);
// The level a game runs on when its record cannot be read: open land, one
// player, a goal no one reaches, nothing placed.
void make_empty_level(LevelRecord* level);
void clear_world_state();
void load_level();
void reload_level();

// Landscape features: the entries with key kLevelFeatureKey.
void place_level_features(LevelRecord& level);
void place_feature(LevelRecord& level, LevelThingEntry& entry);
void lay_feature_line(LevelRecord& level, LevelThingEntry& entry);
void lay_wall_line(int x1, int y1, int x2, int y2);
void lay_flat_line(int x1, int y1, int x2, int y2);
void lay_ditch_line(int x1, int y1, int x2, int y2);
void lay_ridge_line(int x1, int y1, int x2, int y2);
void settle_features();
int wrapped_difference(int a, int b);  // b - a on the 256-cell torus, -128..128

// The pieces of a wall line before they are created: one wall block each.
struct WallBlockPlan {
  uint8_t x, y;     // corner
  int16_t z;        // 32 x the higher of the corner's and the end point's heights
  int8_t state;     // 27 a run toward smaller y, 28 toward larger y, 29 toward larger x
  int16_t phase;    // the run length
};
constexpr int kMaxWallBlocks = 2 * (128 / 10 + 1);
int plan_wall_line(int x1, int y1, int x2, int y2, WallBlockPlan* out);  // the count of blocks

// The two flat-line things of a segment.
struct FlatLinePlan {
  uint8_t x, y;
  int16_t heading;  // x step: -1, 0, 1
  int16_t pitch;    // y step
  int16_t phase;    // cells in the run
};
void plan_flat_line(int x1, int y1, int x2, int y2, FlatLinePlan out[2]);

// The place creators of the set-up read as the position of a new thing.
extern Position scratch_position;

}  // namespace flight
