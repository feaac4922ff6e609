// Castles and balloons (class 3 models 2 and 3) and the per-turn mana count.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void castle_standing_state(Thing* t);
void castle_building_state(Thing* t);
void castle_destroyed_state(Thing* t);
void balloon_idle_state(Thing* t);
void balloon_state(Thing* t);

// Creators.
Thing* create_castle(const Position& pos);
Thing* create_balloon(const Position& pos);

// Health, capacity and the owner's castle-spell cost by the castle's level.
void castle_capacity(Thing* castle);
// Only the owner's castle-spell cost by the castle's level.
void set_castle_spell_cost(Thing* castle);

// Every turn: the mana totals of all wizards and of the world.
void recount_mana(Thing* local_wizard);

}  // namespace flight
