#include "flight/core/castles.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void castle_standing_state(Thing*) {}
void castle_building_state(Thing*) {}
void castle_destroyed_state(Thing*) {}
void balloon_idle_state(Thing*) {}
void balloon_state(Thing*) {}
Thing* create_castle(const Position&) { return nullptr; }
Thing* create_balloon(const Position&) { return nullptr; }
void castle_capacity(Thing*) {}
void set_castle_spell_cost(Thing*) {}
void recount_mana(Thing*) {}

}  // namespace flight
