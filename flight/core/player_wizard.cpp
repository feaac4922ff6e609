#include "flight/core/player_wizard.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void player_wizard_state(Thing*) {}
void wizard_falling_state(Thing*) {}
void wizard_dead_state(Thing*) {}
Thing* create_player_wizard(const Position&) { return nullptr; }
Thing* create_computer_wizard(const Position&) { return nullptr; }
Thing* create_player_start(const Position&, int) { return nullptr; }
void respawn_player_wizard(PlayerRecord*, Thing*) {}

// The statistics are computed with the rest of the player wizard's level
// end; until then a won level records none.
void compute_level_statistics() {}

}  // namespace flight
