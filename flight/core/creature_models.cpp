#include "flight/core/creature_models.h"

#include "flight/core/creatures.h"
#include "flight/core/sound_requests.h"

namespace flight {

namespace {

constexpr int kWormBase = 3 * 6;
constexpr int kEmuRiderBase = 10 * 6;
constexpr int kSoundCreatureFireball = 8;

}  // namespace

// The worm and the emu rider live by the shared bodies alone.
void worm_idle(Thing* t) { creature_idle(t, kWormBase); }
void worm_wander(Thing* t) { creature_wander(t, kWormBase); }
void worm_attack(Thing* t) {
  if (creature_attack(t, kWormBase, shoot_fireball)) sound_requests.play_sound_at(thing_index(t), -1, kSoundCreatureFireball);
}
void worm_follow(Thing* t) { creature_follow(t, kWormBase); }
void worm_dying(Thing* t) { creature_dying(t, kWormBase); }
void worm_dead(Thing* t) { creature_dead(t, kWormBase); }
void emu_rider_idle(Thing* t) { creature_idle(t, kEmuRiderBase); }
void emu_rider_wander(Thing* t) { creature_wander(t, kEmuRiderBase); }
void emu_rider_attack(Thing* t) { creature_attack(t, kEmuRiderBase, shoot_arrow); }
void emu_rider_follow(Thing* t) { creature_follow(t, kEmuRiderBase); }
void emu_rider_dying(Thing* t) { creature_dying(t, kEmuRiderBase); }
void emu_rider_dead(Thing* t) { creature_dead(t, kEmuRiderBase); }

// The behaviour of the other models is written with the rest of this file;
// until then their states do nothing and the creators make nothing.

void dragon_idle(Thing*) {}
void dragon_wander(Thing*) {}
void dragon_attack(Thing*) {}
void dragon_follow(Thing*) {}
void dragon_dying(Thing*) {}
void dragon_dead(Thing*) {}
void vulture_idle(Thing*) {}
void vulture_wander(Thing*) {}
void vulture_attack(Thing*) {}
void vulture_follow(Thing*) {}
void vulture_dying(Thing*) {}
void vulture_dead(Thing*) {}
void bee_idle(Thing*) {}
void bee_wander(Thing*) {}
void bee_attack(Thing*) {}
void bee_follow(Thing*) {}
void bee_dying(Thing*) {}
void bee_dead(Thing*) {}
void archer_idle(Thing*) {}
void archer_wander(Thing*) {}
void archer_attack(Thing*) {}
void archer_follow(Thing*) {}
void archer_dying(Thing*) {}
void archer_dead(Thing*) {}
void crab_idle(Thing*) {}
void crab_wander(Thing*) {}
void crab_attack(Thing*) {}
void crab_follow(Thing*) {}
void crab_dying(Thing*) {}
void crab_dead(Thing*) {}
void kraken_idle(Thing*) {}
void kraken_wander(Thing*) {}
void kraken_attack(Thing*) {}
void kraken_follow(Thing*) {}
void kraken_dying(Thing*) {}
void kraken_dead(Thing*) {}
void troll_idle(Thing*) {}
void troll_wander(Thing*) {}
void troll_attack(Thing*) {}
void troll_follow(Thing*) {}
void troll_dying(Thing*) {}
void troll_dead(Thing*) {}
void griffon_idle(Thing*) {}
void griffon_wander(Thing*) {}
void griffon_attack(Thing*) {}
void griffon_follow(Thing*) {}
void griffon_dying(Thing*) {}
void griffon_dead(Thing*) {}
void skeleton_idle(Thing*) {}
void skeleton_wander(Thing*) {}
void skeleton_attack(Thing*) {}
void skeleton_follow(Thing*) {}
void skeleton_dying(Thing*) {}
void skeleton_dead(Thing*) {}
void genie_idle(Thing*) {}
void genie_wander(Thing*) {}
void genie_attack(Thing*) {}
void genie_follow(Thing*) {}
void genie_dying(Thing*) {}
void genie_dead(Thing*) {}
void builder_idle(Thing*) {}
void builder_wander(Thing*) {}
void builder_attack(Thing*) {}
void builder_follow(Thing*) {}
void builder_dying(Thing*) {}
void builder_dead(Thing*) {}
void villager_idle(Thing*) {}
void villager_wander(Thing*) {}
void villager_attack(Thing*) {}
void villager_follow(Thing*) {}
void villager_dying(Thing*) {}
void villager_dead(Thing*) {}
void merchant_idle(Thing*) {}
void merchant_wander(Thing*) {}
void merchant_attack(Thing*) {}
void merchant_follow(Thing*) {}
void merchant_dying(Thing*) {}
void merchant_dead(Thing*) {}
void guard_archer_idle(Thing*) {}
void guard_archer_wander(Thing*) {}
void guard_archer_attack(Thing*) {}
void guard_archer_follow(Thing*) {}
void guard_archer_dying(Thing*) {}
void guard_archer_dead(Thing*) {}
void big_dragon_idle(Thing*) {}
void big_dragon_wander(Thing*) {}
void big_dragon_attack(Thing*) {}
void big_dragon_follow(Thing*) {}
void big_dragon_dying(Thing*) {}
void big_dragon_dead(Thing*) {}
Thing* create_dragon(const Position&) { return nullptr; }
Thing* create_vulture(const Position&) { return nullptr; }
Thing* create_bee(const Position&) { return nullptr; }
Thing* create_worm(const Position&) { return nullptr; }
Thing* create_archer(const Position&) { return nullptr; }
Thing* create_crab(const Position&) { return nullptr; }
Thing* create_kraken(const Position&) { return nullptr; }
Thing* create_troll(const Position&) { return nullptr; }
Thing* create_griffon(const Position&) { return nullptr; }
Thing* create_skeleton(const Position&) { return nullptr; }
Thing* create_emu_rider(const Position&) { return nullptr; }
Thing* create_genie(const Position&) { return nullptr; }
Thing* create_builder(const Position&) { return nullptr; }
Thing* create_villager(const Position&) { return nullptr; }
Thing* create_merchant(const Position&) { return nullptr; }
Thing* create_guard_archer(const Position&) { return nullptr; }
Thing* create_big_dragon(const Position&) { return nullptr; }

}  // namespace flight
