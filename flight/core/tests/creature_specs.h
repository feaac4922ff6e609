// Creatures placed by hand in test worlds until their models' creators are
// built: the worm and the emu rider with their creators' values.
#pragma once
#include "flight/core/animation_table.h"
#include "flight/core/creatures.h"
#include "flight/core/geometry.h"
#include "flight/core/world_queries.h"

namespace flight::test_creatures {

constexpr int kWorm = 3;
constexpr int kEmuRider = 10;

// Worms think every 30 turns; emu riders every 40, always alert at birth.
inline const CreatureSpec kWormSpec{kWorm, creature_base(kWorm) + kCreatureWander, 64, 16, 30, 9000, 4500, 0, 15, 0,
                                    DRAW_SCALED_WORM, true, CreatureHeading::kRandom};
inline const CreatureSpec kEmuRiderSpec{kEmuRider, creature_base(kEmuRider) + kCreatureWander, 60, 20, 60, 2000, 1000,
                                        500, 22, 64, DRAW_SCALED_EMU_RIDER, false, CreatureHeading::kRandom};

// A creature on the ground at (x, y) in behaviour slot `slot`.
inline Thing* place(const CreatureSpec& spec, int x, int y, int slot) {
  Position p{};
  p.x = uint16_t(x);
  p.y = uint16_t(y);
  p.z = int16_t(ground_height_at(p));
  Thing* t = creature_create(p, spec);
  if (t) set_thing_state(t, creature_base(spec.model) + slot);
  return t;
}

// A worm and its 16 segments.
inline Thing* place_worm(int x, int y, int slot) {
  Thing* head = place(kWormSpec, x, y, slot);
  if (!head) return nullptr;
  uint16_t rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = uint16_t(DRAW_SCALED_WORM_BODY1 + i);
  creature_add_segments(head, 16, rows, 2, 32, 1);
  return head;
}

}  // namespace flight::test_creatures
