// Landscape features of a level: terrain-shaping effects placed at cells and
// lines (walls, flat lines, ditches, ridges) laid between the points of a
// chain, all settled into the landscape before play begins.
#include <utility>

#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/level_setup.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// The place a creator reads for a new thing, filled just before each thing_create or create-row
// call; lay_flat_line sets only its x and y, so its z is whatever the previous write left there.
Position scratch_position;

namespace {

constexpr int kModelWallBlock = 27;
constexpr int kModelWallPoint = 28;
constexpr int kModelFlatPoint = 29;
constexpr int kModelFlatLine = 30;
constexpr int kModelDitchPoint = 31;
constexpr int kModelDitchLine = 32;
constexpr int kModelRidgePoint = 50;
constexpr int kModelRidgeLine = 51;

// A feature whose handler never finishes is removed after this many passes,
// so that a level set-up always ends.
constexpr int kMaxSettlePasses = 4096;

bool is_line_point(int model) {
  return model == kModelWallPoint || model == kModelFlatPoint || model == kModelDitchPoint ||
         model == kModelRidgePoint;
}

// Effects that settle_features keeps running: the terrain-shaping models, every wall and line
// model, and a building only while in state 51.
bool is_settling(const Thing* t) {
  if (t->thing_class != kClassEffect) return false;
  int m = t->model;
  return m == 9 || m == 10 || m == 11 || (m >= 27 && m <= 32) || m == 50 || m == 51 ||
         (m == kBuildingModel && t->state == 51);
}

int corner_height(int x, int y) { return height_map[map_index(x, y)]; }

// Position of a new thing at a cell corner.
Position corner_position(int x, int y, int z) {
  // A cell is 256 world units wide, so corner (3, 5) gives x = 768, y = 1280; coordinates beyond
  // 255 wrap first.
  Position p;
  p.x = uint16_t((x & 255) * 256);
  p.y = uint16_t((y & 255) * 256);
  p.z = int16_t(z);
  return p;
}

}  // namespace

// Example: a = 250, b = 5 gives -245, lifted to 11; a = 0, b = 128 keeps 128, while a = 128, b = 0
// gives -128.
int wrapped_difference(int a, int b) {
  int d = b - a;
  if (d > 128) d -= 256;
  if (d < -128) d += 256;
  return d;
}

// The line is cut into n pieces, n being the larger axis distance / 10 + 1, and each piece adds
// two blocks, so the count is always 2n, at most kMaxWallBlocks. Example (0,0) to (25,7): dx 25
// exceeds dy 7, so n = 3, sx 8 rx 1, sy 2 ry 1; the blocks are 29/9 at (0,0), 28/3 at (9,0), 29/8
// at (9,3), 28/2 at (17,3), 29/8 at (17,5) and 28/2 at (25,5).
int plan_wall_line(int x1, int y1, int x2, int y2, WallBlockPlan* out) {
  x1 &= 255, y1 &= 255, x2 &= 255, y2 &= 255;
  int dx = wrapped_difference(x1, x2), dy = wrapped_difference(y1, y2);
  if (dx == 0 && dy == 0) return 0;
  // Swapping the ends keeps every x run positive, so only y runs need the state 27 / 28 choice.
  if (dx < 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    dx = -dx;
    dy = -dy;
  }
  int count = 0;
  int x = x1, y = y1;
  auto block = [&](int state, int phase) {
    int h = corner_height(x, y), end = corner_height(x2, y2);
    out[count++] = WallBlockPlan{uint8_t(x & 255), uint8_t(y & 255), int16_t(32 * (h > end ? h : end)),
                                 int8_t(state), int16_t(phase)};
  };
  // Equal distances count as not across: the y run comes first.
  bool across = (dy < 0 ? -dy : dy) < dx;
  int n = across ? dx / 10 + 1 : (dy / 10 < 0 ? -(dy / 10) : dy / 10) + 1;
  int sx = dx / n, rx = dx % n, sy = dy / n, ry = dy % n;
  auto run_across = [&] {
    block(29, sx + rx);
    x += sx + rx;
  };
  auto run_along_y = [&] {
    if (sy >= 0) block(28, sy + ry);
    else block(27, -(sy + ry));
    y += sy + ry;
  };
  for (int i = 0; i < n; ++i) {
    if (across) {
      run_across();
      run_along_y();
    } else {
      run_along_y();
      run_across();
    }
    rx = ry = 0;  // the remainders go into the first piece
  }
  return count;
}

