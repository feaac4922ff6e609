// The 256 x 256 landscape that wraps at its edges: the map arrays, indexed
// y * 256 + x, and the terrain edits.
#pragma once
#include <cstdint>

#include "flight/core/level.h"

constexpr int kMapCells = 256 * 256;

extern uint8_t height_map[kMapCells];        // ground height per corner; world z = height * 32
extern uint8_t terrain_type_map[kMapCells];  // tile number per cell
extern uint8_t cell_shade_map[kMapCells];    // brightness per cell
extern uint8_t cell_flag_map[kMapCells];     // bits 0-2 corner kind, 3 ripple, 4-6 orientation, 7 locked
extern uint16_t cell_thing_map[kMapCells];   // first thing of each cell's chain, 0 none

// {tile, orientation flags} by the corner kinds of a cell.
struct TileSelection {
  uint8_t tile;
  uint8_t orientation;
};
extern TileSelection tile_selection_table[2401];

void generate_landscape(const LevelRecord& level);
int32_t terrain_height_at(uint16_t x, uint16_t y);
int raise_cell_height(int x, int y, int delta, uint8_t respect_locks);
