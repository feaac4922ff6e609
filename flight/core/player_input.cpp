#include "flight/core/player_input.h"

namespace flight {

// The packets and commands are built with the rest of this file; until then
// no input reaches the world.
void read_local_input() {}
void apply_player_inputs() {}
void init_player_slots() {}

}  // namespace flight