void lay_wall_line(int x1, int y1, int x2, int y2) {
  WallBlockPlan plan[kMaxWallBlocks];
  int n = plan_wall_line(x1, y1, x2, y2, plan);
  for (int i = 0; i < n; ++i) {
    scratch_position = corner_position(plan[i].x, plan[i].y, plan[i].z);
    Thing* t = thing_create(scratch_position, kClassEffect, kModelWallBlock);
    if (!t) continue;  // no slot: that piece of wall is skipped
    t->state = plan[i].state;
    t->phase_counter() = plan[i].phase;
  }
}

// A diagonal run over the shorter axis distance, then a straight run over the rest. Example (0,0)
// to (5,2): m = 2, rest = 3; the first thing starts at (0,0) stepping (1,1) for 2 cells, the
// second at (2,2) stepping (1,0) for 3. With equal distances the second run has 0 cells.
void plan_flat_line(int x1, int y1, int x2, int y2, FlatLinePlan out[2]) {
  x1 &= 255, y1 &= 255;
  int dx = wrapped_difference(x1, x2 & 255), dy = wrapped_difference(y1, y2 & 255);
  int sx = sign(dx), sy = sign(dy);
  int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  int m = ax < ay ? ax : ay;
  int rest = ay > ax ? ay - ax : ax - ay;
  out[0] = FlatLinePlan{uint8_t(x1), uint8_t(y1), int16_t(sx), int16_t(sy), int16_t(m)};
  out[1] = FlatLinePlan{uint8_t((x1 + sx * m) & 255), uint8_t((y1 + sy * m) & 255), int16_t(ax > ay ? sx : 0),
                        int16_t(ax > ay ? 0 : sy), int16_t(rest)};
}

void lay_flat_line(int x1, int y1, int x2, int y2) {
  FlatLinePlan plan[2];
  plan_flat_line(x1, y1, x2, y2, plan);
  for (const FlatLinePlan& f : plan) {
    // Only x and y: the height stays as the set-up left it.
    scratch_position.x = uint16_t(f.x * 256);
    scratch_position.y = uint16_t(f.y * 256);
    Thing* t = thing_create(scratch_position, kClassEffect, kModelFlatLine);
    if (!t) continue;
    t->heading = uint16_t(f.heading);
    t->pitch = f.pitch;
    t->phase_counter() = f.phase;
  }
}

void lay_ditch_line(int x1, int y1, int x2, int y2) {
  // The ditch starts at world height (32 per height step), the ridge at 326 at half of it; the far
  // end only gives the heading and distance.
  Position p1 = corner_position(x1, y1, corner_height(x1, y1) * 32), p2 = corner_position(x2, y2, 0);
  Thing* t = thing_create(p1, kClassEffect, kModelDitchLine);
  if (!t) return;
  t->heading = heading_to(p1, p2);
  t->health = int32_t((distance_2d(p1, p2) % 65536) / 256);  // whole cells
}

void lay_ridge_line(int x1, int y1, int x2, int y2) {
  Position p1 = corner_position(x1, y1, corner_height(x1, y1) * 16), p2 = corner_position(x2, y2, 0);
  Thing* t = thing_create(p1, kClassEffect, kModelRidgeLine);
  if (!t) return;
  t->heading = heading_to(p1, p2);
  int32_t speed = t->speed;
  // The run count divides the distance by the speed the creator gave the thing; with no speed it
  // is 0.
  t->health = speed > 0 ? int32_t((distance_2d(p1, p2) % 65536) / uint32_t(speed)) : 0;
}

