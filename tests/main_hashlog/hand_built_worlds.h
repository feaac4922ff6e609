// Worlds built by hand over a freshly loaded level, before its first frame,
// for the determinism logs: each places things in the states it is about.
#pragma once
#include <cstdint>
#include <cstdio>

#include "flight/core/level.h"
#include "flight/core/world.h"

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
// for the guard archers (none in the level); what they release: a dolmen,
// stones, trees and a house.
void scenery();

// The middle of the cell (dx, dy) cells from the local player's start, on
// the ground.
flight::Position near_start(int dx, int dy);

// A level entry of its own, taken from the end of the level's list (which
// the sample levels leave empty), held back behind `key`.
flight::LevelThingEntry& level_entry(int cls, int model, int x, int y, uint16_t key, int16_t size = 0,
                                     int16_t value = 0);
// The trigger of the kind that a level entry of its own makes at the cell
// (the entry is used up at once), or null.
flight::Thing* level_trigger(int kind, int x, int y, int16_t size, uint16_t key);

// Around the first player's start, once its wizard is there: a trigger that
// fires at once and releases a quake column, which leaves a volcano whose
// rocks start fires and whose missile's fire storm explodes among trees, and
// a spawn circle, which makes skeletons; a crab egg about to hatch; a grave
// that the wizard's hit captures with its mana balls, two of them falling
// together and merging; a teleport ring ahead of the wizard.
void events();

// Around the first player's start, once its wizard is there: every creature
// model (a guard archer on a patch of wall walk, the kraken in the nearest
// water 20 cells out); a village of rising houses that villagers and a
// merchant walk into, which the big dragon attacks until they let out their
// archers and collapse; a house out of its sight with a builder who builds
// beside it.
void village();

// Beside the first player's start, once its wizard is there: a full castle
// of its own, enough to win the level after the goal's turns, and the spells
// of kWinnerSpells in its hands, which a won level makes learned.
constexpr int kWinnerSpells[3] = {0, 1, 5};
void winner();

}  // namespace hand_built
