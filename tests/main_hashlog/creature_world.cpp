#include "flight/core/tests/creature_specs.h"
#include "flight/core/thing_classes.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

void clear_creatures() {
  // Freed last slot first, so the free stack hands them out again in the
  // order the level took them.
  for (int i = flight::kThingSlots - 1; i >= 1; --i) {
    flight::Thing* t = flight::thing_at(i);
    if (t->thing_class == flight::kClassCreature) flight::delete_thing(t);
  }
  // The lists the first turn scans must not hold them either, and births
  // count from 0 again.
  flight::rebuild_class_lists();
  for (auto& births : flight::world->creature_births) births = 0;
}

void creatures() {
  clear_creatures();
  using namespace flight::test_creatures;
  using flight::Thing;
  // The first player starts in the middle of cell (128, 64) facing decreasing
  // y; everything starts within 6144 of it, where creatures stay alert.
  Thing* a = place_worm(0x8080, 0x3000, flight::kCreatureWander);
  Thing* b = place_worm(0x7800, 0x3800, flight::kCreatureIdle);
  // Emu riders: one facing the start close enough to see the wizard come, one
  // hunting the idle worm, a leader with a follower, an idle one looking away
  // from them, and one struck by the wandering worm.
  Thing* archer = place(kEmuRider, 0x8080, 0x3A80, flight::kCreatureWander);
  Thing* hunter = place(kEmuRider, 0x7A00, 0x3A00, flight::kCreatureAttack);
  Thing* leader = place(kEmuRider, 0x9000, 0x3400, flight::kCreatureWander);
  Thing* follower = place(kEmuRider, 0x9100, 0x3500, flight::kCreatureFollow);
  Thing* idle = place(kEmuRider, 0x9800, 0x4400, flight::kCreatureIdle);
  Thing* struck = place(kEmuRider, 0x8C00, 0x3000, flight::kCreatureWander);
  if (!a || !b || !leader || !follower || !idle || !archer || !hunter || !struck) return;
  idle->heading = 512;
  follower->leader = flight::thing_index(leader);
  hunter->target = flight::thing_index(b);
  archer->heading = 1024;
  archer->target_heading = 1024;
  struck->pending_damage[0] = flight::PendingDamage{300, a->owner};
}

}  // namespace hand_built