// Walks back through extra1 to the chain's first entry, then forward through extra2, laying one
// line between each entry and the next; the forward walk stops at the first entry whose class or
// model differs, after the line to it is laid.
void lay_feature_line(LevelRecord& level, LevelThingEntry& entry) {
  void (*layer)(int, int, int, int);
  switch (entry.model) {
    case kModelWallPoint: layer = lay_wall_line; break;
    case kModelFlatPoint: layer = lay_flat_line; break;
    case kModelDitchPoint: layer = lay_ditch_line; break;
    case kModelRidgePoint: layer = lay_ridge_line; break;
    default: return;
  }
  if (entry.thing_class != kClassEffect) return;
  const int cls = entry.thing_class, model = entry.model;
  // Links come from the level file: one outside the table, or a chain that
  // loops, ends the walk instead of running on.
  auto link = [](int i) { return i > 0 && i < kLevelThingEntries; };
  LevelThingEntry* e = &entry;
  for (int steps = 0; e->extra1 != 0 && link(e->extra1) && steps < kLevelThingEntries; ++steps) {
    e = &level.things[uint16_t(e->extra1)];
  }
  for (int steps = 0; e->thing_class == cls && e->model == model && steps < kLevelThingEntries; ++steps) {
    // With value cleared, an entry already walked is no longer a chain start: when
    // place_level_features reaches it, place_feature creates it as a single feature.
    e->value = 0;
    if (e->extra2 == 0 || !link(e->extra2)) break;
    LevelThingEntry* next = &level.things[uint16_t(e->extra2)];
    layer(e->cell_x, e->cell_y, next->cell_x, next->cell_y);
    e = next;
  }
}

// The z is the ground under the corner, not the corner height; a building is handed extra1 + 16.
void place_feature(LevelRecord& level, LevelThingEntry& entry) {
  int model = entry.model;
  if (is_line_point(model) && entry.value != 0) {
    lay_feature_line(level, entry);
    return;
  }
  scratch_position = corner_position(entry.cell_x, entry.cell_y, 0);
  scratch_position.z = int16_t(ground_height_at(scratch_position));
  // The create row is called directly, active or not; a model beyond the
  // table has none.
  const ThingCreateRow* row = thing_create_row(kClassEffect, model);
  if (!row || !row->handler) return;
  Thing* t = row->handler(scratch_position);
  if (t && model == kBuildingModel) place_building(t, entry.extra1 + 16);
}

void place_level_features(LevelRecord& level) {
  for (int i = 1; i < kLevelThingEntries; ++i) {
    LevelThingEntry& e = level.things[i];
    if (e.thing_class != kClassEffect || e.trigger_key != kLevelFeatureKey) continue;
    place_feature(level, e);
    // Class 0 marks the entry used, so later spawns of the start things skip it.
    e.thing_class = 0;
  }
  settle_features();
}

// Runs every settling effect's state handler, pass after pass, until a pass finds none; each other
// thing is deleted in the same pass, except a building not in state 51. From pass kMaxSettlePasses
// on, settling things fall into the deleting branch too, so that pass ends the loop.
void settle_features() {
  world->seed = seed_step(world->seed);
  for (int pass = 0;; ++pass) {
    bool found = false;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == 0) continue;
      if (is_settling(t) && pass < kMaxSettlePasses) {
        found = true;
        const ThingStateRow* row = thing_state_row(t->thing_class, t->state);
        // The handler runs only when the row truly belongs to the thing's state and is active; a
        // settling thing without one still counts as found.
        if (row && row->id == t->state && row->handler && row->active) row->handler(t);
      } else if (!(t->thing_class == kClassEffect && t->model == kBuildingModel && t->state != 51)) {
        mark_thing_for_deletion(t);
      }
      if (t->thing_class != 0 && (t->flags & kThingDeleteMark)) delete_thing(t);
    }
    if (!found) break;
  }
}

}  // namespace flight
