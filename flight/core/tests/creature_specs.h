// Creatures placed by their models' own creators in test worlds, on the
// ground and in the behaviour slot a test wants.
#pragma once
#include "flight/core/creatures.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight::test_creatures {

constexpr int kWorm = 3;
constexpr int kEmuRider = 10;

// A creature of the model on the ground at (x, y) in behaviour slot `slot`.
inline Thing* place(int model, int x, int y, int slot) {
  Position p{};
  p.x = uint16_t(x);
  p.y = uint16_t(y);
  p.z = int16_t(ground_height_at(p));
  Thing* t = thing_create(p, kClassCreature, model);
  if (t) t->state = int8_t(creature_base(model) + slot);
  return t;
}

// A worm and its 16 segments.
inline Thing* place_worm(int x, int y, int slot) { return place(kWorm, x, y, slot); }

}  // namespace flight::test_creatures
