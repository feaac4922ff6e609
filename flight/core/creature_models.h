// The seventeen creature models: their creators and the state rows that use
// the shared creature bodies or their own.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void dragon_idle(Thing* t);
// Each model declares six handlers in one fixed slot order: idle, wander, attack, follow, dying,
// dead. Every handler takes only the thing it runs for and returns nothing, so anything else it
// needs must come from that thing's fields or from shared world state.
void dragon_wander(Thing* t);
void dragon_attack(Thing* t);
void dragon_follow(Thing* t);
void dragon_dying(Thing* t);
void dragon_dead(Thing* t);
// Every group from the vulture to the big dragon repeats the dragon pattern exactly. A further
// model would need all six handlers declared in the same order, plus a creator below.
void vulture_idle(Thing* t);
void vulture_wander(Thing* t);
void vulture_attack(Thing* t);
void vulture_follow(Thing* t);
void vulture_dying(Thing* t);
void vulture_dead(Thing* t);
void bee_idle(Thing* t);
void bee_wander(Thing* t);
void bee_attack(Thing* t);
void bee_follow(Thing* t);
void bee_dying(Thing* t);
void bee_dead(Thing* t);
void worm_idle(Thing* t);
void worm_wander(Thing* t);
void worm_attack(Thing* t);
void worm_follow(Thing* t);
void worm_dying(Thing* t);
void worm_dead(Thing* t);
void archer_idle(Thing* t);
void archer_wander(Thing* t);
void archer_attack(Thing* t);
void archer_follow(Thing* t);
void archer_dying(Thing* t);
void archer_dead(Thing* t);
void crab_idle(Thing* t);
void crab_wander(Thing* t);
void crab_attack(Thing* t);
void crab_follow(Thing* t);
void crab_dying(Thing* t);
void crab_dead(Thing* t);
void kraken_idle(Thing* t);
void kraken_wander(Thing* t);
void kraken_attack(Thing* t);
void kraken_follow(Thing* t);
void kraken_dying(Thing* t);
void kraken_dead(Thing* t);
void troll_idle(Thing* t);
void troll_wander(Thing* t);
void troll_attack(Thing* t);
void troll_follow(Thing* t);
void troll_dying(Thing* t);
void troll_dead(Thing* t);
void griffon_idle(Thing* t);
void griffon_wander(Thing* t);
void griffon_attack(Thing* t);
void griffon_follow(Thing* t);
void griffon_dying(Thing* t);
void griffon_dead(Thing* t);
void skeleton_idle(Thing* t);
void skeleton_wander(Thing* t);
void skeleton_attack(Thing* t);
void skeleton_follow(Thing* t);
void skeleton_dying(Thing* t);
void skeleton_dead(Thing* t);
void emu_rider_idle(Thing* t);
void emu_rider_wander(Thing* t);
void emu_rider_attack(Thing* t);
void emu_rider_follow(Thing* t);
void emu_rider_dying(Thing* t);
void emu_rider_dead(Thing* t);
void genie_idle(Thing* t);
void genie_wander(Thing* t);
void genie_attack(Thing* t);
void genie_follow(Thing* t);
void genie_dying(Thing* t);
void genie_dead(Thing* t);
void builder_idle(Thing* t);
void builder_wander(Thing* t);
void builder_attack(Thing* t);
void builder_follow(Thing* t);
void builder_dying(Thing* t);
void builder_dead(Thing* t);
void villager_idle(Thing* t);
void villager_wander(Thing* t);
void villager_attack(Thing* t);
void villager_follow(Thing* t);
void villager_dying(Thing* t);
void villager_dead(Thing* t);
void merchant_idle(Thing* t);
void merchant_wander(Thing* t);
void merchant_attack(Thing* t);
void merchant_follow(Thing* t);
void merchant_dying(Thing* t);
void merchant_dead(Thing* t);
void guard_archer_idle(Thing* t);
void guard_archer_wander(Thing* t);
void guard_archer_attack(Thing* t);
void guard_archer_follow(Thing* t);
void guard_archer_dying(Thing* t);
void guard_archer_dead(Thing* t);
// The big dragon is the seventeenth and last handler group, and it keeps the same six-slot order
// as the others.
void big_dragon_idle(Thing* t);
void big_dragon_wander(Thing* t);
void big_dragon_attack(Thing* t);
void big_dragon_follow(Thing* t);
void big_dragon_dying(Thing* t);
void big_dragon_dead(Thing* t);

// Creators.
Thing* create_dragon(const Position& pos);
// All creators have one shape: the spawn position by const reference in, the new thing out. There
// is one creator per handler group, in the same order as the groups above.
Thing* create_vulture(const Position& pos);
Thing* create_bee(const Position& pos);
Thing* create_worm(const Position& pos);
Thing* create_archer(const Position& pos);
Thing* create_crab(const Position& pos);
Thing* create_kraken(const Position& pos);
Thing* create_troll(const Position& pos);
Thing* create_griffon(const Position& pos);
Thing* create_skeleton(const Position& pos);
Thing* create_emu_rider(const Position& pos);
Thing* create_genie(const Position& pos);
Thing* create_builder(const Position& pos);
Thing* create_villager(const Position& pos);
Thing* create_merchant(const Position& pos);
Thing* create_guard_archer(const Position& pos);
Thing* create_big_dragon(const Position& pos);

// The half sizes of a village building's footprint, as the builder plans it.
void building_footprint(int kind, int* half_width, int* half_depth);
// Every corner of the site's rectangle lies within `limit` of its centre's height.
bool building_site_flat(const Position& site, int half_width, int half_depth, int limit);

}  // namespace flight
