#include <cstdlib>

#include "flight/core/effects.h"
#include "flight/core/landscape.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

namespace {

using flight::Position;
using flight::Thing;

Thing* creature(int model, int dx, int dy) {
  return flight::thing_create(near_start(dx, dy), flight::kClassCreature, model);
}

// A village building of the kind, rising on its cell as the level set-up
// places one.
Thing* building(int kind, int dx, int dy) {
  Position p = near_start(dx, dy);
  Thing* b = flight::thing_create(p, flight::kClassEffect, 45);
  if (b) flight::place_building(b, kind);
  return b;
}

// A water cell for the kraken, the nearest at least 20 cells from the start
// (by rings of cells).
Position water_near_start() {
  for (int r = 20; r < 40; ++r)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        if (std::abs(dx) != r && std::abs(dy) != r) continue;
        Position p = near_start(dx, dy);
        if (flight::terrain_class_bits(p) == 1) return p;
      }
  return near_start(0, 20);
}

}  // namespace

void village() {
  if (flight::local_wizard() == flight::null_thing()) return;
  clear_creatures();
  // The village, ahead and to the right of the start: two houses with
  // villagers walking to them and a merchant; the big dragon comes for them.
  building(16 + 11, 14, -6);
  building(16 + 6, 22, -6);
  for (int i = 0; i < 3; ++i) creature(13, 12 + 2 * i, -2);
  creature(14, 18, -10);
  creature(4, 12, -10);
  creature(16, 14, 8);
  // Another house to the left, well out of the dragon's sight, with a
  // builder who builds beside it.
  building(16 + 5, -20, -6);
  creature(12, -16, -2);
  // A guard archer on a stretch of castle wall walk.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) flight::terrain_type_map[flight::cell_of(near_start(-10 + dx, -22 + dy))] = 24;
  creature(15, -10, -22);
  // The other models around the start.
  creature(0, -10, -14);
  creature(1, -4, -16);
  creature(2, 4, -16);
  creature(3, 10, -18);
  creature(5, -12, 4);
  flight::thing_create(water_near_start(), flight::kClassCreature, 6);
  creature(7, -8, 8);
  creature(7, -10, 10);
  creature(8, -16, -4);
  creature(9, -4, 12);
  creature(10, 0, -10);
  creature(11, 6, 22);
  // Mana balls for the crab to eat.
  for (int i = 0; i < 2; ++i)
    if (Thing* b = flight::thing_create(near_start(-14, 2 + 3 * i), flight::kClassEffect, 39)) b->mana = 1500;
}

}  // namespace hand_built
