#include "flight/core/animation_table.h"
#include "flight/core/creatures.h"
#include "flight/core/geometry.h"
#include "flight/core/world_queries.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

namespace {

using flight::CreatureHeading;
using flight::CreatureSpec;
using flight::Thing;

constexpr int kWorm = 3;
constexpr int kEmuRider = 10;

const CreatureSpec kWormSpec{kWorm,  flight::creature_base(kWorm) + flight::kCreatureWander, 64, 16, 30, 9000, 4500, 0, 15,
                             0,      flight::DRAW_SCALED_WORM, true, CreatureHeading::kRandom};
const CreatureSpec kEmuRiderSpec{kEmuRider, flight::creature_base(kEmuRider) + flight::kCreatureWander,
                                 60, 20, 60, 2000, 1000, 500, 22, 64, flight::DRAW_SCALED_EMU_RIDER, false,
                                 CreatureHeading::kRandom};

Thing* place(const CreatureSpec& spec, int x, int y, int slot) {
  flight::Position p{};
  p.x = uint16_t(x);
  p.y = uint16_t(y);
  p.z = int16_t(flight::ground_height_at(p));
  Thing* t = flight::creature_create(p, spec);
  if (t) flight::set_thing_state(t, flight::creature_base(spec.model) + slot);
  return t;
}

Thing* worm(int x, int y, int slot) {
  Thing* head = place(kWormSpec, x, y, slot);
  if (!head) return nullptr;
  uint16_t rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = uint16_t(flight::DRAW_SCALED_WORM_BODY1 + i);
  flight::creature_add_segments(head, 16, rows, 2, 32, 1);
  return head;
}

}  // namespace

void creatures() {
  // The first player starts in the middle of cell (128, 64) facing decreasing y.
  Thing* a = worm(0x8080, 0x3000, flight::kCreatureWander);
  Thing* b = worm(0x7000, 0x3400, flight::kCreatureIdle);
  // Emu riders: one facing the start close enough to see the wizard come, one
  // hunting the idle worm, a leader with a follower, an idle one looking away
  // from them, and one struck by the wandering worm.
  Thing* archer = place(kEmuRiderSpec, 0x8080, 0x3A80, flight::kCreatureWander);
  Thing* hunter = place(kEmuRiderSpec, 0x7200, 0x3600, flight::kCreatureAttack);
  Thing* leader = place(kEmuRiderSpec, 0x9800, 0x3000, flight::kCreatureWander);
  Thing* follower = place(kEmuRiderSpec, 0x9900, 0x3100, flight::kCreatureFollow);
  Thing* idle = place(kEmuRiderSpec, 0xA400, 0x3100, flight::kCreatureIdle);
  Thing* struck = place(kEmuRiderSpec, 0x9400, 0x2C00, flight::kCreatureWander);
  if (!a || !b || !leader || !follower || !idle || !archer || !hunter || !struck) return;
  idle->heading = 512;  // looking away from the others
  follower->leader = flight::thing_index(leader);
  hunter->target = flight::thing_index(b);
  archer->heading = 1024;
  archer->target_heading = 1024;
  struck->pending_damage[0] = flight::PendingDamage{300, a->owner};
}

}  // namespace hand_built
