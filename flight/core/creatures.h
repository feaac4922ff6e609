// Creatures: the shared state bodies, the movement step, searches and attack
// routines of class 5.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void creature_segment_follow(Thing* t);
void creature_unused_state(Thing* t);

void cheat_kill_all_creatures();

}  // namespace flight
