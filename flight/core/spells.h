// Spells (class 12): one thing per spell, lying as a pickup or carried.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void spell_fireball(Thing* t);
void spell_heal(Thing* t);
void spell_speed(Thing* t);
void spell_possession(Thing* t);
void spell_shield(Thing* t);
void spell_reveal(Thing* t);
void spell_ground_wave(Thing* t);
void spell_fire_storm(Thing* t);
void spell_volcano(Thing* t);
void spell_earthquake(Thing* t);
void spell_teleport(Thing* t);
void spell_rubberband(Thing* t);
void spell_invisibility(Thing* t);
void spell_steal_mana(Thing* t);
void spell_rebound(Thing* t);
void spell_lightning(Thing* t);
void spell_castle(Thing* t);
void spell_summon(Thing* t);
void spell_lightning_storm(Thing* t);
void spell_mana_magnet(Thing* t);
void spell_fire_burst(Thing* t);
void spell_reverse_speed(Thing* t);
void spell_death_blast(Thing* t);
void spell_rapid_fire(Thing* t);
void spell_lying_state(Thing* t);
void spell_source_state(Thing* t);

// The shared creator and the 24 model creators (create rows 0..23).
Thing* create_spell_for_model(const Position& pos, int model);
template <int Model>
Thing* create_spell_model(const Position& pos) {
  return create_spell_for_model(pos, Model);
}

}  // namespace flight
