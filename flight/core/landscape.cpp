#include "flight/core/landscape.h"

uint8_t height_map[kMapCells];
uint8_t terrain_type_map[kMapCells];
uint8_t cell_shade_map[kMapCells];
uint8_t cell_flag_map[kMapCells];
uint16_t cell_thing_map[kMapCells];
TileSelection tile_selection_table[2401];

// The generator and the terrain edits are written with the rest of this file;
// until then the landscape stays flat at height 0 and edits change nothing.
void generate_landscape(const LevelRecord&) {}
int32_t terrain_height_at(uint16_t, uint16_t) { return 0; }
int raise_cell_height(int, int, int, uint8_t) { return 0; }
