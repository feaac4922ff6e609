#include "flight/core/spells.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void spell_fireball(Thing*) {}
void spell_heal(Thing*) {}
void spell_speed(Thing*) {}
void spell_possession(Thing*) {}
void spell_shield(Thing*) {}
void spell_reveal(Thing*) {}
void spell_ground_wave(Thing*) {}
void spell_fire_storm(Thing*) {}
void spell_volcano(Thing*) {}
void spell_earthquake(Thing*) {}
void spell_teleport(Thing*) {}
void spell_rubberband(Thing*) {}
void spell_invisibility(Thing*) {}
void spell_steal_mana(Thing*) {}
void spell_rebound(Thing*) {}
void spell_lightning(Thing*) {}
void spell_castle(Thing*) {}
void spell_summon(Thing*) {}
void spell_lightning_storm(Thing*) {}
void spell_mana_magnet(Thing*) {}
void spell_fire_burst(Thing*) {}
void spell_reverse_speed(Thing*) {}
void spell_death_blast(Thing*) {}
void spell_rapid_fire(Thing*) {}
void spell_lying_state(Thing*) {}
void spell_source_state(Thing*) {}
Thing* create_spell_for_model(const Position&, int) { return nullptr; }

}  // namespace flight
