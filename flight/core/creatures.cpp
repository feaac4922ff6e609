#include "flight/core/creatures.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void creature_segment_follow(Thing*) {}
void creature_unused_state(Thing*) {}
void cheat_kill_all_creatures() {}

}  // namespace flight
