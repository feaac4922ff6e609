// Worlds built by hand over a freshly loaded level, before its first frame,
// for the determinism logs: each places things in the states it is about.
#pragma once
#include <cstdio>

namespace hand_built {

// Takes away the creatures the level brought, so that a hand-built world
// holds only what it places.
void clear_creatures();

// Worms with their segments and emu riders, wandering, idle, following,
// attacking and struck, ahead of the first player's start.
void creatures();

// Around the first player's start, once its wizard is there: its castle at
// level 4 with mana balls of its own (and one of nobody's) for the balloons
// to fetch, a castle of level 3 that a hit lowers, one of level 1 that a hit
// removes and one of level 5 held by area damage.
void castles();
// "<frame> A <slot> <level> <mana> <state> <phase> balloons <mana> <target>
// (three times, -1 -1 for an empty slot) B <level> <state> <phase>
// <countdown> C <level> D <state> <phase> <countdown>", -1 for a castle that
// is gone.
void log_castles(std::FILE* out, long frame);

// Level triggers around the first player's start that fire as its wizard
// flies away from the start and into a zone ahead, and one counting down
// for the big dragons (none in the level); what they release: a dolmen,
// stones, trees and a house.
void scenery();

}  // namespace hand_built
